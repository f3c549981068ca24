#pragma once
// The controller of one document window: its document session, the view that shows the document,
// the open paths and the window's performance metrics. Opening installs a document in the
// session's order (provider, buffer, cancel the old index, open, the window's own set-up, the lens
// decision); a local file that opened is added to the program's recent files and the desktop's.
// Its members are grouped by area, as the MainWindowController<Area>.cpp files are. Main thread.
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/DiskChangeFlow.h"
#include "App/DocumentIdentity.h"
#include "App/DocumentPerfMetrics.h"
#include "App/DocumentSession.h"
#include "App/KeyValueSections.h"
#include "App/OutlineModeController.h"
#include "App/WindowStructure.h"
#include "Commands/CommandScope.h"
#include "Commands/HeaderMenus.h"
#include "Commands/Keymap.h"
#include "Decorations/RuleModel.h"
#include "Encoding/DetectedEncoding.h"
#include "Format/TextTransform.h"
#include "Lenses/LensProtocol.h"
#include "Lenses/RowFilterCoordinator.h"
#include "Model/ByteRange.h"
#include "Model/CancellationToken.h"
#include "Model/DiskChangeStatus.h"
#include "Model/DocumentViewMode.h"
#include "Outline/FlatOutline.h"
#include "Remote/RemoteDocumentContext.h"
#include "Rendering/ByteGridTypes.h"
#include "Settings/ViewPreferences.h"
#include "Update/UpdateFeed.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowPrompter.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowServices.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Ribbon/RibbonController.h"

class QSplitter;

namespace quarn {

class AIEditHost;
class AgentToolWindow;
class BannerView;
class CommandRegistry;
class DockLayoutController;
class DocumentController;
class DropTargetView;
class EditController;
class EditorView;
class FilterFlow;
class FindBarController;
class FormattingFlow;
class GoToLineFlow;
class HeaderBarView;
class HeaderMenuPresenter;
class LensPresenter;
class QtWindowPrompter;
class StatusBarView;
class TextLensBinding;
class WindowAssistantHost;
class WindowChrome;
class WindowDiskHost;
class WindowGoToHost;
class WindowLenses;
class WindowOpening;
class WindowPrintHost;
class WindowRemoteHost;
class WindowTab;
class WindowTerminalHost;
class WindowToolsHost;
struct BannerButton;
struct ChatContext;
struct EditProposal;

class MainWindowController : public QMainWindow, public CommandTarget, public HeaderMenuHost {
 public:
  using Services = WindowServices;

  explicit MainWindowController(Services services);
  ~MainWindowController() override;

  // MARK: The document

  // Opening documents into the window and the index's progress.
  WindowOpening& opening() const { return *opening_; }
  bool loadFile(const std::filesystem::path& url, std::optional<DetectedEncoding> forced = std::nullopt);
  bool setUpDocument(std::shared_ptr<ContentProvider> provider, const std::optional<std::filesystem::path>& url,
                     const std::optional<DocumentIdentity>& identity = std::nullopt,
                     std::optional<DetectedEncoding> forced = std::nullopt);

  const DocumentIdentity& identity() const { return identity_; }
  // The view showing the document.
  EditorView* editorView() const { return editorView_; }

  KeyValueSections inspectorState() const;
  KeyValueSections perfStats() const;
  std::optional<ByteRange> inspectableSelection() const;

  // The session, shared with the save coordinator; `session` is the same object.
  const std::shared_ptr<DocumentSession> sessionHandle = std::make_shared<DocumentSession>();
  DocumentSession& session = *sessionHandle;
  DocumentPerfMetrics perf;

  // MARK: The window among the application's tabs: closing, reuse, the question before discarding

  // The controller that keeps this window among the application's windows; none for a window on
  // its own.
  QPointer<DocumentController> documentController;
  // Where the document lives when it came from a host.
  std::optional<RemoteDocumentContext> remote;

  // The window as one tab among the program's: bringing it forward, the close button, closing.
  WindowTab& tab() const { return *tab_; }
  bool confirmProceedDiscardingChanges();
  bool isReusableEmptyUntitled() const;
  void offerJournalRestore(const std::filesystem::path& url);
  bool performClose();
  void windowDidBecomeKey();
  // The registry and keymap used for key handling.
  void installCommandContext(CommandRegistry* registry, const Keymap& keymap);
  const Keymap& keymap() const;
  // Questions and alerts go to the prompter from now on (tests answer through one).
  void usePrompter(std::unique_ptr<WindowPrompter> prompter);

  // MARK: Frame and notifications

  static constexpr const char* kFrameKey = "MainWindow";
  // The first frame: 0.7 × 0.8 of the available area, centred on it; without a screen, of
  // (0, 0, 1440, 900).
  static QRect initialFrame(const std::optional<QRect>& available);
  // The frame a defaults store keeps under "MainWindow", when it holds a usable one.
  static std::optional<QRect> savedFrame(const DefaultsStore& defaults);

  // The notification handlers ("quarn.themeChanged", "quarn.viewPreferencesChanged",
  // "quarn.dockVisibilityChanged", "quarn.updateAvailable").
  void settingsDidChange();
  void viewPreferencesDidChange();
  void dockVisibilityDidChange();
  void updateAvailable(const Notification& notification);

  // MARK: Layout

  static constexpr int kFindBarHiddenHeight = 0;
  HeaderBarView* headerBar() const { return headerBar_; }
  BannerView* banner() const { return banner_; }
  FindBarController* findBar() const { return findBar_; }
  RibbonController& ribbon() const { return *ribbon_; }
  StatusBarView* statusBar() const { return statusBar_; }
  DropTargetView* dropTarget() const { return dropTarget_; }
  // The dock's split views around the centre container: left | centre column | right, the
  // column holding the centre over the bottom region.
  QSplitter* dockLayout() const;
  const std::shared_ptr<DockLayoutController>& dockLayoutController() const { return dockLayout_; }
  QWidget* centerContainer() const { return centerContainer_; }
  // The rows' heights as the layout holds them: header 32, banner 30 or 0, find bar its height or
  // 0, ribbon its height or 0, status 24.
  int headerHeight() const;
  int bannerHeight() const;
  int findBarHeight() const { return findBarHeight_; }
  int ribbonHeight() const;
  int statusBarHeight() const;
  void setFindBarHeight(int height);
  // The one banner under the header: a message and up to two buttons; hiding clears nothing else.
  void showBanner(const std::string& message, std::optional<BannerButton> primary,
                  std::optional<BannerButton> secondary);
  void hideBanner();
  // A file dropped on the window; the document controller sets it to its open path.
  std::function<void(const std::filesystem::path&)> onFileDropped;

  // Filled by the flows that own them; until then they do nothing.
  void refreshHeaderState();
  void updateBreadcrumb();
  void refreshRibbon();
  void scheduleAssistantContextRefresh();
  void applyViewPreferences();
  void applyViewMode();
  // After every edit of the document: edited mark, header, journal, find bar.
  void contentEdited();

  // MARK: Commands

  // The registry and keymap made at launch; key presses the editor leaves run their commands.
  void installCommandContext(std::shared_ptr<const CommandRegistry> registry, std::shared_ptr<const Keymap> keymap);
  const CommandRegistry* commandRegistry() const { return commandRegistry_.get(); }
  bool hasDocument() const override;
  DocumentViewMode viewMode() const override;
  bool hasNonEmptySelection() const override;
  std::optional<std::filesystem::path> fileURL() const override { return session.fileURL; }
  // The families of command operations, forwarded to the window's own members.
  FileCommandActions* fileActions() override;
  FindCommandActions* findActions() override;
  NavigationCommandActions* navigationActions() override;
  CodeCommandActions* codeActions() override;
  LensCommandActions* lensActions() override;
  ViewCommandActions* viewActions() override;
  HeaderMenuContext headerMenuContext() const override;
  void reopen(DetectedEncoding encoding) override;

  // MARK: Derived state

  bool isLockedByUser() const { return saving_->isLockedByUser(); }
  bool originalBytesUnavailable() const { return saving_->originalBytesUnavailable(); }
  bool canSave() const { return saving_->canSave(); }
  bool canReloadFromDisk() const;
  bool canRevert() const { return saving_->canRevert(); }
  // Asks before an operation reads a document of more than 256 MiB into memory.
  bool confirmWholeDocumentRead(int64_t byteCount, const std::string& action);
  WindowPrompter& prompter() const { return *windowPrompter_; }
  DocumentSaveCoordinator& saveCoordinator() { return saving_->coordinator(); }
  bool isDocumentClosed() const { return isDocumentClosed_; }
  void windowWillClose();

  // MARK: Opening

  void openDecompressed(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced = std::nullopt,
                        std::function<void(bool opened)> completion = {});
  void presentOpenFailure(const std::filesystem::path& url, const std::string& message);
  // A file the remote sessions opened on a host, titled "host: path"; its save goes to the host.
  void openRemote(const std::shared_ptr<ContentProvider>& provider, const RemoteDocumentContext& context);

  // MARK: Disk

  // Watches the file (none stops watching); every installed document and every local save
  // restarts it. Changes arrive on the main thread and are carried out as the external change
  // decision says.
  void startWatching(const std::optional<std::filesystem::path>& url);
  void stopWatching();
  bool isWatching() const;
  // Reads the file again, asking first ("<verb> “name” and discard unsaved changes?") when the
  // document is dirty; keeps the top line, the lens filter, the log's follow mode and the focus.
  // A refused question, or a document that changed meanwhile, changes nothing.
  void reloadFromDisk(const std::string& discardAction);
  // The editor reports whether a line too long to wrap is on screen.
  void handleGiantLineVisible(bool visible);
  const GiantLineNudgeState& giantNudge() const;
  DiskChangeStatus diskChangeStatus() const;
  bool hasExternalConflict() const;
  // The time a reload is stamped with.
  std::function<DiskChangeStatus::Date()> wallClock = [] { return std::chrono::system_clock::now(); };

  // MARK: Go to

  // What "view.goToLine" does: the prompt the current lens asks for, none in the terminal.
  void promptGoToInLens();
  // The Go to Line sheet; its 0-based line goes to the current lens.
  void promptGoToLine();
  // "Go to Byte Offset" in a lens that addresses bytes.
  void promptGoToByte();
  // Moves the current lens to the offset, clamped to the document.
  void goToByteOffset(int64_t offset);
  // "Filter Log" and "Filter Table": the entry as typed, an empty one clears the filter.
  void promptLogFilter();
  void promptTableFilter();
  static std::optional<int64_t> parseByteOffset(std::string_view text);

  // MARK: Command context

  // The window's palette and quick pick, with the registry and keymap of its command context.
  WindowCommandPresenter& commands() const { return *commands_; }
  // The command palette over this window; nothing before the command context or once the registry
  // is gone.
  void presentCommandPalette();
  // The document controller keeps a local workspace folder.
  bool canQuickOpen() const;
  // "Go to file…" over the workspace folder's files; a beep without a folder.
  void presentQuickOpen();
  // "Go to symbol…" over the current structure provider's outline in the text lens; a beep
  // without entries.
  void presentGoToSymbol();
  // The find bar is open and its field holds text; the toggles do not matter.
  bool hasActiveFindQuery() const;
  // Step the find bar's search, open or not.
  void findNext();
  void findPrevious();
  // True from the close command until the next turn of the event loop.
  bool closingViaCommand() const { return closingViaCommand_; }
  void performWindowClose();
  // One file chosen in an open panel: through the document controller, else into this window
  // after the discard question.
  void openDocumentPanel();
  // Opens the file in this window: a gzip file decompressed, any other loaded and its crash-recovery
  // journal offered.
  void openInWindow(const std::filesystem::path& url);
  // Asks the discard question, then opens the file in this window.
  void openReplacingDocument(const std::filesystem::path& url);
  // Flips the shared "wrapEnabled" preference; every window applies it.
  void toggleWrap();

  // MARK: Lenses

  // One lens of each kind; their views lie over the editor in the centre container.
  LensPresenter& lenses() const;
  // Switches lens. Between text and bytes the reading position is kept; leaving the terminal lens
  // for text makes its transcript the document ("Capture Terminal Output", one undo step).
  void setViewMode(DocumentViewMode mode);
  // An empty document shown in the terminal lens, once unsaved changes are settled; the window is
  // named "Terminal".
  void newTerminal();
  // The text goes into the lens's filter field and filters its rows; nothing clears the filter.
  void logFilter(const std::optional<std::string>& text);
  void tableFilter(const std::optional<std::string>& text);
  // "Reopen with Encoding": a pop-up of the seven encodings; Reopen re-reads the file in the chosen one.
  void promptReopenWithEncoding();
  // A provider and buffer, not UTF-8 already, not locked by the user, and a writable or absent file.
  bool canConvertToUTF8() const;
  // Decodes the whole file in its encoding into an in-memory UTF-8 document on the same path,
  // marked as edited. Unsaved changes are settled first; the read is confirmed through
  // `confirmWholeRead` (the window's own question when empty).
  using WholeReadConfirmation = std::function<bool(int64_t byteCount, const std::string& action)>;
  void convertToUTF8(WholeReadConfirmation confirmWholeRead = {});
  // Marks the document edited now, or as soon as its editing controller exists.
  void markDocumentDirtyWhenEditable();
  // The byte lens's unit, kept under "settings.byteUnit".
  void setByteUnit(ByteUnit unit);
  // The running filter's readout of the table or log lens while that lens is current.
  std::optional<FilterReadout> activeFilterReadout() const;

  // MARK: Chrome

  // The connection pill (" · no agent" for a host without the agent), the type pill's encoding,
  // the breadcrumb, then the structure and ribbon refreshes. After every lens or decoding change.
  void refreshHeaderStatus();
  // notWatched for a remote document, inSync without a file, otherwise what the watcher said.
  DiskChangeStatus effectiveDiskChangeStatus() const;
  // The type pill's name of a file ("data.JSONL" is "NDJSON", "notes" "Plain Text").
  static std::string languageName(const std::filesystem::path& url);
  void toggleLock() { saving_->toggleLock(); }
  void reapplyLockToBuffer() { saving_->reapplyLockToBuffer(); }
  // The view toggles every window shares; a value stored as anything but a Boolean is the default.
  ViewPreferences& viewPreferences() const;
  bool valueDecorationsEnabled() const;
  bool stickyScrollEnabled() const;
  // Write the toggle and tell every window, which applies its view again.
  void toggleRainbow();
  void toggleStickyScroll();
  // "Quarn 2.0 is available." with "Download" and "Later", in the active window only and only
  // while no other banner shows.
  void showUpdateAvailableBanner(const UpdateFeed& feed);
  // The update client's approved download, which checks the package's size and SHA-256; none
  // until a client is installed, and "Download" then only hides the banner.
  UpdateDownloader updateDownloader;

  // MARK: Structure

  // The highlight provider, decorations, change bars, highlight rules, sticky lines, folds and
  // outline mode of the window's editor.
  TextLensBinding& textBinding() const { return *structure_.binding; }
  // Told after every change of the structure, once sticky lines and folds were refreshed.
  std::function<void()> onStructureChanged;
  // Forwards to the binding.
  void applyChangeBarState();
  void showChangesWindow();
  std::string highlightRuleSample() const;
  void promptAddHighlightRule();
  void addHighlightRule(const DecorationRule& rule);
  void clearHighlightRules();
  void toggleChangeBars();
  void toggleValueDecorations();
  std::shared_ptr<StructureProvider> currentStructureProvider() const;
  void jumpToOffset(int64_t offset);
  void updateSticky();
  void updateFoldableRegions();
  void toggleFoldAtCaret();
  void foldAll();
  void toggleOutlineMode();
  OutlineModeController& outlineMode();

  // MARK: Formatting

  // Formatting and minifying by the file's language, the whole-text transforms, line sorting,
  // filtering through a shell command, schema validation and export of the selection.
  bool canFormat() const;
  void formatDocument();
  void minifyDocument();
  void applyTextTransform(TextTransform transform);
  void sortSelectedLines();
  void removeDuplicateSelectedLines();
  void filterThroughCommand();
  // The lines the selection touches; nothing without a selection.
  std::optional<ByteRange> selectedLineByteRange() const;
  // The folder of the document's file, or the home folder for an untitled document.
  std::filesystem::path documentDirectory() const;
  void validateAgainstSchema();
  void exportSelectionToFile();
  // The flows behind them (the filter's last command and limits, a run's Cancel).
  FormattingFlow& formattingFlow();
  FilterFlow& filterFlow();

  // MARK: Assistant

  // What the assistant may see of the document within the budget; empty without a document.
  ChatContext assembleAIContext(int64_t budget) const;
  // The review sheet of an AI edit; nothing when the proposal changes nothing.
  void presentProposal(const EditProposal& proposal);
  // The window as the assistant's coordinator reaches it, made on first use.
  std::shared_ptr<AIEditHost> assistantHost();
  // The same window as the assistant's tools read it.
  std::shared_ptr<AgentToolWindow> agentToolWindow();

  // MARK: Printing

  // The print panel over the window for the text lens's document, with the print options as a tab.
  void printDocument();

  // MARK: Saving

  // Save and Save As, the saved state and the lock, with the save coordinator and the journal.
  WindowSaving& saving() const { return *saving_; }
  using SaveCompletion = WindowSaving::SaveCompletion;
  void save(SaveCompletion completion = {}) { saving_->save(std::move(completion)); }
  void saveAs(SaveCompletion completion = {}) { saving_->saveAs(std::move(completion)); }
  bool canSaveInPlace() const { return saving_->canSaveInPlace(); }
  InPlaceSaveFlow& inPlaceSaveFlow() { return saving_->inPlaceSaveFlow(); }
  void markDocumentSaved() { saving_->markDocumentSaved(); }
  bool confirmNonAtomicOverwrite() { return saving_->confirmNonAtomicOverwrite(); }
  void presentSaveAlert(const std::string& title, const std::string& message);
  void saveRemote(SaveCompletion completion) { saving_->saveRemote(std::move(completion)); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The private side follows the public one's areas. Members are destroyed in reverse order: the
  // window's own objects outlive the areas' state, and the saving objects come after the areas.

  // MARK: The document

  void installDocument(const std::shared_ptr<ContentProvider>& provider,
                       const std::optional<std::filesystem::path>& url, const DocumentIdentity& identity,
                       std::optional<DetectedEncoding> forced, std::shared_ptr<PieceTableBuffer> prepared = nullptr);
  std::shared_ptr<EditController> editController() const;

  Services services_;
  DocumentIdentity identity_ = DocumentIdentity::derived(std::nullopt);
  EditorView* editorView_;
  std::unique_ptr<QtWindowPrompter> prompter_;
  // A prompter given by usePrompter, owned here; windowPrompter_ borrows it or the Qt one.
  std::unique_ptr<WindowPrompter> ownedPrompter_;
  std::shared_ptr<WindowPrompter> windowPrompter_;

  // MARK: Frame and notifications

  void observeNotifications();
  void restoreFrame();
  void keepFrame();

  // MARK: Layout

  void makeContentView();
  // The dock's regions around the centre; the user's float-outs and picks go to the dock.
  void installDockLayout();
  void fileDropped(const std::filesystem::path& url);

  DropTargetView* dropTarget_ = nullptr;
  HeaderBarView* headerBar_ = nullptr;
  BannerView* banner_ = nullptr;
  FindBarController* findBar_ = nullptr;
  std::shared_ptr<DockLayoutController> dockLayout_;
  QWidget* centerContainer_ = nullptr;
  StatusBarView* statusBar_ = nullptr;
  HeaderMenuPresenter* headerMenus_ = nullptr;
  void makeRibbon();
  std::unique_ptr<RibbonController> ribbon_;
  int findBarHeight_ = 0;

  // MARK: Commands

  // The terminal lens shows and a view of it has the keyboard focus.
  bool terminalHasFocus() const;
  std::shared_ptr<const CommandRegistry> commandRegistry_;
  std::shared_ptr<const Keymap> commandKeymap_;

  // MARK: Opening

  // The areas of the document and of the window's place among the tabs; the decompression host
  // installs the archive's copy.
  friend class WindowDecompressionHost;
  friend class WindowInspector;
  friend class WindowOpening;
  friend class WindowTab;
  std::unique_ptr<WindowOpening> opening_;
  std::unique_ptr<WindowTab> tab_;

  // MARK: Disk

  // The window as its disk flow sees it, with the flow; it installs a grown file's document.
  friend class WindowDiskHost;
  std::unique_ptr<WindowDiskHost> disk_;

  // MARK: Go to

  // The go-to prompts with Go to Line's flow, made on first use.
  WindowGoToHost& goTo();
  std::shared_ptr<WindowGoToHost> goTo_;

  // MARK: Command context

  void commandContextInstalled();
  // The current structure's outline in the text lens, flattened once per structure change.
  const std::vector<FlatSymbol>& symbolOutline() const;
  // What the command registrars call, forwarded to the window's own members; made on first use.
  class CommandActions;
  CommandActions& commandActions();

  WindowCommandPresenter* commands_ = new WindowCommandPresenter(this);
  bool closingViaCommand_ = false;
  std::shared_ptr<CommandActions> commandActions_;

  // MARK: Lenses

  // The lens presenter with the views' wiring, the readouts and the terminal tab.
  std::unique_ptr<WindowLenses> lenses_;

  // MARK: Chrome

  // The header status, the view toggles and the update banner, made on first use.
  WindowChrome& chrome() const;
  mutable std::unique_ptr<WindowChrome> chrome_;

  // MARK: Structure

  class TextLensWindowHost;
  void bindTextLens();
  bool isTextLens() const { return viewMode() == DocumentViewMode::text; }

  struct StructureState {
    // Outlives the binding, which holds it.
    std::shared_ptr<TextLensWindowHost> host;
    std::shared_ptr<TextLensBinding> binding;
  };
  StructureState structure_;

  // MARK: Formatting

  // The formatting, filter, schema and export flows with the window as they see it, made on first use.
  WindowToolsHost& tools() const;
  mutable std::shared_ptr<WindowToolsHost> tools_;

  // MARK: Printing

  // The print panel and flow, made on first use.
  WindowPrintHost& printing();
  std::shared_ptr<WindowPrintHost> print_;

  // MARK: Saving

  void writeDocument(const std::filesystem::path& url, bool retitle, SaveCompletion completion);
  void savePatchingInPlace(const std::shared_ptr<ContentProvider>& storage, SaveCompletion completion);
  void showDocumentIdentity(const std::filesystem::path& url) { saving_->showDocumentIdentity(url); }
  std::string savedFileSizeText() const { return saving_->savedFileSizeText(); }

  // The saving area moves the window to a file saved under a new name (title, disk status, recents)
  // and reaches its remote host.
  friend class WindowSaving;
  std::unique_ptr<WindowSaving> saving_;
  bool isDocumentClosed_ = false;
  // The window as its remote document's flow sees it, with the flow; made on first use. It
  // installs the remote document.
  friend class WindowRemoteHost;
  WindowRemoteHost& remoteDocument();
  std::shared_ptr<WindowRemoteHost> remoteHost_;
  // The window as the assistant sees it, with its context flow; made on first use.
  WindowAssistantHost& assistant() const;
  mutable std::shared_ptr<WindowAssistantHost> assistant_;

  // MARK: Lifetime (last, so dropped first)

  std::vector<NotificationCenter::Token> observers_;
  // Answers from the pool that arrive after the window is gone are dropped.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
