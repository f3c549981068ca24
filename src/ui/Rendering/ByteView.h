#pragma once
// A document of any size as a grid of bytes: each row its offset, its bytes grouped into units
// written in a radix, and the same bytes as ASCII, under a header row. Only the rows in sight are
// read, one read per row into one reused buffer, and all placement is arithmetic on the byte
// count, so a document of many gigabytes draws as fast as a small one. Rows whose bytes are still
// arriving show a shimmering bar. With an edit controller the view is an editor (one caret in the
// unit columns or the ASCII column, units typed digit by digit, overwrite or insert, undo); without
// one it is a viewer whose keys only scroll. Main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/NotificationCenter.h"
#include "Model/ByteRange.h"
#include "Rendering/ByteGridLayout.h"
#include "Rendering/ByteGridTypes.h"

namespace quarn {

class DocumentByteReader;
class EditController;
class ProgressiveByteSource;
class ScrollHost;
class ShimmerAnimator;
class CellTextPainter;

class ByteView : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kEditBytes = "Edit Bytes";
  static constexpr const char* kInsertBytes = "Insert Bytes";
  static constexpr const char* kDeleteBytes = "Delete Bytes";

  // What a menu item asks the view for.
  enum class MenuItemRole { undo, redo, other, withoutAction };
  struct MenuItemState {
    bool enabled = false;
    // The title to show; empty keeps the item's own.
    std::string title;
  };

  explicit ByteView(QWidget* parent = nullptr);
  ~ByteView() override;

  // Binds a document; both are held weakly. Caret, column, pending digits and scroll position
  // start over.
  void setDocument(std::shared_ptr<DocumentByteReader> reader, std::shared_ptr<EditController> editController);
  // The host sets it before announcing a content change; none makes the view a viewer.
  void setEditController(std::shared_ptr<EditController> editController);
  // After the document's bytes changed: the caret stays inside and pending digits are dropped.
  void documentDidChange();
  // The caret to the offset (clamped) with its row at the top.
  void goToOffset(int64_t offset);

  ByteRadix radix() const { return radix_; }
  void setRadix(ByteRadix radix);
  ByteUnit unit() const { return unit_; }
  // Moves the caret down to a whole unit.
  void setUnit(ByteUnit unit);
  ByteEndianness endianness() const { return endianness_; }
  void setEndianness(ByteEndianness endianness);
  // Typed units are inserted before the caret rather than written over it; the host redraws.
  bool insertMode = false;

  int64_t caretByte() const { return caretByte_; }
  bool caretInAscii() const { return caretInAscii_; }
  // Digits typed for the unit at the caret and not yet written, lower-cased.
  const std::string& pending() const { return pending_; }
  int64_t bytesPerRow() const { return bytesPerRow_; }
  double headerRowHeight() const { return headerRowHeight_; }
  // Called with the new offset whenever the caret moves.
  std::function<void(int64_t)> onCaretByteChanged;
  // Sounds when typing is refused; the system beep unless replaced.
  std::function<void()> beep;

  ScrollHost& scroll() { return *scroll_; }

  // Geometry of the current frame.
  int64_t byteCount() const;
  int64_t offsetDigits() const;
  int64_t unitsPerRow() const;
  int64_t unitDigits() const;
  double unitColumnsX() const;
  double asciiOriginX() const;
  double rowY(int64_t row) const;

  // The editing actions keys and menus lead to.
  void insertText(const QString& text);
  void insertTab();
  void insertNewline();
  void moveLeft();
  void moveRight();
  void moveUp();
  void moveDown();
  void deleteBackward();
  void deleteForward();
  void undo();
  void redo();
  MenuItemState validateMenuItem(MenuItemRole role) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::shared_ptr<EditController> controller() const;
  ByteGridLayout grid() const { return ByteGridLayout{std::max<int64_t>(bytesPerRow_, 1)}; }
  ByteGrid::Columns columns() const;
  int64_t rowCount() const;
  double visibleRows() const;
  int64_t firstVisibleRow() const;

  void layoutView();
  void recomputeBytesPerRow();
  bool updateBytesPerRowForWidth();
  void updateModel();
  void revealCaret();
  void themeChanged();
  void setCaret(int64_t offset);
  void refit();
  void scrollViewer(int key);
  bool handleEditingKey(QKeyEvent* event);
  void moveCaret(int64_t delta);
  void moveCaretTo(int64_t offset);
  void commitPending(bool advance);
  void commitUnit(const std::vector<uint8_t>& bytes, bool advance);
  // Writes through the edit controller; false when the document refused.
  bool replace(ByteRange range, const std::vector<uint8_t>& bytes, const char* actionName);
  void refused();
  void typeCharacter(const QString& character);

  void drawHeaderLegend(QPainter& painter, const QColor& offsetColor);
  void drawCaretHighlight(QPainter& painter, const QColor& selection);
  void drawPendingAndCaret(QPainter& painter, const QColor& selection, const QColor& text);
  CellTextPainter& text();
  void drawText(QPainter& painter, const std::string& text, double x, double y, const QColor& color);

  std::weak_ptr<DocumentByteReader> reader_;
  std::weak_ptr<EditController> editController_;
  std::weak_ptr<ProgressiveByteSource> wiredProgressiveSource_;
  ScrollHost* scroll_ = nullptr;
  ByteRadix radix_ = ByteRadix::hexadecimal;
  ByteUnit unit_ = ByteUnit::byte;
  ByteEndianness endianness_ = ByteEndianness::little;
  int64_t bytesPerRow_ = 16;
  double headerRowHeight_ = 0;
  int64_t caretByte_ = 0;
  bool caretInAscii_ = false;
  std::string pending_;
  ShimmerAnimator* shimmerAnimator_ = nullptr;
  std::unique_ptr<CellTextPainter> text_;
  // One row's bytes, reused by every row of every frame.
  std::vector<uint8_t> rowBuffer_;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
