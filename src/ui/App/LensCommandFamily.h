#pragma once
// The lens commands of one window: switching lenses and the controls of the table, log and byte
// lenses, answered by the window's lenses and its go-to prompts. Owned by the window. Main thread.
#include <functional>

#include "Commands/CommandScope.h"

namespace quarn {

class LensPresenter;
class WindowGoToHost;
class WindowLenses;

class LensCommandFamily final : public LensCommandActions {
 public:
  // The go-to host is made on first use.
  LensCommandFamily(WindowLenses& lenses, std::function<WindowGoToHost&()> goTo);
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
  LensPresenter& presenter() const;

  WindowLenses& lenses_;
  std::function<WindowGoToHost&()> goTo_;
};

}  // namespace quarn
