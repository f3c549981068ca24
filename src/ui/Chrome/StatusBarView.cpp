/*
 * Shows two labels whose wording is worked out by text_: each setter passes its value there and
 * then renders the one label it affects. The widget keeps no copy of these values, so a new setter
 * has to do both steps in that order, or the strip goes on showing the old wording.
 */
#include "ui/Chrome/StatusBarView.h"

#include <QHBoxLayout>
#include <QPainter>

#include "UI/Theme.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/ChromeStyle.h"

namespace quarn {

StatusBarView::StatusBarView(QWidget* parent, std::string locale) : QWidget(parent), text_(std::move(locale)) {
  setFixedHeight(kHeight);
  // Qt 6.4 cannot ask a font for tabular digits; the system font's digits are of one width.
  const QFont font = ChromeStyle::font(11);
  documentLabel_ = new ChromeLabel(Qt::ElideRight, SystemColor::secondaryLabel, this);
  positionLabel_ = new ChromeLabel(Qt::ElideRight, SystemColor::secondaryLabel, this);
  documentLabel_->setFont(font);
  positionLabel_->setFont(font);
  // The document gives way to the position.
  documentLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  positionLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(16);
  // The document label takes the width left over. With its Ignored policy the length of its text
  // asks for none, so a long name is elided rather than pushing the position out.
  row->addWidget(documentLabel_, 1);
  row->addWidget(positionLabel_, 0);

  // Written straight to the label and not through text_; it stays until renderDocumentLabel() gets
  // a label to replace it.
  documentLabel_->setText(QString::fromUtf8(StatusBarText::kStartHint));
  renderPosition();
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { update(); });
}

StatusBarView::~StatusBarView() = default;

void StatusBarView::setDocument(const std::string& name, const std::string& sizeText) {
  text_.setDocument(name, sizeText);
  renderDocumentLabel();
}

void StatusBarView::setFileSizeText(const std::string& sizeText) {
  text_.setFileSizeText(sizeText);
  renderDocumentLabel();
}

void StatusBarView::setLineCount(int64_t lineCount, bool isFullyIndexed) {
  text_.setLineCount(lineCount, isFullyIndexed);
  renderDocumentLabel();
}

void StatusBarView::setIndexStopped() {
  text_.setIndexStopped();
  renderDocumentLabel();
}

void StatusBarView::setEditingWaitsForIndex() {
  text_.setEditingWaitsForIndex();
  renderDocumentLabel();
}

void StatusBarView::setSummary(std::optional<std::string> summary) {
  text_.setSummary(std::move(summary));
  renderDocumentLabel();
}

void StatusBarView::setCountsLines(bool counts) {
  text_.setCountsLines(counts);
  renderDocumentLabel();
}

void StatusBarView::setFilterMatches(const std::optional<FilterReadout>& readout) {
  text_.setFilterMatches(readout);
  renderDocumentLabel();
}

// The position, both waiting notes and the byte offset share one label, so each of their four
// setters renders the whole text again from text_.
void StatusBarView::setPositionText(const std::string& text) {
  text_.setPositionText(text);
  renderPosition();
}

void StatusBarView::setGoingToEnd(bool going) {
  text_.setGoingToEnd(going);
  renderPosition();
}

void StatusBarView::setGoingToLine(std::optional<int64_t> line) {
  text_.setGoingToLine(line);
  renderPosition();
}

void StatusBarView::setByteOffset(std::optional<int64_t> offset) {
  text_.setByteOffset(offset);
  renderPosition();
}

// With no value the label is left as it was rather than cleared, which keeps the start hint up
// until text_ has something to show. renderPosition() has no such case and replaces its text on
// each call.
void StatusBarView::renderDocumentLabel() {
  if (std::optional<std::string> label = text_.documentLabel()) {
    documentLabel_->setText(QString::fromStdString(*label));
  }
}

void StatusBarView::renderPosition() { positionLabel_->setText(QString::fromStdString(text_.positionLabel())); }

void StatusBarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ChromeStyle::paintBar(painter, this, ChromeStyle::Edge::top);
}

}  // namespace quarn
