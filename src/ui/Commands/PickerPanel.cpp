/*
 * Lays the panel out, paints it and turns keys pressed in its field into selection moves, a run or
 * a close. The selection is held by the list's selection model, which selectedRow, selectRow and
 * moveSelection share. The event filter decodes a key with panelKey, then calls moveSelection,
 * onReturn or dismiss. present and dismiss work as a pair through previousFocus_.
 */
#include "ui/Commands/PickerPanel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "UI/ThemeColor.h"
#include "ui/Chrome/ChromeStyle.h"

namespace quarn {

namespace {

constexpr int kFieldTop = 14;
constexpr int kFieldInset = 16;
constexpr int kSeparatorGap = 12;
constexpr int kListInset = 6;

enum class PanelKey { none, up, down, run, close };

// Only the plain keys steer the panel: Shift+Up still extends the field's selection.
PanelKey panelKey(const QKeyEvent& event) {
  // The keypad's Enter carries KeypadModifier, so that bit is masked off. Ctrl+Return keeps
  // another bit and is left to the field.
  if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return PanelKey::none;
  switch (event.key()) {
    case Qt::Key_Up: return PanelKey::up;
    case Qt::Key_Down: return PanelKey::down;
    case Qt::Key_Return:
    case Qt::Key_Enter: return PanelKey::run;
    case Qt::Key_Escape: return PanelKey::close;
    default: return PanelKey::none;
  }
}

}  // namespace

PickerPanel::PickerPanel(QAbstractItemModel* model, QAbstractItemDelegate* delegate)
    : field_(new QLineEdit(this)), list_(new QListView(this)) {
  // paintEvent fills just the rounded outline; a system background would show as square corners
  // around it.
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  resize(kWidth, kHeight);
  hide();

  field_->setFrame(false);
  field_->setFont(ChromeStyle::font(16));
  QPalette fieldPalette = field_->palette();
  fieldPalette.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(fieldPalette);
  field_->installEventFilter(this);
  // textEdited stays silent when present clears the field, so the owner has to load the first rows
  // itself.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (onQueryChanged) onQueryChanged(text);
  });

  list_->setModel(model);
  list_->setItemDelegate(delegate);
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The field keeps the keys; a click in the list only selects.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
}

void PickerPanel::present(QWidget* window, const QString& placeholder) {
  // setParent hides the widget even if it was showing, so show must come after it.
  if (parentWidget() != window) setParent(window);
  QWidget* focused = QApplication::focusWidget();
  // Presenting again while the field has the focus must not record the field itself, or dismiss
  // would send the focus back into the hidden panel.
  if (focused && focused != field_) previousFocus_ = focused;
  field_->setPlaceholderText(placeholder);
  field_->clear();
  resize(kWidth, kHeight);
  // In a window of 1000 by 700 the panel lands at 220, 170.
  move((window->width() - kWidth) / 2, (window->height() - kHeight) / 2);
  show();
  raise();
  field_->setFocus(Qt::PopupFocusReason);
}

void PickerPanel::dismiss() {
  // Hiding a widget that holds the focus makes Qt move the focus on, so the remembered widget gets
  // it afterwards. The pointer is null if that widget has been destroyed.
  hide();
  if (previousFocus_) previousFocus_->setFocus(Qt::PopupFocusReason);
  previousFocus_ = nullptr;
}

int PickerPanel::selectedRow() const {
  const QModelIndexList selected = list_->selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.front().row();
}

void PickerPanel::selectRow(int row) {
  // Row 0 of an empty model is out of range too and clears the selection.
  if (row < 0 || row >= list_->model()->rowCount()) {
    list_->selectionModel()->clearSelection();
    return;
  }
  const QModelIndex index = list_->model()->index(row, 0);
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  list_->scrollTo(index);
}

void PickerPanel::moveSelection(int delta) {
  const int count = list_->model()->rowCount();
  if (count == 0) return;
  const int selected = selectedRow();
  // With 5 rows, +1 from row 4 gives 5 and is clamped back to 4.
  selectRow(selected < 0 ? 0 : std::clamp(selected + delta, 0, count - 1));
}

bool PickerPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)) {
    return QWidget::eventFilter(watched, event);
  }
  const PanelKey key = panelKey(*static_cast<QKeyEvent*>(event));
  if (key == PanelKey::none) return QWidget::eventFilter(watched, event);
  // Claiming the override keeps a menu shortcut on the same key from taking it.
  event->accept();
  // Qt sends the override before the press of the same key. Acting on both would move two rows for
  // one Down.
  if (event->type() == QEvent::ShortcutOverride) return true;
  switch (key) {
    case PanelKey::up: moveSelection(-1); break;
    case PanelKey::down: moveSelection(+1); break;
    case PanelKey::run:
      if (onReturn) onReturn();
      break;
    case PanelKey::close: dismiss(); break;
    case PanelKey::none: break;
  }
  return true;
}

// bottom() is the last pixel row inside the field, hence the 1. A field 24 high ends at 37, which
// puts the separator at 50.
int PickerPanel::separatorY() const { return field_->geometry().bottom() + 1 + kSeparatorGap; }

void PickerPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int fieldHeight = field_->sizeHint().height();
  // The field is placed first because separatorY reads its geometry.
  field_->setGeometry(kFieldInset, kFieldTop, width() - 2 * kFieldInset, fieldHeight);
  const int listTop = separatorY() + 1;
  list_->setGeometry(kListInset, listTop, width() - 2 * kListInset, std::max(0, height() - kListInset - listTop));
}

void PickerPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  // The half pixel centres the one-pixel pen on the edge pixels, so the line is not smeared over
  // two.
  outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  painter.fillPath(outline, ChromeStyle::color(SystemColor::windowBackground, this));
  painter.setPen(ChromeStyle::color(SystemColor::separator, this));
  painter.drawPath(outline);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRect(1, separatorY(), width() - 2, 1), ChromeStyle::color(SystemColor::separator, this));
}

}  // namespace quarn
