#pragma once
// What several areas of the window share, held once by the window and handed to each area when it is
// made. The window fills it in as it makes its parts: the bars once the layout is built, the lens
// presenter once the lenses are. Main thread.
#include <memory>

#include "App/DocumentIdentity.h"
#include "Model/DocumentViewMode.h"
#include "Remote/RemoteDocumentContext.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowRunProgress.h"

class QMainWindow;
class QWidget;

namespace quarn {

class DocumentPerfMetrics;
class DocumentSession;
class EditorView;
class FindBarController;
class HeaderBarView;
class LensPresenter;
class StatusBarView;
class TextLensBinding;
class WindowGroup;
class WindowPrompter;
struct MainWindowControllerState;

class WindowContext {
 public:
  // The window itself: parent of its dialogs and context of its timers.
  QWidget& widget() const;
  QMainWindow& mainWindow() const { return *mainWindow_; }
  DocumentSession& session() const { return *session_; }
  // Shared with the save coordinator, which may keep it past the window.
  const std::shared_ptr<DocumentSession>& sessionHandle() const { return session_; }
  EditorView& editorView() const { return *editorView_; }
  WindowPrompter& prompter() const { return *prompter_; }
  LensPresenter& lensPresenter() const { return *lensPresenter_; }
  // The text lens's binding of the editor to the document; the text lens owns it.
  TextLensBinding& textBinding() const;
  DocumentViewMode viewMode() const;
  HeaderBarView& headerBar() const { return *headerBar_; }
  StatusBarView& statusBar() const { return *statusBar_; }
  FindBarController& findBar() const { return *findBar_; }
  WindowRunProgress::Banner& runBanner() const { return *runBanner_; }
  const DocumentIdentity& identity() const { return identity_; }
  void setIdentity(DocumentIdentity identity) { identity_ = std::move(identity); }
  DocumentPerfMetrics& openMetrics() const { return *openMetrics_; }
  // The host and path of a remote document; none for a local one.
  std::optional<RemoteDocumentContext>& remote() const { return *remote_; }
  // The areas told of the document and the lens.
  WindowListeners& listeners() const { return *listeners_; }
  // The window among the program's tabs.
  WindowGroup& group() const { return *group_; }
  // True once the window began to close; flows that finish after a panel or a run check it.
  bool isDocumentClosed() const { return documentClosed_; }
  void markDocumentClosed() { documentClosed_ = true; }

 private:
  friend class MainWindowController;
  friend struct MainWindowControllerState;
  QMainWindow* mainWindow_ = nullptr;
  std::shared_ptr<DocumentSession> session_;
  EditorView* editorView_ = nullptr;
  std::shared_ptr<WindowPrompter> prompter_;
  LensPresenter* lensPresenter_ = nullptr;
  HeaderBarView* headerBar_ = nullptr;
  StatusBarView* statusBar_ = nullptr;
  FindBarController* findBar_ = nullptr;
  WindowRunProgress::Banner* runBanner_ = nullptr;
  DocumentIdentity identity_ = DocumentIdentity::derived(std::nullopt);
  DocumentPerfMetrics* openMetrics_ = nullptr;
  WindowListeners* listeners_ = nullptr;
  std::optional<RemoteDocumentContext>* remote_ = nullptr;
  WindowGroup* group_ = nullptr;
  bool documentClosed_ = false;
};

}  // namespace quarn
