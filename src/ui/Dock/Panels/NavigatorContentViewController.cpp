/*
 * Stacks a folder section and an outline section, each a clickable header over a body or an empty
 * message. A header click runs toggle(), which changes the section and then reports through
 * onToggleCollapsed; the navigator's callback stores the state and divides the height again.
 * setCollapsed() alone reports nothing, so code that calls it directly must do both steps itself,
 * as expandFolderSection() does. The outline view exists from the start, while the folder view is
 * made when the first folder is set and reused afterwards. File and jump requests are passed on to
 * the navigator's own callbacks.
 */
#include "ui/Dock/Panels/NavigatorContentViewController.h"

#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "UI/Theme.h"
#include "platform/DefaultsStore.h"
#include "ui/Dock/Panels/OutlineContentViewController.h"
#include "ui/Dock/Panels/PanelLabel.h"
#include "ui/Dock/Panels/SectionHeader.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"
#include "ui/Toolkit/SystemFonts.h"

namespace quarn {

namespace {

constexpr int kDisclosureInset = 4;
constexpr double kEmptyFontSize = 11;
constexpr int kEmptyTopInset = 12;

}  // namespace

// Takes the collapsed state from the caller and applies it at the end, once the header and body
// container exist; nothing is reported to onToggleCollapsed here.
NavigatorSection::NavigatorSection(const QString& title, const QString& emptyMessage, bool collapsed, QWidget* parent)
    : ThemedLayerBackgroundView([] { return Theme::palette().backgroundColor; }, parent), collapsed_(collapsed) {
  header_ = new SectionHeader(title, !collapsed, kDisclosureInset, this);
  header_->disclosure()->setToolTip(QStringLiteral("Collapse or expand the %1 section").arg(title));
  QPointer<NavigatorSection> section(this);
  header_->onToggle = [section] {
    if (section) section->toggle();
  };

  bodyContainer_ = new QWidget(this);
  emptyLabel_ = new PanelLabel(
      Qt::ElideRight, [] { return Theme::palette().gutterTextColor.withAlpha(0.6); }, bodyContainer_);
  emptyLabel_->setFont(SystemFonts::font(kEmptyFontSize));
  emptyLabel_->setAlignment(Qt::AlignCenter);
  emptyLabel_->setContentsMargins(0, kEmptyTopInset, 0, 0);
  emptyLabel_->setFullText(emptyMessage);
  auto* body = new QGridLayout(bodyContainer_);
  body->setContentsMargins(0, 0, 0, 0);
  body->addWidget(emptyLabel_, 0, 0, Qt::AlignTop | Qt::AlignHCenter);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addWidget(bodyContainer_, 1);

  applyCollapseState();
  applyBodyVisibility();
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { applyTheme(); });
}

// Swaps the body without deleting the old one, which ends up hidden and without a parent, so
// whoever supplied it must dispose of it. Null leaves the section without a body, and passing the
// current body does nothing.
void NavigatorSection::setBody(QWidget* body) {
  if (body == bodyView_) return;
  if (bodyView_) {
    bodyView_->hide();
    bodyView_->setParent(nullptr);
  }
  bodyView_ = body;
  if (bodyView_) {
    // The cast holds because the constructor gave the container a QGridLayout; another layout type
    // there would break it. Adding the body to the grid also makes it the container's child.
    auto* grid = static_cast<QGridLayout*>(bodyContainer_->layout());
    grid->addWidget(bodyView_, 0, 0);
    // The message stays in front of the body.
    emptyLabel_->raise();
  }
  applyBodyVisibility();
}

void NavigatorSection::setShowingEmpty(bool showingEmpty) {
  showingEmpty_ = showingEmpty;
  applyBodyVisibility();
}

void NavigatorSection::toggle() {
  // The state changes first, so the callback receives the new value and isCollapsed() already
  // agrees with it.
  setCollapsed(!collapsed_);
  if (onToggleCollapsed) onToggleCollapsed(collapsed_);
}

void NavigatorSection::setCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  header_->setExpanded(!collapsed);
  applyCollapseState();
}

void NavigatorSection::applyTheme() {
  applyColor();
  emptyLabel_->applyColor();
}

void NavigatorSection::applyCollapseState() {
  bodyContainer_->setVisible(!collapsed_);
  if (collapsed_) {
    // Hiding the body isn't enough, since the layout could still stretch the section; the cap
    // holds it at the header's height, and QWIDGETSIZE_MAX below lifts that again.
    setMaximumHeight(SectionHeader::kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  } else {
    setMaximumHeight(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  }
}

// The message and the body share a grid cell, so exactly one is shown when a body is set. Both
// setBody() and setShowingEmpty() end here, so they can be called in either order.
void NavigatorSection::applyBodyVisibility() {
  emptyLabel_->setVisible(showingEmpty_);
  if (bodyView_) bodyView_->setVisible(!showingEmpty_);
}

NavigatorContentViewController::NavigatorContentViewController(std::shared_ptr<DefaultsStore> defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults ? std::move(defaults) : DefaultsStore::standard()) {
  // Made without a parent; setBody() below puts it into the outline section's widget tree.
  outlineVC_ = new OutlineContentViewController;
  outlineVC_->onJump = [this](int64_t byteOffset) {
    if (onJump) onJump(byteOffset);
  };

  QPointer<NavigatorContentViewController> navigator(this);
  // Makes one callback per defaults key. It does nothing once the navigator is gone, and otherwise
  // stores the state before sharing out the height.
  auto storing = [navigator](const char* key) {
    return [navigator, key](bool collapsed) {
      if (!navigator) return;
      navigator->defaults_->set(key, collapsed);
      navigator->updateSectionDistribution();
    };
  };
  folderSection_ = new NavigatorSection(QStringLiteral("Folder"), QStringLiteral("No folder open"),
                                        defaults_->boolean(kFolderCollapsedKey).value_or(false), this);
  folderSection_->onToggleCollapsed = storing(kFolderCollapsedKey);
  outlineSection_ = new NavigatorSection(QStringLiteral("Outline"), QStringLiteral("No outline"),
                                         defaults_->boolean(kOutlineCollapsedKey).value_or(false), this);
  outlineSection_->onToggleCollapsed = storing(kOutlineCollapsedKey);
  outlineSection_->setBody(outlineVC_);

  sectionsStack_ = new QVBoxLayout(this);
  sectionsStack_->setContentsMargins(0, 0, 0, 0);
  sectionsStack_->setSpacing(0);
  sectionsStack_->addWidget(folderSection_);
  sectionsStack_->addWidget(outlineSection_);
  // Takes the height only when both sections are collapsed to their headers.
  sectionsStack_->addStretch(0);
  updateSectionDistribution();
}

void NavigatorContentViewController::setOutline(OutlineForest roots) {
  // Read before the move below, after which roots can no longer be relied on.
  const bool empty = roots.empty();
  outlineVC_->setOutline(std::move(roots));
  outlineSection_->setShowingEmpty(empty);
}

void NavigatorContentViewController::setFolderRoot(const std::filesystem::path& url,
                                                   std::shared_ptr<const DirectoryLister> lister) {
  // A later folder reuses the view; the root and the lister are both replaced before reload(), so
  // it never lists the new folder through the old lister.
  if (folderVC_) {
    folderVC_->rootURL = url;
    folderVC_->lister = std::move(lister);
    folderVC_->reload();
  } else {
    folderVC_ = new WorkspaceContentViewController(url, std::move(lister));
    folderVC_->onOpenFile = [this](const std::filesystem::path& file) {
      if (onOpenFile) onOpenFile(file);
    };
    folderSection_->setBody(folderVC_);
  }
  folderSection_->setShowingEmpty(false);
  // Setting a folder opens the section even if the user had collapsed it, so the result is
  // visible.
  expandFolderSection();
}

void NavigatorContentViewController::expandFolderSection() {
  if (folderSection_->isCollapsed()) folderSection_->setCollapsed(false);
  // Written directly because setCollapsed() doesn't trigger the storing callback; otherwise the
  // section would start collapsed again next time.
  defaults_->set(kFolderCollapsedKey, false);
  updateSectionDistribution();
}

// Must run after every collapse change. With both expanded the factors are 1 and 1; with the
// folder collapsed they are 0 and 1, and the outline takes the remaining height.
void NavigatorContentViewController::updateSectionDistribution() {
  // Expanded sections share the height equally; a collapsed one keeps only its header.
  sectionsStack_->setStretchFactor(folderSection_, folderSection_->isCollapsed() ? 0 : 1);
  sectionsStack_->setStretchFactor(outlineSection_, outlineSection_->isCollapsed() ? 0 : 1);
}

}  // namespace quarn
