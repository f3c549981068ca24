#pragma once
// The byte lens: the document as a grid of byte values (ByteView), with ribbon controls for the
// number base, the grouping of bytes into values, their byte order and insert mode. The first three
// are stored in the user's settings, so every window and launch starts with the last choice;
// insert mode lives in the view and is not stored.
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <memory>

#include "Lenses/ByteLensPreferences.h"
#include "ui/Lenses/LensMode.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QToolButton;

namespace quarn {

class ByteView;

class ByteLensMode final : public LensMode {
 public:
  static constexpr const char* kInsertCommandOutput = "Insert Command Output";

  explicit ByteLensMode(std::shared_ptr<ByteLensPreferences> preferences);
  ~ByteLensMode() override;
  ByteLensMode(const ByteLensMode&) = delete;
  ByteLensMode& operator=(const ByteLensMode&) = delete;

  QWidget* view() const override;
  std::vector<QWidget*> ribbonItems() const override;
  std::string displayName() const override { return "Hex"; }
  std::string symbolName() const override { return "01.square"; }

  std::optional<int64_t> caretByteOffset() const override;
  LensGoToPrompt goToPrompt() const override { return LensGoToPrompt::offset; }
  bool supportsByteAddressing() const override { return true; }
  // An offset goes to that byte, a line or row to the line's first byte. Always handled.
  bool goTo(const LensGoTo& target, PieceTableBuffer& buffer) override;
  // The first byte of the top row; a byte's row becomes the top row (the caret goes to the byte).
  std::optional<int64_t> readingOffset() const override;
  bool showReadingOffset(int64_t offset, PieceTableBuffer& buffer) override;

  void activate(const LensContext& context) override;
  StatusReadout statusReadout() const override { return StatusReadout::none(); }
  void makeFirstResponder(QWidget* window) override;
  void contentDidChange(EditController* editController) override;
  // The text's UTF-8 bytes before the caret, one undo step, whatever the insert mode.
  void insertText(const std::string& text, EditController& editController) override;

  ByteView* byteView() const { return byteView_; }
  ByteRadix radix() const { return radix_; }
  ByteUnit unit() const { return unit_; }
  ByteEndianness endianness() const { return endianness_; }
  void setRadix(ByteRadix radix);
  void setUnit(ByteUnit unit);
  void setEndianness(ByteEndianness endianness);
  void toggleInsertMode();
  // Shows the lens's state in the controls.
  void refreshRibbon();

  QComboBox* radixPopup() const { return radixPopup_; }
  QComboBox* unitPopup() const { return unitPopup_; }
  QToolButton* endianButton(ByteEndianness endianness) const;
  QCheckBox* insertCheckbox() const { return insertCheckbox_; }

 private:
  std::shared_ptr<ByteLensPreferences> preferences_;
  QPointer<ByteView> byteView_;
  ByteRadix radix_;
  ByteUnit unit_;
  ByteEndianness endianness_;
  QPointer<QComboBox> radixPopup_;
  QPointer<QComboBox> unitPopup_;
  QPointer<QToolButton> littleButton_;
  QPointer<QToolButton> bigButton_;
  QButtonGroup* endianGroup_ = nullptr;
  QPointer<QCheckBox> insertCheckbox_;
  // The edit controller of the last content change, for the view's typing.
  std::weak_ptr<EditController> editController_;
};

}  // namespace quarn
