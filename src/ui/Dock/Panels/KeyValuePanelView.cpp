/*
 * Shows sections of label/value rows in a scrolling column, or a centred message when there are
 * none. New data goes through update(), which compares it with current_ and calls rebuild() only
 * on a difference. rebuild() discards the old views and makes new headers and rows, reading each
 * section's collapsed state from the defaults. A header click flips that stored state and
 * rebuilds, so the store, not the widgets, holds what is collapsed. A theme change also rebuilds,
 * so the rows are made anew under the new palette.
 */
#include "ui/Dock/Panels/KeyValuePanelView.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "UI/Theme.h"
#include "platform/DefaultsStore.h"
#include "ui/Dock/Panels/PanelLabel.h"
#include "ui/Dock/Panels/SectionHeader.h"
#include "ui/Toolkit/SystemFonts.h"

namespace quarn {

namespace {

constexpr int kDisclosureInset = 6;

ThemeColor gutterText() { return Theme::palette().gutterTextColor; }
ThemeColor valueText() { return Theme::palette().textColor; }

}  // namespace

KeyValuePanelView::KeyValuePanelView(std::shared_ptr<DefaultsStore> defaults, QWidget* parent)
    : ThemedLayerBackgroundView([] { return Theme::palette().backgroundColor; }, parent),
      defaults_(defaults ? std::move(defaults) : DefaultsStore::standard()) {
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  stack_ = new QWidget;
  stack_->setAutoFillBackground(false);
  stackLayout_ = new QVBoxLayout(stack_);
  stackLayout_->setContentsMargins(0, 0, 0, 8);
  stackLayout_->setSpacing(0);
  scroll_->setWidget(stack_);

  emptyLabel_ = new PanelLabel(Qt::ElideRight, gutterText, this);
  emptyLabel_->setAlignment(Qt::AlignCenter);
  emptyLabel_->setFullText(QStringLiteral("No data."));

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Both widgets share one grid cell; rebuild() shows one and hides the other.
  layout->addWidget(scroll_, 0, 0);
  layout->addWidget(emptyLabel_, 0, 0, Qt::AlignCenter);

  // No sections exist yet, so this first pass just puts the empty message up.
  rebuild();
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) {
                                                                    emptyLabel_->applyColor();
                                                                    rebuild();
                                                                  });
}

std::string KeyValuePanelView::collapsedKey(const std::string& persistenceKey, const std::string& title) {
  return "panel." + persistenceKey + "." + title + ".collapsed";
}

void KeyValuePanelView::update(const std::optional<KeyValueSections>& sections) {
  // No data is treated as an empty set, so going from one to the other counts as no change.
  const KeyValueSections& shown = sections ? *sections : KeyValueSections{};
  if (shown == current_) return;
  current_ = shown;
  rebuild();
}

void KeyValuePanelView::setEmptyText(const QString& text) { emptyLabel_->setFullText(text); }

void KeyValuePanelView::rebuild() {
  // Views go later: a header's click is what asks for this.
  while (QLayoutItem* item = stackLayout_->takeAt(0)) {
    if (QWidget* view = item->widget()) {
      // Deletion waits for the event loop, so the old view is hidden now to keep it from showing
      // among the new rows. takeAt() hands over the layout item, which is deleted separately
      // below.
      view->hide();
      view->deleteLater();
    }
    delete item;
  }
  const bool empty = current_.sections.empty();
  emptyLabel_->setVisible(empty);
  scroll_->setVisible(!empty);
  if (empty) return;

  labelWidth_ = labelColumnWidth();
  QPointer<KeyValuePanelView> panel(this);
  for (const KeyValueSections::Section& section : current_.sections) {
    // A section without a stored state starts expanded. The title is part of the key, so two
    // sections with the same title collapse together.
    const bool collapsed = defaults_->boolean(collapsedKey(persistenceKey, section.title)).value_or(false);
    auto* header = new SectionHeader(QString::fromStdString(section.title), !collapsed, kDisclosureInset, stack_);
    // The title is copied because the loop's reference points into current_, which the next update
    // replaces.
    header->onToggle = [panel, title = section.title] {
      if (panel) panel->toggleSection(title);
    };
    stackLayout_->addWidget(header);
    if (collapsed) continue;
    for (const KeyValueSections::Row& row : section.rows) stackLayout_->addWidget(rowView(row));
  }
  // Takes the spare height, so a few rows stay at the top instead of spreading out.
  stackLayout_->addStretch(1);
}

void KeyValuePanelView::toggleSection(const std::string& title) {
  const std::string key = collapsedKey(persistenceKey, title);
  // A missing value reads as not collapsed, so the first click stores true.
  defaults_->set(key, !defaults_->boolean(key).value_or(false));
  rebuild();
}

std::vector<QWidget*> KeyValuePanelView::arrangedViews() const {
  std::vector<QWidget*> views;
  for (int index = 0; index < stackLayout_->count(); ++index) {
    if (QWidget* view = stackLayout_->itemAt(index)->widget()) views.push_back(view);
  }
  return views;
}

// Every label of the panel's sections, collapsed ones too, so that opening one moves no column.
int KeyValuePanelView::labelColumnWidth() const {
  const QFontMetricsF metrics(SystemFonts::font(kRowFontSize), this);
  // Starting from kLabelWidth keeps short labels at 116. A label measuring 130.2 widens the column
  // to 131, rounded up so that the fraction isn't cut off.
  double widest = kLabelWidth;
  for (const KeyValueSections::Section& section : current_.sections) {
    for (const KeyValueSections::Row& row : section.rows)
      widest = std::max(widest, std::ceil(metrics.horizontalAdvance(QString::fromStdString(row.label))));
  }
  return int(widest);
}

QWidget* KeyValuePanelView::rowView(const KeyValueSections::Row& row) {
  auto* container = new QWidget(stack_);
  const QFont font = SystemFonts::font(kRowFontSize);

  auto* label = new PanelLabel(Qt::ElideRight, gutterText, container);
  label->setFont(font);
  // Uses the width rebuild() computed before making the rows, so the values line up across
  // sections.
  label->setFixedWidth(labelWidth_);
  label->setFullText(QString::fromStdString(row.label));

  // A sentence wraps in the column; any other value (a path, a size) keeps one line and is
  // shortened in the middle.
  auto* value = new PanelLabel(row.wraps ? Qt::ElideNone : Qt::ElideMiddle, valueText, container);
  value->setFont(font);
  value->setFullText(QString::fromStdString(row.value));
  value->setToolTip(value->fullText());
  value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Ignoring the text's own width lets a long value shrink to the column; horizontal scrolling is
  // off, so a wider row couldn't be scrolled into view.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (row.wraps) {
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // This policy replaces the label's own, so height-for-width has to be set here for wrapped
    // text to get the height of its lines.
    policy.setHeightForWidth(true);
  }
  value->setSizePolicy(policy);

  auto* line = new QHBoxLayout(container);
  line->setContentsMargins(14, 3, 12, 3);
  line->setSpacing(8);
  line->addWidget(label, 0, Qt::AlignTop);
  if (row.wraps) {
    // As tall as its lines in the column's width.
    line->addWidget(value, 1);
  } else {
    line->addWidget(value, 1, Qt::AlignVCenter);
  }
  return container;
}

}  // namespace quarn
