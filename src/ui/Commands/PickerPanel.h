#pragma once
// The floating panel of the command palette and the quick pick: a search field over a list, drawn
// as a rounded frameless child of its window, so it moves with the window and stays until Escape
// or a run (losing the focus does not close it). The field keeps the focus: an event filter takes
// Up, Down, Return and Escape from it before the application's shortcuts can, and a click in the
// list only selects. What the rows are and what running one does belongs to the owner.
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QLineEdit;
class QListView;

namespace quarn {

class PickerPanel : public QWidget {
 public:
  static constexpr int kWidth = 560;
  static constexpr int kHeight = 360;
  static constexpr int kRowHeight = 26;
  static constexpr int kCornerRadius = 10;

  // The model and delegate stay the caller's.
  PickerPanel(QAbstractItemModel* model, QAbstractItemDelegate* delegate);

  // Makes the panel a child of the window, centred on it, above its other children, with an empty
  // field showing the placeholder and holding the focus. Changes no rows: the owner reloads.
  void present(QWidget* window, const QString& placeholder);
  // Hides the panel and gives the focus back to the widget that had it before.
  void dismiss();
  bool isPresented() const { return isVisible(); }

  // The selected row, -1 when none.
  int selectedRow() const;
  // Selects the row (replacing the selection) and scrolls it into view; -1 clears the selection.
  void selectRow(int row);
  // Up or down by delta, clamped to the rows; with no selection both directions select row 0.
  void moveSelection(int delta);

  QLineEdit& field() const { return *field_; }
  QListView& list() const { return *list_; }

  // The field's text changed (typing, not the reset of a presentation).
  std::function<void(const QString& query)> onQueryChanged;
  // Return was pressed in the field.
  std::function<void()> onReturn;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int separatorY() const;

  QLineEdit* field_;
  QListView* list_;
  QPointer<QWidget> previousFocus_;
};

}  // namespace quarn
