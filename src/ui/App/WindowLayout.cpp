/*
 * Builds the window's rows as one vertical stack inside the drop target, and shares a single
 * banner between run progress and notices. makeContentView comes first, since the row pointers are
 * null until it has run; installRibbon then inserts its strip into the finished stack. A row's
 * height is set on its widget and read back from there, except the find bar's, which is stored. A
 * notice that finds the banner taken waits in one slot until hideBanner frees it. The frame is
 * read from and written to the defaults store, independently of the rows.
 */
#include "ui/App/WindowLayout.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "Commands/HeaderMenus.h"
#include "Editing/EditController.h"
#include "Settings/AppSettings.h"
#include "UI/Docking/DockStore.h"
#include "UI/WindowFrame.h"
#include "platform/DefaultsStore.h"
#include "ui/App/WindowGroup.h"
#include "ui/App/WindowServices.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/DropTargetView.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/HeaderMenuPresenter.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Dock/DockLayoutController.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Ribbon/RibbonController.h"
#include "ui/Toolkit/ScreenPlacement.h"

namespace quarn {

WindowLayout::WindowLayout(WindowContext& context, const WindowServices& services)
    : context_(context), defaults_(services.defaults) {}

// Defaulted here because deleting the ribbon controller through its unique pointer needs the full
// class, which the header only declares.
WindowLayout::~WindowLayout() = default;

// MARK: Frame

QRect WindowLayout::initialFrame(const std::optional<QRect>& available) {
  // Without a screen the numbers are 1440 × 0.7 = 1008 wide and 900 × 0.8 = 720 high, placed at x
  // = (1440 - 1008) / 2 = 216 and y = (900 - 720) / 2 = 90.
  const QRect area = available.value_or(QRect(0, 0, 1440, 900));
  const int width = int(std::lround(area.width() * 0.7));
  const int height = int(std::lround(area.height() * 0.8));
  return {area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height};
}

// Gives the frame as stored, without fitting it to the screens present; restoreFrame does that for
// itself.
std::optional<QRect> WindowLayout::savedFrame(const DefaultsStore& defaults) {
  std::optional<WindowFrame> frame = WindowFrame::saved(defaults, kFrameKey);
  if (!frame) return std::nullopt;
  return QRect(frame->x, frame->y, frame->width, frame->height);
}

void WindowLayout::restoreFrame() {
  std::optional<QRect> available;
  if (QScreen* screen = QGuiApplication::primaryScreen()) available = screen->availableGeometry();
  // A frame kept on another desk is placed on this one, or given up for the first frame.
  std::optional<QRect> kept;
  if (std::optional<WindowFrame> frame = defaults_ ? WindowFrame::saved(*defaults_, kFrameKey) : std::nullopt)
    kept = ScreenPlacement::placed(*frame);
  context_.mainWindow().setGeometry(kept.value_or(initialFrame(available)));
}

void WindowLayout::keepFrame() {
  if (!defaults_) return;
  const QMainWindow& window = context_.mainWindow();
  const QWidget* top = window.window();
  // An embedded tab has another widget as its top-level window. One that is its own top while
  // still in the group has left its holder, and its geometry would overwrite the frame worth
  // keeping.
  if (top == &window && context_.group().isInGroup()) return;
  // geometry() leaves out the title bar and borders, as setGeometry in restoreFrame does, so the
  // window does not creep with each save and restore.
  const QRect frame = top->geometry();
  WindowFrame{frame.x(), frame.y(), frame.width(), frame.height()}.keep(*defaults_, kFrameKey);
}

// MARK: Rows

void WindowLayout::makeContentView() {
  // The document's view moves into the centre container.
  QMainWindow& main = context_.mainWindow();
  // Hands the view over without deleting it; it gets its new parent further down.
  main.takeCentralWidget();
  dropTarget_ = new DropTargetView(&main);
  // The layout lives as long as the window: its pointer guards only calls that come late.
  QPointer<QWidget> window(&main);
  dropTarget_->onFileDropped = [this, window](const std::filesystem::path& url) {
    if (window) fileDropped(url);
  };
  headerBar_ = new HeaderBarView(dropTarget_);
  headerBar_->showPlaceholder();
  banner_ = new BannerView(dropTarget_);
  findBar_ = new FindBarController(dropTarget_);
  // Has to run before the centre is laid out, as it is what sets centerContainer_.
  installDockLayout();
  statusBar_ = new StatusBarView(dropTarget_);

  // The lens views lie on top of each other in the centre; the text lens's shows until a lens
  // is activated.
  EditorView* editor = &context_.editorView();
  auto* centre = new QVBoxLayout(centerContainer_);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->setSpacing(0);
  editor->setParent(centerContainer_);
  // The other lens views join this same layout later; a hidden widget takes no room in it, so the
  // visible one fills the centre.
  centre->addWidget(editor);

  rows_ = new QVBoxLayout(dropTarget_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  headerBar_->setFixedHeight(HeaderBarView::kHeight);
  statusBar_->setFixedHeight(StatusBarView::kHeight);
  rows_->addWidget(headerBar_);
  rows_->addWidget(banner_);
  rows_->addWidget(findBar_);
  // The stretch of 1 gives the dock the height the other rows leave, since those have none.
  rows_->addWidget(dockLayout(), 1);
  rows_->addWidget(statusBar_);
  banner_->setShowing(false);
  setFindBarHeight(0);
  main.setCentralWidget(dropTarget_);

  findBar_->setEditor(editor->searchTarget());
  findBar_->onClose = [this, window] {
    if (!window) return;
    setFindBarHeight(0);
    context_.editorView().setFocus();
  };
  findBar_->onRequestHeight = [this, window](int height) {
    if (window) setFindBarHeight(height);
  };
}

// An edit may be told before the rows are built, when there is no find bar yet.
void WindowLayout::documentEdited(const DocumentEdit&) {
  if (findBar_) findBar_->documentDidEdit();
}

void WindowLayout::documentWritten() {
  if (findBar_) findBar_->documentDidEdit();
}

void WindowLayout::installRibbon(std::unique_ptr<RibbonHost> host) {
  ribbon_ = std::make_unique<RibbonController>(std::move(host), dropTarget_);
  // The stack is header 0, banner 1, find bar 2, dock 3, status 4, so the strip goes in at 3 and
  // pushes the dock to 4.
  rows_->insertWidget(rows_->indexOf(findBar_) + 1, ribbon_->strip());
}

void WindowLayout::refreshRibbon() {
  if (ribbon_) ribbon_->refresh();
}

void WindowLayout::installDockLayout() {
  // The dock controller gets a store even when the window has none. defaults_ itself stays null,
  // so keepFrame still writes nothing.
  std::shared_ptr<DefaultsStore> defaults =
      defaults_ ? defaults_ : JSONFileDefaultsStore::memoryOnly("This window keeps no settings.");
  dockLayout_ = std::make_shared<DockLayoutController>(defaults);
  dockLayout_->editorSplitView()->setParent(dropTarget_);
  centerContainer_ = dockLayout_->centerContainer();

  QPointer<QWidget> window(&context_.mainWindow());
  dockLayout_->onFloatOut = [this, window](const std::string& id) {
    // An id that names no panel is ignored.
    std::optional<DockPanel> panel = fromString<DockPanel>(id);
    if (window && panel) context_.group().floatOutPanel(*panel);
  };
  // Captures the store and not the layout, so it needs no window guard and keeps the store alive
  // for as long as the callback exists.
  dockLayout_->onPanelSelected = [defaults](DockSide side, const std::string& id) {
    defaults->set(DockStore::selectedKey(side), id);
  };
}

QSplitter* WindowLayout::dockLayout() const { return dockLayout_->editorSplitView(); }

// A fixed height sets the widget's maximum too, so this is right even before the first layout
// pass, when the actual height is not.
int WindowLayout::headerHeight() const { return headerBar_->maximumHeight(); }

int WindowLayout::bannerHeight() const { return banner_->isShowing() ? banner_->maximumHeight() : 0; }

int WindowLayout::ribbonHeight() const { return ribbon_ ? ribbon_->height() : 0; }

int WindowLayout::statusBarHeight() const { return statusBar_->maximumHeight(); }

void WindowLayout::setFindBarHeight(int height) {
  findBarHeight_ = height;
  findBar_->setFixedHeight(height);
  // At 0 the bar is hidden as well as flattened, which keeps its fields out of the tab order.
  findBar_->setVisible(height > 0);
}

void WindowLayout::showBanner(const std::string& message, std::optional<BannerButton> primary,
                              std::optional<BannerButton> secondary) {
  banner_->configure(message, std::move(primary), std::move(secondary));
  banner_->setShowing(true);
}

// The arguments of a showBanner call put off until the banner is free.
struct WindowLayout::WaitingNotice {
  std::string message;
  std::optional<BannerButton> primary;
  std::optional<BannerButton> secondary;
};

void WindowLayout::showRunMessage(const std::string& message, std::function<void()> cancel) {
  std::optional<BannerButton> button;
  // An empty function means the run cannot be stopped, and the banner then has no button.
  if (cancel) button = BannerButton{"Cancel", std::move(cancel)};
  showBanner(message, std::move(button), std::nullopt);
}

std::string WindowLayout::shownMessage() const { return banner_->messageLabel()->text().toStdString(); }

void WindowLayout::hideBanner() {
  banner_->setShowing(false);
  if (!waitingNotice_) return;
  // What ends a passing banner may go on in the same turn to clear the banner or fill it itself (a
  // decompression installs its document, or says why it failed): the notice comes after that.
  QTimer::singleShot(0, banner_, [this] {
    // Checked again because the turn may have changed things. Two hides in one turn queue two
    // calls: the first shows the notice and the second finds none. If the banner was filled
    // meanwhile, the notice stays for the next hideBanner.
    if (!waitingNotice_ || banner_->isShowing()) return;
    // Taken out of the slot before it is shown, so that hiding it later does not bring it back.
    std::unique_ptr<WaitingNotice> notice = std::move(waitingNotice_);
    showBanner(notice->message, std::move(notice->primary), std::move(notice->secondary));
  });
}

void WindowLayout::showBannerWhenFree(const std::string& message, std::optional<BannerButton> primary,
                                      std::optional<BannerButton> secondary) {
  if (!banner_->isShowing()) return showBanner(message, std::move(primary), std::move(secondary));
  // There is one slot: a second notice that has to wait replaces the first.
  waitingNotice_ = std::make_unique<WaitingNotice>(WaitingNotice{message, std::move(primary), std::move(secondary)});
}

void WindowLayout::showNotice(const std::string& message) {
  // The button holds a guarded pointer to the banner alone, so a press after the banner is gone
  // does nothing.
  QPointer<BannerView> shown(banner_);
  showBanner(message, std::nullopt, BannerButton{"Dismiss", [shown] {
               if (shown) shown->setShowing(false);
             }});
}

void WindowLayout::fileDropped(const std::filesystem::path& url) {
  // Calling an empty std::function throws, so a drop with no handler set is ignored.
  if (onFileDropped) onFileDropped(url);
}

}  // namespace quarn
