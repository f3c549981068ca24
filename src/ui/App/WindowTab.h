#pragma once
// The window as one tab among the program's: bringing it to the front, the close button, closing
// for good, and whether a file being opened may take the window over. Its document's unsaved
// changes are the saving's to settle. It answers the File menu: the open panel and opening through
// the opening, saving and the lock through the saving, reloading through the disk flow, printing,
// exporting and the close command. Main thread.
#include <functional>
#include <memory>

#include "App/WindowCloseFlow.h"
#include "Commands/CommandScope.h"
#include "ui/App/WindowContext.h"

namespace quarn {

class SchemaExportFlow;
class WindowCommandContext;
class WindowDiskHost;
class WindowLayout;
class WindowOpening;
class WindowPrintHost;
class WindowSaving;
class WindowTerminalHost;
class WindowTab final : public WindowCloseHost, public FileCommandActions {
 public:
  // The print host and the export are made on first use.
  struct Hosts {
    std::function<WindowPrintHost&()> print;
    std::function<SchemaExportFlow&()> schema;
  };
  // The close command marks the command context as closing.
  WindowTab(WindowContext& context, WindowLayout& layout, WindowCommandContext& commands, WindowSaving& saving,
            WindowDiskHost& disk, WindowOpening& opening, WindowTerminalHost& terminal, Hosts hosts)
      : flow(*this),
        context_(context),
        layout_(layout),
        commands_(commands),
        saving_(saving),
        disk_(disk),
        opening_(opening),
        terminal_(terminal),
        hosts_(std::move(hosts)) {}

  // Makes this window the current tab of its group and the group the front window.
  void bringToFront();
  // This window became the key window: the current tab of the active group.
  void windowDidBecomeKey();
  // The group shows this window now: its lens's view takes the keyboard, as when its document
  // opened, so the Edit menu and typing act on the document shown.
  void becameShownTab();
  // The window is about to close: waits for a running save, drops the journal of a decompressed
  // copy (others stay for crash recovery), stops indexing and keeps the frame. Once only.
  void windowWillClose();
  // True from the start of windowWillClose on (the context holds it for the areas).
  bool isDocumentClosed() const { return context_.isDocumentClosed(); }

  // One file chosen in an open panel: into the window's group, else into this window after the
  // discard question.
  void openDocumentPanel() override;
  // The window shows a document from a remote host (the close flow asks it too).
  bool isRemote() const override;
  bool canSave() const override;
  void save() override;
  void saveAs() override;
  bool isLockedByUser() const override;
  bool isWritable() const override;
  void toggleLock() override;
  bool canSaveInPlace() const override;
  void saveInPlace() override;
  bool canReloadFromDisk() const override;
  bool canRevert() const override;
  void reloadFromDisk(const std::string& discardAction) override;
  void printDocument() override;
  void exportSelectionToFile() override;
  void performWindowClose() override;

  // The close button, the close command and whether an opening file may take the window over.
  WindowCloseFlow flow;

 private:
  const DocumentSession& shownSession() const override;
  bool hasUnsavedChanges() const override;
  bool confirmProceedDiscardingChanges() override;
  bool holdsTerminal() const override;
  std::optional<std::string> terminalJob() const override;
  WindowPrompter& prompter() override;
  bool isQuitting() const override;
  bool isLastWindowOfLiveSession() const override;
  void requestQuit() override;
  void close() override;

  WindowContext& context_;
  WindowLayout& layout_;
  WindowCommandContext& commands_;
  WindowSaving& saving_;
  WindowDiskHost& disk_;
  WindowOpening& opening_;
  WindowTerminalHost& terminal_;
  Hosts hosts_;
};

}  // namespace quarn
