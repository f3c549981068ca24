/*
 * Shows a document as a grid of byte values and keeps a row of controls in step with it. A
 * control's signal leads to a setter, which updates the stored setting, the view and the
 * preferences; refreshRibbon() then writes the state back to the controls. Insert mode is
 * different: it lives in the view and is not saved here. place_ remembers the last jump, so that
 * readingOffset() can return an exact byte instead of a row start.
 */
#include "ui/Lenses/ByteLensMode.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cmath>

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Rendering/ByteGridLayout.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

namespace {

// Positions in these arrays are the popup indices, so each must keep the order of its addItems()
// list: index 2 is octal beside "Oct", and dword beside "DWord".
constexpr std::array kRadixes = {ByteRadix::hexadecimal, ByteRadix::decimal, ByteRadix::octal, ByteRadix::binary};
constexpr std::array kUnits = {ByteUnit::byte, ByteUnit::word, ByteUnit::dword, ByteUnit::qword};

template <class T, size_t N>
int positionOf(const std::array<T, N>& values, T value) {
  for (size_t i = 0; i < N; ++i) {
    if (values[i] == value) return int(i);
  }
  // QComboBox takes -1 as no selection, so a value outside the array leaves the popup blank
  // instead of showing a wrong choice.
  return -1;
}

}  // namespace

// The class has to declare preferences_ before the three settings: members are initialised in
// declaration order, and these initialisers read it.
ByteLensMode::ByteLensMode(std::shared_ptr<ByteLensPreferences> preferences)
    : preferences_(std::move(preferences)),
      radix_(preferences_->byteRadix()),
      unit_(preferences_->byteUnit()),
      endianness_(preferences_->byteEndianness()) {
  byteView_ = new ByteView;

  radixPopup_ = new QComboBox;
  radixPopup_->addItems({"Hex", "Dec", "Oct", "Bin"});
  radixPopup_->setToolTip("Show byte values in hex, decimal, octal or binary");
  // activated reports the user's choices and not setCurrentIndex(), so refreshRibbon() does not
  // lead back into the setter.
  QObject::connect(radixPopup_, &QComboBox::activated, byteView_, [this](int index) {
    if (index >= 0 && size_t(index) < kRadixes.size()) setRadix(kRadixes[size_t(index)]);
  });

  unitPopup_ = new QComboBox;
  unitPopup_->addItems({"Byte", "Word", "DWord", "QWord"});
  unitPopup_->setToolTip("Group the bytes as 1, 2, 4 or 8 bytes per value");
  QObject::connect(unitPopup_, &QComboBox::activated, byteView_, [this](int index) {
    if (index >= 0 && size_t(index) < kUnits.size()) setUnit(kUnits[size_t(index)]);
  });

  const QString endianToolTip = "Read multi-byte values little-endian (LE) or big-endian (BE)";
  littleButton_ = new QToolButton;
  littleButton_->setText("LE");
  bigButton_ = new QToolButton;
  bigButton_->setText("BE");
  endianGroup_ = new QButtonGroup(byteView_);
  endianGroup_->setExclusive(true);
  for (QToolButton* button : {littleButton_.data(), bigButton_.data()}) {
    button->setCheckable(true);
    button->setToolTip(endianToolTip);
    endianGroup_->addButton(button);
  }
  QObject::connect(littleButton_, &QToolButton::clicked, byteView_, [this] { setEndianness(ByteEndianness::little); });
  QObject::connect(bigButton_, &QToolButton::clicked, byteView_, [this] { setEndianness(ByteEndianness::big); });

  insertCheckbox_ = new QCheckBox("Insert");
  insertCheckbox_->setToolTip("Type new bytes in instead of overwriting the ones under the caret");
  // Unlike clicked, toggled also fires when code sets the box. The comparison lets a signal that
  // already matches the view pass without flipping the mode back.
  QObject::connect(insertCheckbox_, &QCheckBox::toggled, byteView_, [this](bool on) {
    if (on != byteView_->insertMode) toggleInsertMode();
  });

  byteView_->setRadix(radix_);
  byteView_->setUnit(unit_);
  byteView_->setEndianness(endianness_);
  refreshRibbon();
}

ByteLensMode::~ByteLensMode() {
  deleteIfOrphan(radixPopup_);
  deleteIfOrphan(unitPopup_);
  deleteIfOrphan(littleButton_);
  deleteIfOrphan(bigButton_);
  deleteIfOrphan(insertCheckbox_);
  deleteIfOrphan(byteView_);
}

QWidget* ByteLensMode::view() const { return byteView_; }

std::vector<QWidget*> ByteLensMode::ribbonItems() const {
  return {radixPopup_.data(), unitPopup_.data(), littleButton_.data(), bigButton_.data(), insertCheckbox_.data()};
}

QToolButton* ByteLensMode::endianButton(ByteEndianness endianness) const {
  return endianness == ByteEndianness::little ? littleButton_.data() : bigButton_.data();
}

std::optional<int64_t> ByteLensMode::caretByteOffset() const { return byteView_->caretByte(); }

bool ByteLensMode::goTo(const LensGoTo& target, PieceTableBuffer& buffer) {
  goToPlace(target.kind == LensGoTo::Kind::offset ? target.value : buffer.byteOffset(target.value));
  return true;
}

void ByteLensMode::goToPlace(int64_t offset) {
  byteView_->goToOffset(offset);
  // Stores where the caret ended up, which need not be the offset asked for.
  place_ = byteView_->caretByte();
}

std::optional<int64_t> ByteLensMode::readingOffset() const {
  const int64_t row = std::max<int64_t>(int64_t(std::floor(byteView_->scroll().model.topPosition)), 0);
  const int64_t count = byteView_->byteCount();
  // With 16 bytes per row and a topPosition of 2.5, the row is 2. A place of 37 lies in that row
  // and is returned as it is; with no place, or with another row scrolled to the top, the result
  // is 2 * 16 = 32. A place beyond the end of a shortened document is passed over.
  if (place_ && *place_ <= count && ByteGridLayout{byteView_->bytesPerRow()}.row(*place_, count) == row) return *place_;
  return std::clamp<int64_t>(row * byteView_->bytesPerRow(), 0, count);
}

bool ByteLensMode::showReadingOffset(int64_t offset, PieceTableBuffer&) {
  goToPlace(offset);
  return true;
}

void ByteLensMode::activate(const LensContext& context) {
  // A place belongs to the document it was set in. Kept across a switch, it could pass the row
  // test in the new document and be reported as the reading position there.
  place_.reset();
  editController_ = context.editController;
  byteView_->setDocument(context.buffer, context.editController);
  byteView_->setRadix(radix_);
  byteView_->setUnit(unit_);
  byteView_->setEndianness(endianness_);
  refreshRibbon();
}

void ByteLensMode::makeFirstResponder(QWidget* window) {
  if (window && byteView_->window() == window) byteView_->setFocus(Qt::OtherFocusReason);
}

void ByteLensMode::contentDidChange(EditController* editController) {
  // The view holds its controller weakly; only a controller that is shared can be handed on.
  std::shared_ptr<EditController> shared = editController ? editController->shared_from_this() : nullptr;
  editController_ = shared;
  // The controller goes in before documentDidChange(), so the view reacts to the change with the
  // new one already set. A null argument clears it.
  byteView_->setEditController(shared);
  byteView_->documentDidChange();
}

void ByteLensMode::insertText(const std::string& text, EditController& editController) {
  int64_t caret = byteView_->caretByte();
  // The empty range at the caret makes this an insertion whatever the insert mode is. The string's
  // bytes go in unconverted, so a UTF-8 "é" adds two.
  editController.replaceBytes(ByteRange{caret, caret}, Bytes(text.begin(), text.end()), kInsertCommandOutput);
  byteView_->documentDidChange();
}

void ByteLensMode::setRadix(ByteRadix radix) {
  radix_ = radix;
  byteView_->setRadix(radix);
  preferences_->setByteRadix(radix);
  refreshRibbon();
}

void ByteLensMode::setUnit(ByteUnit unit) {
  unit_ = unit;
  byteView_->setUnit(unit);
  preferences_->setByteUnit(unit);
  refreshRibbon();
}

void ByteLensMode::setEndianness(ByteEndianness endianness) {
  endianness_ = endianness;
  byteView_->setEndianness(endianness);
  preferences_->setByteEndianness(endianness);
  refreshRibbon();
}

void ByteLensMode::toggleInsertMode() {
  // insertMode is a plain field, so changing it repaints nothing; update() has to follow.
  byteView_->insertMode = !byteView_->insertMode;
  byteView_->update();
  refreshRibbon();
}

void ByteLensMode::refreshRibbon() {
  radixPopup_->setCurrentIndex(positionOf(kRadixes, radix_));
  unitPopup_->setCurrentIndex(positionOf(kUnits, unit_));
  // The group is exclusive, so checking this button also unchecks the other one.
  endianButton(endianness_)->setChecked(true);
  QSignalBlocker quiet(insertCheckbox_);
  insertCheckbox_->setChecked(byteView_->insertMode);
}

}  // namespace quarn
