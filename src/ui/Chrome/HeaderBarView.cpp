/*
 * Lays out a fixed-height bar and fills it from values pushed in by its setters. The pills are
 * filled through show() from the PillAppearance values that HeaderPills computes. Language,
 * encoding suffix and save state are kept in members, because setDocumentPillsShown(false) hides
 * what they feed and a later true has to build it again. Clicks leave through std::function
 * members that are looked up at the moment of the click. Child widgets belong to Qt's parent tree,
 * so the destructor has nothing to delete.
 */
#include "ui/Chrome/HeaderBarView.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "UI/Theme.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/ChromeStyle.h"
#include "ui/Chrome/SymbolView.h"
#include "ui/Chrome/TagPillButton.h"

namespace quarn {

namespace {

// The colour is resolved for this widget once and stored in its palette as a fixed value, so it
// does not follow a theme change by itself; applyColors() has to call this again.
void setTextColor(QWidget* widget, QPalette::ColorRole role, SystemColor color) {
  QPalette palette = widget->palette();
  palette.setColor(role, ChromeStyle::color(color, widget));
  widget->setPalette(palette);
}

}  // namespace

HeaderBarView::HeaderBarView(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  // Has to come first: applyColors() and showPlaceholder() dereference the widgets it creates.
  build();
  applyColors();
  showPlaceholder();
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) {
                                                                    applyColors();
                                                                    update();
                                                                  });
}

HeaderBarView::~HeaderBarView() = default;

void HeaderBarView::build() {
  iconView_ = new SymbolView(QSize(16, 16), SystemColor::secondaryLabel, this);
  nameLabel_ = new ChromeLabel(Qt::ElideMiddle, SystemColor::secondaryLabel, this);
  nameLabel_->setFont(ChromeStyle::font(13, QFont::DemiBold));
  dirtyDot_ = new QLabel(QStringLiteral("•"), this);
  dirtyDot_->setFont(ChromeStyle::font(16, QFont::Bold));
  pathLabel_ = new ChromeLabel(Qt::ElideMiddle, SystemColor::tertiaryLabel, this);
  pathLabel_->setFont(ChromeStyle::font(11));
  // The folder gives way before the name.
  pathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  connectionPill_ = new TagPillButton(this);
  diskPill_ = new TagPillButton(this);
  typePill_ = new TagPillButton(this);
  statePill_ = new TagPillButton(this);
  // Each press runs the handler of that moment, and nothing once the bar is gone.
  const QPointer<HeaderBarView> bar(this);
  // A pointer to member names the field rather than copying its value. The four handlers are still
  // empty while the constructor runs build(), so a copy taken here would stay empty after the
  // window sets them.
  const auto pillAction = [bar](std::function<void()> HeaderBarView::*handler) {
    return [bar, handler] {
      if (bar && (bar->*handler)) (bar->*handler)();
    };
  };
  connectionPill_->setOnClick(pillAction(&HeaderBarView::onConnectionClick));
  diskPill_->setOnClick(pillAction(&HeaderBarView::onDiskChangeClick));
  typePill_->setOnClick(pillAction(&HeaderBarView::onTypeClick));
  statePill_->setOnClick(pillAction(&HeaderBarView::onStateClick));

  accessoryStack_ = new QWidget(this);
  accessoryLayout_ = new QHBoxLayout(accessoryStack_);
  accessoryLayout_->setContentsMargins(0, 0, 0, 0);
  accessoryLayout_->setSpacing(8);

  auto* leading = new QHBoxLayout;
  leading->setSpacing(6);
  leading->addWidget(iconView_, 0, Qt::AlignVCenter);
  leading->addWidget(nameLabel_, 0, Qt::AlignVCenter);
  leading->addWidget(dirtyDot_, 0, Qt::AlignVCenter);
  leading->addWidget(pathLabel_, 1, Qt::AlignVCenter);

  auto* trailing = new QHBoxLayout;
  trailing->setSpacing(8);
  trailing->addWidget(accessoryStack_, 0, Qt::AlignVCenter);
  for (TagPillButton* pill : {connectionPill_, diskPill_, typePill_, statePill_}) {
    trailing->addWidget(pill, 0, Qt::AlignVCenter);
  }

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(16);
  // Spare width goes to the leading half, and inside it to the folder, the one item there with a
  // stretch of 1.
  row->addLayout(leading, 1);
  row->addLayout(trailing, 0);
}

void HeaderBarView::show(TagPillButton* pill, const PillAppearance& appearance) {
  pill->configure(appearance.title, appearance.symbol, appearance.tint, appearance.showsDot, appearance.clickable);
  pill->setToolTip(QString::fromStdString(appearance.tooltip));
  pill->setVisible(appearance.visible);
}

void HeaderBarView::showPlaceholder() {
  iconView_->setSymbol("doc");
  nameLabel_->setText(QStringLiteral("No document"));
  nameLabel_->setColor(SystemColor::secondaryLabel);
  dirtyDot_->hide();
  pathLabel_->clear();
  pathLabel_->setToolTip({});
  for (TagPillButton* pill : {connectionPill_, diskPill_, typePill_, statePill_}) pill->hide();
  setBreadcrumb({}, nullptr);
}

void HeaderBarView::setDocument(const std::string& name, const std::string& directory, const std::string& language) {
  iconView_->setSymbol("doc.text");
  nameLabel_->setText(QString::fromStdString(name));
  nameLabel_->setColor(SystemColor::label);
  const QString home = QDir::homePath();
  pathLabel_->setText(QString::fromStdString(HeaderPills::abbreviatedPath(directory, home.toStdString())));
  pathLabel_->setToolTip(QString::fromStdString(directory));
  documentLanguage_ = language;
  refreshTypePill();
}

void HeaderBarView::setEncodingSuffix(std::optional<std::string> suffix) {
  encodingSuffix_ = std::move(suffix);
  refreshTypePill();
}

// One pill shows language and encoding together, so setDocument() and setEncodingSuffix() both end
// here. While the document pills are off only the members change, and setDocumentPillsShown(true)
// comes back here to show them.
void HeaderBarView::refreshTypePill() {
  if (documentPillsShown_) show(typePill_, HeaderPills::type(documentLanguage_, encodingSuffix_));
}

// Not gated by documentPillsShown_: the connection and disk pills can change while the type and
// state pills are kept hidden.
void HeaderBarView::setConnection(const std::optional<std::string>& host, ConnectionStatus status) {
  show(connectionPill_, HeaderPills::connection(host, status == ConnectionStatus::lost));
}

void HeaderBarView::setState(SaveState state, bool actionable) {
  // Stored before the early return, so a state set while the pills are off is not lost:
  // setDocumentPillsShown(true) passes the stored pair back in here.
  state_ = {state, actionable};
  if (!documentPillsShown_) return;
  const PillAppearance pill = HeaderPills::state(state, actionable);
  dirtyDot_->setVisible(pill.showsDot);
  show(statePill_, pill);
}

void HeaderBarView::setDocumentPillsShown(bool shown) {
  if (shown == documentPillsShown_) return;
  // Changed before the calls below, which both test it and would otherwise show nothing.
  documentPillsShown_ = shown;
  if (!shown) {
    typePill_->hide();
    statePill_->hide();
    dirtyDot_->hide();
    return;
  }
  refreshTypePill();
  // Without an earlier setState() there is nothing to show and the state pill stays hidden. The
  // pair is passed by value, so setState() may assign state_ again.
  if (state_) setState(state_->first, state_->second);
}

void HeaderBarView::setDiskChange(const DiskChangeStatus& status, bool actionable) {
  setDiskChange(status, actionable, std::chrono::system_clock::now(), DisplayCalendar::current());
}

void HeaderBarView::setDiskChange(const DiskChangeStatus& status, bool actionable, DiskChangeStatus::Date now,
                                  const DisplayCalendar& calendar) {
  show(diskPill_, HeaderPills::disk(status, actionable, now, calendar));
}

void HeaderBarView::setBreadcrumb(const std::vector<BreadcrumbSegment>& segments, std::function<void(int64_t)> onJump) {
  breadcrumbJump_ = std::move(onJump);
  // The segment being clicked may be among them: they go once the click is over.
  while (QLayoutItem* item = accessoryLayout_->takeAt(0)) {
    // deleteLater() waits for the event loop, so the widget is hidden now to keep it from showing
    // beside the new segments. The layout item from takeAt() does not own its widget, so the two
    // are disposed of separately.
    item->widget()->hide();
    item->widget()->deleteLater();
    delete item;
  }
  const QPointer<HeaderBarView> bar(this);
  for (size_t index = 0; index < segments.size(); ++index) {
    // A separator precedes each segment but the first: three segments give three buttons and two
    // separators, five widgets in the layout.
    if (index > 0) {
      auto* separator = new ChromeLabel(Qt::ElideNone, SystemColor::tertiaryLabel, accessoryStack_);
      separator->setText(QStringLiteral("›"));
      separator->setFont(ChromeStyle::font(11));
      accessoryLayout_->addWidget(separator);
    }
    auto* button = new QPushButton(QString::fromStdString(segments[index].label), accessoryStack_);
    button->setFlat(true);
    button->setFont(ChromeStyle::font(11));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    setTextColor(button, QPalette::ButtonText, SystemColor::secondaryLabel);
    const int64_t offset = segments[index].byteOffset;
    connect(button, &QPushButton::clicked, this, [bar, offset] {
      if (!bar || !bar->breadcrumbJump_) return;
      // The jump may set a new breadcrumb, replacing the handler while it runs.
      const std::function<void(int64_t)> jump = bar->breadcrumbJump_;
      jump(offset);
    });
    accessoryLayout_->addWidget(button);
  }
}

void HeaderBarView::applyColors() {
  // Labels and pills resolve their colours when they paint; these widgets take them from their palette.
  setTextColor(dirtyDot_, QPalette::WindowText, SystemColor::orange);
  // Finds the breadcrumb buttons alone: the pills are children of the bar and not of
  // accessoryStack_, and the separators are ChromeLabels.
  for (QPushButton* segment : accessoryStack_->findChildren<QPushButton*>()) {
    setTextColor(segment, QPalette::ButtonText, SystemColor::secondaryLabel);
  }
}

void HeaderBarView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // applyColors() sets palettes on child widgets and not on the bar, so it does not set off this
  // handler again.
  if (event->type() == QEvent::PaletteChange) applyColors();
}

void HeaderBarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ChromeStyle::paintBar(painter, this, ChromeStyle::Edge::bottom);
}

}  // namespace quarn
