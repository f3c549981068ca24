#pragma once
// The window's rows, built once around the editor: header 32, banner 30 (more for a message of
// several lines) or 0, find bar its height or 0, ribbon its height or 0, the dock's split views
// around the centre container, status 24; the wiring of the editor, the find bar and the drop
// target; and the window's frame, kept under "MainWindow" in the defaults store. Main thread.
#include <QRect>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSplitter;
class QVBoxLayout;
class QWidget;

#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowRunProgress.h"

namespace quarn {

class BannerView;
class DefaultsStore;
class DockLayoutController;
class DropTargetView;
class FindBarController;
class HeaderBarView;
class RibbonController;
class RibbonHost;
class StatusBarView;
struct BannerButton;
struct WindowServices;

class WindowLayout final : public WindowDocumentListener, public WindowRunProgress::Banner {
 public:
  static constexpr const char* kFrameKey = "MainWindow";

  WindowLayout(WindowContext& context, const WindowServices& services);
  ~WindowLayout();
  WindowLayout(const WindowLayout&) = delete;
  WindowLayout& operator=(const WindowLayout&) = delete;

  // The first frame: 0.7 × 0.8 of the available area, centred on it; without a screen, of
  // (0, 0, 1440, 900).
  static QRect initialFrame(const std::optional<QRect>& available);
  // The frame a defaults store keeps under "MainWindow", when it holds a usable one.
  static std::optional<QRect> savedFrame(const DefaultsStore& defaults);
  // The saved frame placed on a screen (ScreenPlacement), else the first frame on the primary screen.
  void restoreFrame();
  // A tab keeps the frame of the window holding it; one already taken out of it has none to keep.
  void keepFrame();

  // The rows around the editor, which moves into the centre container.
  void makeContentView();
  // The ribbon's row under the find bar, once the areas its host asks are made.
  void installRibbon(std::unique_ptr<RibbonHost> host);

  HeaderBarView* headerBar() const { return headerBar_; }
  BannerView* banner() const { return banner_; }
  FindBarController* findBar() const { return findBar_; }
  RibbonController& ribbon() const { return *ribbon_; }
  StatusBarView* statusBar() const { return statusBar_; }
  DropTargetView* dropTarget() const { return dropTarget_; }
  // The dock's split views around the centre container: left | centre column | right, the column
  // holding the centre over the bottom region.
  QSplitter* dockLayout() const;
  const std::shared_ptr<DockLayoutController>& dockLayoutController() const { return dockLayout_; }
  QWidget* centerContainer() const { return centerContainer_; }

  // The rows' heights as the layout holds them.
  int headerHeight() const;
  int bannerHeight() const;
  int findBarHeight() const { return findBarHeight_; }
  int ribbonHeight() const;
  int statusBarHeight() const;
  void setFindBarHeight(int height);
  // The one banner under the header: a message and up to two buttons; hiding clears nothing else.
  void showBanner(const std::string& message, std::optional<BannerButton> primary,
                  std::optional<BannerButton> secondary);
  // Hides the banner; a notice that waited for it shows in its place once the event loop turns.
  void hideBanner() override;
  // A run's progress: its message, with Cancel when it can be stopped.
  void showRunMessage(const std::string& message, std::function<void()> cancel) override;
  std::string shownMessage() const override;
  // A notice for the user in the banner, with Dismiss.
  void showNotice(const std::string& message);
  // A notice the banner showing now must not cover or take away (a decompression's progress, which
  // hides its banner when it ends): it shows once that banner is hidden, at once when none shows.
  void showBannerWhenFree(const std::string& message, std::optional<BannerButton> primary,
                          std::optional<BannerButton> secondary);
  // Nothing before the ribbon is made.
  void refreshRibbon();

  // WindowDocumentListener: the find bar's matches follow the text.
  void documentEdited(const DocumentEdit& edit) override;
  void documentWritten() override;

  // A file dropped on the window: alone, the window asks about unsaved changes and opens it itself;
  // the document controller routes it among its tabs instead.
  std::function<void(const std::filesystem::path&)> onFileDropped;

 private:
  // The dock's regions around the centre; the user's float-outs and picks go to the dock.
  void installDockLayout();
  void fileDropped(const std::filesystem::path& url);

  WindowContext& context_;
  std::shared_ptr<DefaultsStore> defaults_;
  DropTargetView* dropTarget_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  HeaderBarView* headerBar_ = nullptr;
  BannerView* banner_ = nullptr;
  FindBarController* findBar_ = nullptr;
  std::shared_ptr<DockLayoutController> dockLayout_;
  QWidget* centerContainer_ = nullptr;
  StatusBarView* statusBar_ = nullptr;
  std::unique_ptr<RibbonController> ribbon_;
  struct WaitingNotice;
  std::unique_ptr<WaitingNotice> waitingNotice_;
  int findBarHeight_ = 0;
};

}  // namespace quarn
