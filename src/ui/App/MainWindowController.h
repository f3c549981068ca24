#pragma once
// One document window: its document session, its editor and the areas that do its work
// (Window<Area>.h); callers reach an operation through the area that owns it. Main thread.
#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "App/DocumentIdentity.h"
#include "App/DocumentPerfMetrics.h"
#include "App/DocumentSession.h"
#include "Commands/CommandScope.h"
#include "Remote/RemoteDocumentContext.h"
#include "ui/App/WindowServices.h"

namespace quarn {

class CommandRegistry;
class DocumentController;
class EditController;
class EditorView;
class TextLensBinding;
class WindowAssistantHost;
class WindowChrome;
class WindowCommandContext;
class WindowDiskHost;
class WindowEncodings;
class WindowGoToHost;
class WindowInspector;
class WindowLayout;
class WindowLenses;
class WindowTerminalHost;
class WindowListeners;
class WindowOpening;
class WindowPrintHost;
class WindowSaving;
class WindowTab;
class WindowToolsHost;
struct MainWindowControllerState;
struct Keymap;

class MainWindowController : public QMainWindow, public CommandTarget {
 public:
  using Services = WindowServices;

  explicit MainWindowController(Services services);
  ~MainWindowController() override;

  // MARK: The areas (those made on first use are made by their accessor)
  WindowOpening& opening() const;
  WindowTab& tab() const;
  WindowLayout& layout() const;
  WindowCommandContext& commandContext() const;
  WindowSaving& saving() const;
  WindowDiskHost& diskHost() const;
  WindowLenses& windowLenses() const;
  WindowTerminalHost& terminalHost() const;
  WindowGoToHost& goToHost() const;
  WindowChrome& chrome() const;
  WindowToolsHost& toolsHost() const;
  WindowPrintHost& printHost();
  WindowEncodings& encodings() const;
  WindowInspector& inspector() const;
  // Shared: the assistant's coordinator may keep it past the window.
  std::shared_ptr<WindowAssistantHost> assistantHost() const;
  // The text lens's binding of the editor to the document; the text lens owns it.
  TextLensBinding& textBinding() const;
  // The areas told of the document and lens by the areas that change them.
  WindowListeners& listeners();

  // MARK: The document
  const DocumentIdentity& identity() const;
  EditorView* editorView() const;
  // Shared with the save coordinator; `session` is the same object.
  const std::shared_ptr<DocumentSession> sessionHandle = std::make_shared<DocumentSession>();
  DocumentSession& session = *sessionHandle;
  DocumentPerfMetrics perf;
  // None for a window on its own.
  QPointer<DocumentController> documentController;
  std::optional<RemoteDocumentContext> remote;

  // MARK: The window among the tabs
  void installCommandContext(CommandRegistry* registry, const Keymap& keymap);
  void installCommandContext(std::shared_ptr<const CommandRegistry> registry, std::shared_ptr<const Keymap> keymap);
  WindowPrompter& prompter() const;
  // Questions and alerts go to this prompter from now on (tests answer through one).
  void usePrompter(std::unique_ptr<WindowPrompter> prompter);

  // MARK: Layout
  // The status bar is the layout's; QMainWindow's would make a second one.
  QStatusBar* statusBar() const = delete;
  // After every edit of the document: counts, edited mark and header, then the listeners.
  void contentEdited();

  // MARK: Commands
  bool hasDocument() const override;
  DocumentViewMode viewMode() const override;
  bool hasNonEmptySelection() const override;
  std::optional<std::filesystem::path> fileURL() const override { return session.fileURL; }
  FileCommandActions* fileActions() override;
  FindCommandActions* findActions() override;
  NavigationCommandActions* navigationActions() override;
  CodeCommandActions* codeActions() override;
  LensCommandActions* lensActions() override;
  ViewCommandActions* viewActions() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::shared_ptr<EditController> editController() const;
  // The editor's callbacks, set once: the window tells the listeners and the areas.
  void wireEditor();

  // The window's own objects and its areas (MainWindowControllerState.h).
  friend struct MainWindowControllerState;
  using State = MainWindowControllerState;
  std::unique_ptr<State> state_;
};

}  // namespace quarn
