#pragma once
// The lens commands of one window: switching lenses and the controls of the table, log and byte
// lenses, answered by the window's lenses and its go-to prompts. Owned by the window. Main thread.
#include "Commands/CommandScope.h"

namespace quarn {

class MainWindowController;

class LensCommandFamily final : public LensCommandActions {
 public:
  explicit LensCommandFamily(MainWindowController& window) : window_(window) {}
  LensCommandFamily(const LensCommandFamily&) = delete;
  LensCommandFamily& operator=(const LensCommandFamily&) = delete;

  bool canSwitch(DocumentViewMode mode) const override;
  void setViewMode(DocumentViewMode mode) override;
  void promptTableFilter() override;
  bool isFollowingLog() const override;
  void setFollowingLog(bool following) override;
  void promptLogFilter() override;
  void clearLogFilter() override;
  std::optional<ByteRadix> byteRadix() const override;
  void setByteRadix(ByteRadix radix) override;
  bool isByteInsertMode() const override;
  void toggleByteInsertMode() override;
  std::optional<ByteUnit> byteUnit() const override;
  void setByteUnit(ByteUnit unit) override;
  std::optional<ByteEndianness> byteEndianness() const override;
  void setByteEndianness(ByteEndianness endianness) override;

 private:
  MainWindowController& window_;
};

}  // namespace quarn
