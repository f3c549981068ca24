/*
 * Shows rows computed anew for each query in a PickerPanel and runs the chosen one. present stores
 * the provider, makes the panel if there is none and loads the rows for an empty query. Edits in
 * the field then reach reload, which refills the model and selects the first row. runSelected
 * looks the selected row up in that same model, so the row number and the action belong together.
 */
#include "ui/Commands/QuickPickController.h"

#include <QAbstractListModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include "ui/Chrome/ChromeStyle.h"
#include "ui/Commands/PickerPanel.h"
#include "ui/Commands/PickerRows.h"

namespace quarn {

class PaletteRowsModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  enum Role { hintRole = Qt::UserRole };

  // A reset also drops the list's selection, so a row has to be selected again afterwards, as
  // reload does.
  void reset(std::vector<PaletteRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  const std::vector<PaletteRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const PaletteRow& row = rows_[size_t(index.row())];
    if (role == Qt::DisplayRole) return QString::fromStdString(row.title);
    if (role == hintRole) return QString::fromStdString(row.hint);
    return {};
  }

 private:
  std::vector<PaletteRow> rows_;
};

// The title on the left; the hint against the right edge, cut at its start so the end of a path
// stays visible. The title gives way only to the hint's last part.
class PaletteRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The rows share one height, which the panel's uniform item sizes rely on.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), PickerPanel::kRowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    PickerRows::paintBackground(*painter, option);
    const QRect area = PickerRows::contentRect(option.rect);
    const QFont titleFont = ChromeStyle::font(13);
    const QString title = index.data(Qt::DisplayRole).toString();
    const int titleWidth = PickerRows::drawLeadingText(*painter, area, title, titleFont,
                                                       ChromeStyle::color(SystemColor::label, option.widget));
    // With an area 532 wide and a title of 200, the hint gets 324. A title that fills the area
    // leaves a negative width, and drawText then draws nothing.
    const QRect hint = area.adjusted(titleWidth + PickerRows::kSpacing, 0, 0, 0);
    PickerRows::drawText(*painter, hint, index.data(PaletteRowsModel::hintRole).toString(), ChromeStyle::font(11),
                         ChromeStyle::color(SystemColor::secondaryLabel, option.widget), Qt::AlignRight, Qt::ElideLeft);
  }
};

QuickPickController::QuickPickController(QObject* parent)
    : QObject(parent), model_(new PaletteRowsModel(this)), delegate_(new PaletteRowDelegate(this)) {}

// The panel belongs to the window but calls back into the controller.
QuickPickController::~QuickPickController() { delete panel_.data(); }

const std::vector<PaletteRow>& QuickPickController::rows() const { return model_->rows(); }

void QuickPickController::present(QWidget* window, const QString& placeholder, Provider provider) {
  provider_ = std::move(provider);
  // The pointer turns null when the window takes the panel down with it, and the next presentation
  // builds another.
  if (!panel_) {
    panel_ = new PickerPanel(model_, delegate_);
    panel_->onQueryChanged = [this](const QString& query) { reload(query); };
    panel_->onReturn = [this] { runSelected(); };
  }
  panel_->present(window, placeholder);
  reload(QString());
}

void QuickPickController::reload(const QString& query) {
  // The provider gets a view into this string, so it must not keep the view after it returns.
  const std::string typed = query.toStdString();
  model_->reset(provider_ ? provider_(typed) : std::vector<PaletteRow>());
  panel_->selectRow(model_->rowCount(QModelIndex()) > 0 ? 0 : -1);
}

void QuickPickController::runSelected() {
  const int row = panel_->selectedRow();
  if (row < 0 || row >= int(model_->rows().size())) return;
  // Copied out of the row, since the model can be refilled before the timer fires.
  std::function<void()> action = model_->rows()[size_t(row)].run;
  panel_->dismiss();
  // By then the panel is hidden and the focus restored, so the action may present this picker
  // again. With the controller as context, the action is dropped if the controller is destroyed
  // first.
  QTimer::singleShot(0, this, [action = std::move(action)] {
    if (action) action();
  });
}

}  // namespace quarn
