/*
 * Draws the rows of a table model through a row lens and keeps the lens's header height, scroll
 * extent and byte source in step with that model. Before a frame is painted, prepareFrame lays out
 * the header and the rows that are not loading; drawRow then takes those layouts from frame_, or
 * lays a row out itself when the frame does not match. The model's column widths are shared by all
 * of this and can grow during layout, so growth noticed while drawing schedules another repaint.
 * Filtering and inspection go to the model, whose callbacks bring sources and readouts back.
 */
#include "ui/Lenses/TableView.h"

#include <QFontMetricsF>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "UI/Theme.h"
#include "platform/WindowPrompter.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/QtWindowPrompter.h"
#include "ui/Toolkit/SystemFonts.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {
// The system font's size; the header is drawn one point smaller.
constexpr double kSystemFontSize = 13;
// Gap between the top of the band and the top of the text; the font's ascent is added to it to
// reach the baseline.
constexpr double kHeaderTextY = 3;

// Serves both measuring and drawing, so the widths the model reserves are those of the names as
// painted.
QFont headerFont() {
  QFont font = SystemFonts::font(kSystemFontSize - 1);
  font.setBold(true);
  return font;
}
}  // namespace

double TableView::headerHeight() { return Theme::lineHeight() + 4; }

TableView::TableView(QWidget* parent) : QWidget(parent) {
  lens_ = new RowLensView(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lens_);
  // Focus asked of this view lands on the lens, so callers need not know the child.
  setFocusProxy(lens_);
  setFocusPolicy(Qt::StrongFocus);
  lens_->headerHeight = headerHeight();

  // The lens's callbacks go through a guarded pointer, while the model's callbacks below capture
  // this directly and are cleared in the destructor.
  const QPointer<TableView> self(this);
  lens_->prepareFrame = [self](int64_t first, int64_t end, double width, double xOffset,
                               const std::function<bool(int64_t row)>& loading) {
    if (self) self->prepareFrame(first, end, width, xOffset, loading);
  };
  lens_->drawRow = [self](QPainter& painter, int64_t row, const QRectF& rect, double xOffset) {
    if (self) self->drawRow(painter, row, rect, xOffset);
  };
  lens_->drawHeader = [self](QPainter& painter, const QRectF& band, double xOffset) {
    if (self) self->drawHeader(painter, band, xOffset);
  };
  lens_->onRowClicked = [self](int64_t row) {
    if (self) self->inspectRow(row);
  };
  // The lens gets its source only here; neither configure nor applyFilter hands it one.
  model_.onShowSource = [this](std::shared_ptr<RowSource> rows) { lens_->setSource(std::move(rows)); };
  model_.onRowsChanged = [this] { lens_->rowCountDidChange(false); };
  model_.onFilterReadout = [this](std::optional<FilterReadout> readout) {
    if (onFilterReadout) onFilterReadout(readout);
  };
}

// The model is destroyed after this body, and the lens later still, as a child of the QWidget
// base. With the callbacks cleared, nothing the model does on its way out can reach a
// half-destroyed view.
TableView::~TableView() {
  model_.onShowSource = nullptr;
  model_.onRowsChanged = nullptr;
  model_.onFilterReadout = nullptr;
}

void TableView::configure(std::shared_ptr<RowSource> source, const std::shared_ptr<DocumentByteReader>& reader,
                          TableRecordFormat mode, bool hasHeader) {
  lens_->headerHeight = headerHeight();
  lens_->updateViewport();
  model_.setCharWidth(Theme::charWidth());
  model_.configure(std::move(source), reader, mode, hasHeader);
  // Without a reader the lens is given a null byte source, so it does not keep the one of the
  // previous table.
  lens_->setProgressiveByteSource(reader ? reader->progressiveByteSource() : nullptr);
  updateHorizontalExtent();
}

void TableView::applyFilter(const std::optional<std::string>& query) { model_.applyFilter(query); }

// Does more than the model's onRowsChanged, which only tells the lens: the column offsets are
// rebuilt too, and the extent comes last because it is read from the model.
void TableView::rowCountDidChange() {
  lens_->rowCountDidChange(false);
  model_.rebuildColumnOffsets();
  updateHorizontalExtent();
}

void TableView::reapplyFilterIfBaseGrew() {
  // Read before the filter runs again, since the row at the top may have another number
  // afterwards.
  const std::optional<int64_t> place = lens_->readingPlace();
  if (model_.reapplyFilterIfBaseGrew() && place) lens_->goToRowHolding(*place);
}

void TableView::updateHorizontalExtent() {
  VirtualScrollModel& scroll = lens_->scroll().model;
  scroll.setContentWidth(model_.contentWidth());
  // Runs the setter against the content width just stored, so the width has to be set first.
  scroll.setXOffset(scroll.xOffset);
  lens_->scroll().syncHorizontal();
  lens_->update();
}

// Merges requests: the first queues a zero-delay timer and later ones return until it fires, so
// ten widened rows cost one update. The timer's context is this view, so it is dropped if the view
// goes first.
void TableView::scheduleRedraw() {
  if (redrawScheduled_) return;
  redrawScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    redrawScheduled_ = false;
    lens_->update();
  });
}

void TableView::prepareFrame(int64_t first, int64_t end, double width, double xOffset,
                             const std::function<bool(int64_t row)>& loading) {
  model_.setCharWidth(Theme::charWidth());
  frame_ = FrameRows{first, width, xOffset, {}};
  bool widened = layoutHeader(width, xOffset).widthsGrew;
  for (int64_t row = first; row < end; ++row) {
    // A loading row gets an empty layout to keep the indexes aligned: with first at 100, row 103
    // is entry 3 even when row 101 is loading.
    frame_.rows.push_back(loading(row) ? TableViewModel::RowLayout{} : model_.layoutRow(row, width, xOffset));
    widened |= frame_.rows.back().widthsGrew;
  }
  // When nothing grew, the first pass already stands in the final columns and each row is laid out
  // once.
  if (!widened) return;
  // Rows laid out before a later one widened a column stand in the old columns.
  for (int64_t row = first; row < end; ++row) {
    if (!loading(row)) frame_.rows[size_t(row - first)] = model_.layoutRow(row, width, xOffset);
  }
}

void TableView::drawRow(QPainter& painter, int64_t row, const QRectF& rect, double xOffset) {
  model_.setCharWidth(Theme::charWidth());
  // With first at 40 and 25 prepared rows, rows 40 to 64 match and row 65 is laid out on the spot,
  // as is any row at another width or offset.
  const bool prepared = row >= frame_.first && row - frame_.first < int64_t(frame_.rows.size()) &&
                        frame_.width == rect.width() && frame_.xOffset == xOffset;
  // A prepared layout is moved out, not copied, so an entry serves one draw until prepareFrame
  // fills the frame again.
  const TableViewModel::RowLayout line =
      prepared ? std::move(frame_.rows[size_t(row - frame_.first)]) : model_.layoutRow(row, rect.width(), xOffset);
  if (!line.cells.empty()) {
    const QFont font = EditorFont::font();
    painter.setFont(font);
    painter.setPen(ThemeColors::resolve(Theme::palette().textColor, this));
    const double baseline = rect.top() + 1 + QFontMetricsF(font).ascent();
    for (const TableViewModel::PlacedText& cell : line.cells) {
      painter.drawText(QPointF(cell.x, baseline), QString::fromStdString(cell.text));
    }
  }
  if (line.widthsGrew) scheduleRedraw();
}

// The header has a font of its own, so the model gets a callback that measures names in it instead
// of relying on the character width.
TableViewModel::HeaderLayout TableView::layoutHeader(double width, double xOffset) {
  const QFontMetricsF metrics(headerFont());
  return model_.layoutHeader(
      width, xOffset, [&](const std::string& name) { return metrics.horizontalAdvance(QString::fromStdString(name)); });
}

void TableView::drawHeader(QPainter& painter, const QRectF& band, double xOffset) {
  model_.setCharWidth(Theme::charWidth());
  const TableViewModel::HeaderLayout header = layoutHeader(band.width(), xOffset);
  // The rows of this frame were placed before the columns widened.
  if (header.widthsGrew) scheduleRedraw();
  if (header.names.empty()) return;
  const QFont font = headerFont();
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  painter.setPen(ThemeColors::resolve(Theme::palette().gutterTextColor, this));
  const double baseline = band.top() + kHeaderTextY + metrics.ascent();
  for (const TableViewModel::PlacedText& name : header.names) {
    painter.drawText(QPointF(name.x, baseline), headerText(name, metrics));
  }
}

QString TableView::headerText(const TableViewModel::PlacedText& name, const QFontMetricsF& metrics) {
  const QString text = QString::fromStdString(name.text);
  if (metrics.horizontalAdvance(text) <= name.room) return text;
  return metrics.elidedText(text, Qt::ElideRight, name.room);
}

void TableView::inspectRow(int64_t row) {
  std::optional<RecordInspection> inspection = model_.inspection(row);
  if (!inspection) return;
  if (onInspect) {
    onInspect(*inspection);
    return;
  }
  // Only the alert needs a visible window; onInspect above is served even while the view is
  // hidden.
  if (!isVisible() || !window()) return;
  QMessageBox* box = QtWindowPrompter::makeMessageBox(
      AlertRequest{AlertRequest::Style::informational, inspection->title, inspection->body, {}}, window());
  box->setWindowModality(Qt::WindowModal);
  // The box is opened without blocking, so no caller is left to delete it and it deletes itself on
  // closing.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace quarn
