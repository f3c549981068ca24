#pragma once
// The controller of one document window: its document session, the view that shows the document,
// the open paths and the window's performance metrics. Opening installs a document in the
// session's order (provider, buffer, cancel the old index, open, the window's own set-up, the lens
// decision); a local file that opened is added to the program's recent files and the desktop's.
// Its members are grouped by area, as the MainWindowController<Area>.cpp files are. Main thread.
#include <QMainWindow>
#include <QPointer>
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
#include "Remote/RemoteDocumentContext.h"
#include "Rendering/ByteGridTypes.h"
#include "Settings/ViewPreferences.h"
#include "Update/UpdateFeed.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowPrompter.h"
#include "ui/App/WindowCommandActions.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowEncodings.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowServices.h"

class QSplitter;

namespace quarn {

class AIEditHost;
class AgentToolWindow;
class BannerView;
class CommandRegistry;
class DocumentController;
class EditController;
class EditorView;
class FilterFlow;
class FindBarController;
class FormattingFlow;
class GoToLineFlow;
class HeaderBarView;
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

  // The notification handlers ("quarn.themeChanged", "quarn.viewPreferencesChanged",
  // "quarn.dockVisibilityChanged", "quarn.updateAvailable").
  void settingsDidChange();
  void viewPreferencesDidChange();
  void dockVisibilityDidChange();
  void updateAvailable(const Notification& notification);
  // The areas told of the document and lens by the areas that change them.
  WindowListeners& listeners() { return listeners_; }

  // MARK: Layout

  // The rows around the editor, the ribbon, the dock's split views and the window's frame.
  WindowLayout& layout() const { return *layout_; }
  HeaderBarView* headerBar() const { return layout_->headerBar(); }
  BannerView* banner() const { return layout_->banner(); }
  FindBarController* findBar() const { return layout_->findBar(); }
  StatusBarView* statusBar() const { return layout_->statusBar(); }
  QSplitter* dockLayout() const { return layout_->dockLayout(); }
  int bannerHeight() const { return layout_->bannerHeight(); }
  int findBarHeight() const { return layout_->findBarHeight(); }
  void showBanner(const std::string& message, std::optional<BannerButton> primary,
                  std::optional<BannerButton> secondary);
  void hideBanner() { layout_->hideBanner(); }

  // Filled by the flows that own them; until then they do nothing.
  void refreshHeaderState();
  void updateBreadcrumb();
  void refreshRibbon() { layout_->refreshRibbon(); }
  void scheduleAssistantContextRefresh();
  void applyViewPreferences();
  void applyViewMode();
  // After every edit of the document: edited mark, header, journal, find bar.
  void contentEdited();

  // MARK: Commands

  // The command context, with the families of command operations forwarded to the window's areas.
  WindowCommandActions& commandActions() const { return *commandActions_; }
  void installCommandContext(std::shared_ptr<const CommandRegistry> registry, std::shared_ptr<const Keymap> keymap);
  bool hasDocument() const override;
  DocumentViewMode viewMode() const override;
  bool hasNonEmptySelection() const override;
  std::optional<std::filesystem::path> fileURL() const override { return session.fileURL; }
  FileCommandActions* fileActions() override { return commandActions_.get(); }
  FindCommandActions* findActions() override { return commandActions_.get(); }
  NavigationCommandActions* navigationActions() override { return commandActions_.get(); }
  CodeCommandActions* codeActions() override { return commandActions_.get(); }
  LensCommandActions* lensActions() override { return commandActions_.get(); }
  ViewCommandActions* viewActions() override { return commandActions_.get(); }
  HeaderMenuContext headerMenuContext() const override;
  void reopen(DetectedEncoding encoding) override { encodings_.reopen(encoding); }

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

  WindowCommandPresenter& commands() const { return commandActions_->presenter(); }
  bool canQuickOpen() const { return commandActions_->canQuickOpen(); }
  void presentQuickOpen() { commandActions_->presentQuickOpen(); }
  void presentGoToSymbol() { commandActions_->presentGoToSymbol(); }
  bool hasActiveFindQuery() const { return commandActions_->hasActiveFindQuery(); }
  void findNext() { commandActions_->findNext(); }
  void findPrevious() { commandActions_->findPrevious(); }
  bool closingViaCommand() const { return commandActions_->closingViaCommand(); }
  void performWindowClose() { commandActions_->performWindowClose(); }
  void openDocumentPanel() { commandActions_->openDocumentPanel(); }
  void toggleWrap() { commandActions_->toggleWrap(); }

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
  void promptReopenWithEncoding() { encodings_.promptReopenWithEncoding(); }
  bool canConvertToUTF8() const { return encodings_.canConvertToUTF8(); }
  void convertToUTF8(const WindowEncodings::WholeReadConfirmation& confirm = {}) { encodings_.convertToUTF8(confirm); }
  void markDocumentDirtyWhenEditable() { encodings_.markDocumentDirtyWhenEditable(); }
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
  WindowListeners listeners_;
  void restoreFrame() { layout_->restoreFrame(); }
  void keepFrame() { layout_->keepFrame(); }

  // MARK: Layout

  void makeContentView() { layout_->makeContentView(windowPrompter_); }
  std::unique_ptr<WindowLayout> layout_ = std::make_unique<WindowLayout>(*this, services_);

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

  std::unique_ptr<WindowCommandActions> commandActions_ = std::make_unique<WindowCommandActions>(*this);

  // MARK: Lenses

  // The lens presenter with the views' wiring, the readouts and the terminal tab.
  std::unique_ptr<WindowLenses> lenses_;

  // MARK: Encodings

  WindowEncodings encodings_{*this};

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
