/*
 * Lays out a strip with two groups of widgets and keeps it painted and fitted. setItems swaps both
 * groups at once, clearing both layouts before filling either. A resize reaches the owner as a
 * deferred callback rather than from inside the layout pass, and theme, palette and style changes
 * lead to a repaint.
 */
#include "ui/Ribbon/LensRibbonView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <string>

#include "UI/Theme.h"
#include "ui/Chrome/ChromeStyle.h"
#include "ui/Ribbon/RibbonControls.h"

namespace quarn {

namespace {

QHBoxLayout* stackLayout(QWidget* stack) {
  auto* layout = new QHBoxLayout(stack);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(LensRibbonView::kSpacing);
  return layout;
}

std::vector<QWidget*> arranged(QHBoxLayout* layout) {
  std::vector<QWidget*> views;
  for (int index = 0; index < layout->count(); ++index) {
    if (QWidget* view = layout->itemAt(index)->widget()) views.push_back(view);
  }
  return views;
}

}  // namespace

LensRibbonView::LensRibbonView(QWidget* parent)
    : QWidget(parent), stack_(new QWidget(this)), trailingStack_(new QWidget(this)) {
  setObjectName(QStringLiteral("lensRibbon"));
  // The strip never widens the window: what does not fit is folded by its owner, or clipped.
  setMinimumWidth(1);
  leadingLayout_ = stackLayout(stack_);
  trailingLayout_ = stackLayout(trailingStack_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kInset, 0, kInset, 0);
  row->setSpacing(0);
  row->addWidget(stack_, 0, Qt::AlignVCenter);
  // The fixed spacing holds the gap between the groups at its minimum, while the stretch takes up
  // the remaining width and pushes the trailing group right.
  row->addSpacing(kMinimumGap);
  row->addStretch(1);
  row->addWidget(trailingStack_, 0, Qt::AlignVCenter);
  // The observer captures a guarded pointer, which turns null once the strip is destroyed, so a
  // late notice does nothing.
  QPointer<LensRibbonView> strip(this);
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [strip](const Notification&) {
                                                                    if (strip) strip->update();
                                                                  });
}

void LensRibbonView::setItems(const std::vector<QWidget*>& leading, const std::vector<QWidget*>& trailing) {
  for (QHBoxLayout* layout : {leadingLayout_, trailingLayout_}) {
    // arranged returns a copy, so the layout can shrink during the loop. A lens's own control that
    // is in the new lists too is hidden here and shown again below; a ribbon-made view must not be
    // passed in again, since its deletion is already scheduled.
    for (QWidget* view : arranged(layout)) {
      layout->removeWidget(view);
      view->hide();
      if (isMadeByRibbon(view)) view->deleteLater();
    }
  }
  auto add = [](QHBoxLayout* layout, const std::vector<QWidget*>& views) {
    for (QWidget* view : views) {
      if (!view) continue;
      layout->addWidget(view, 0, Qt::AlignVCenter);
      view->show();
    }
  };
  add(leadingLayout_, leading);
  add(trailingLayout_, trailing);
}

std::vector<QWidget*> LensRibbonView::leadingItems() const { return arranged(leadingLayout_); }

std::vector<QWidget*> LensRibbonView::trailingItems() const { return arranged(trailingLayout_); }

void LensRibbonView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ChromeStyle::paintBar(painter, this, ChromeStyle::Edge::bottom);
}

void LensRibbonView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!widthNotice_.layoutAt(event->size().width())) return;
  QTimer::singleShot(0, this, [this] {
    // Marked delivered before the callback, so a resize that the callback causes meets a notice
    // that is no longer outstanding.
    widthNotice_.delivered();
    if (onAvailableWidthChange) onAvailableWidthChange();
  });
}

void LensRibbonView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
  QWidget::changeEvent(event);
}

}  // namespace quarn
