/*
 * Brings the window's header, ribbon, breadcrumb and banner up to date from the session, the
 * editor and the facts about the document. Nothing is pushed piece by piece: each refresh reads
 * the current state, lets HeaderState derive what to show and hands that to the views.
 * refreshHeaderStatus() is the widest refresh and includes the narrower ones. View switches go to
 * the preferences or the text binding, and callbacks that may run later test a guarded pointer
 * first.
 */
#include "ui/App/WindowChrome.h"

#include <QPointer>
#include <QWidget>

#include "App/HeaderState.h"
#include "Editing/EditController.h"
#include "Language/HighlightProvider.h"
#include "UI/Theme.h"
#include "platform/NotificationCenter.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/App/WindowGroup.h"
#include "ui/Ribbon/RibbonController.h"
#include "ui/Chrome/UpdateBanner.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

// Gives back the caller's store, or makes one in memory and keeps it in `own` as well. It runs
// while viewPreferences is being initialized, so the member passed as `own` has to be constructed
// before that one; otherwise its own initialization would follow and undo the assignment.
std::shared_ptr<DefaultsStore> storeOrOwn(const std::shared_ptr<DefaultsStore>& defaults,
                                          std::shared_ptr<DefaultsStore>& own) {
  if (defaults) return defaults;
  return own = JSONFileDefaultsStore::memoryOnly("This window keeps no settings.");
}

}  // namespace

WindowChrome::WindowChrome(WindowContext& context, WindowLayout& layout, std::shared_ptr<DefaultsStore> defaults,
                           std::shared_ptr<MinimapPreferences> minimap)
    : viewPreferences(storeOrOwn(defaults, ownDefaults), NotificationCenter::defaultCenter(), std::move(minimap)),
      context_(context),
      layout_(layout) {
  // The download goes through the client's approved path only; without one nothing is fetched.
  updateAvailable_ = NotificationCenter::defaultCenter().addObserver(
      std::string(kUpdateAvailableNotification), [this](const Notification& note) {
        // The banner's action can be chosen long after this notification, when the window may be
        // gone. The guarded pointer is therefore tested before any member is read.
        QPointer<QWidget> window(&context_.widget());
        UpdateBanner::offer(*layout_.banner(), note, context_.group().isActiveInGroup(),
                            [this, window](const UpdateFeed& offered) {
                              if (window && updateDownloader) updateDownloader(offered);
                            });
      });
}

void WindowChrome::refreshConnection() {
  // Derived from the remote alone, so a connection change can be shown without going through the
  // rest of the header.
  const HeaderState::Connection connection = HeaderState::connection(context_.remote());
  context_.headerBar().setConnection(connection.host, connection.lost ? HeaderBarView::ConnectionStatus::lost
                                                                      : HeaderBarView::ConnectionStatus::connected);
}

void WindowChrome::refreshHeader() {
  HeaderBarView& header = context_.headerBar();
  const DocumentSession& session = context_.session();
  refreshConnection();
  header.setEncodingSuffix(HeaderState::encodingSuffix(session.encoding));
  // Without a document or its facts, the save state and the disk change keep what they last
  // showed; the connection, the encoding and the inspector are still refreshed.
  if (session.documentBuffer && facts_) {
    const HeaderState::Outcome outcome = HeaderState::derive(facts_->headerInputs());
    const bool saving = facts_->isSaveInProgress();
    // A running save overrides the derived state and takes its action away: a state that could be
    // clicked shows as saving and cannot be clicked until a refresh after the save has ended.
    header.setState(saving ? SaveState::saving : outcome.state, !saving && outcome.stateActionable);
    header.setDiskChange(outcome.disk, outcome.diskActionable);
    layout_.ribbon().refreshIfDirtyChanged();
  }
  context_.group().refreshPanel(DockPanel::inspector);
}

void WindowChrome::refreshHeaderStatus() {
  // The header comes first, and the parts that depend on the lens and the structure follow.
  refreshHeader();
  updateBreadcrumb();
  context_.textBinding().updateSticky();
  context_.textBinding().updateFoldableRegions();
  // Another lens shows no outline: the Navigator empties, or follows the text lens back.
  context_.group().structureChanged();
  layout_.refreshRibbon();
}

void WindowChrome::updateBreadcrumb() {
  std::shared_ptr<StructureProvider> structure = context_.textBinding().currentStructureProvider();
  std::shared_ptr<EditController> controller = context_.editorView().editController();
  // Without a controller the breadcrumb is worked out for the start of the document.
  const int64_t caret = controller ? controller->carets().primary.head : 0;
  std::vector<BreadcrumbSegment> segments = HeaderState::breadcrumb(context_.viewMode(), structure.get(), caret);
  HeaderBarView& header = context_.headerBar();
  // An empty list clears the old segments, and the handler that does nothing replaces the one that
  // would still jump to their offsets.
  if (segments.empty()) return header.setBreadcrumb({}, [](int64_t) {});
  // The chrome lives as long as the window.
  QPointer<QWidget> window(&context_.widget());
  // The handler looks up the editor when a segment is clicked. The window test must come first,
  // since context_ belongs to a chrome that may be gone by then.
  header.setBreadcrumb(segments, [this, window](int64_t offset) {
    if (!window) return;
    EditorView& editor = context_.editorView();
    editor.setFocus();
    // In its turn after what the user did before the click, at the segment's place then.
    editor.input().atPlace(offset, [editor = QPointer<EditorView>(&editor)](int64_t at) {
      // This step may run after the click has returned, so the editor is guarded separately and
      // its controller fetched only now.
      std::shared_ptr<EditController> controller = editor ? editor->editController() : nullptr;
      // Equal ends make an empty selection: a segment whose place is now 120 puts the caret at 120
      // and selects nothing.
      if (controller) controller->select({at, at});
    });
  });
}

// The shared toggles: each write tells every window, which applies it.
void WindowChrome::toggleWrap() { viewPreferences.toggleWrap(); }
// Read from the shared preferences each time, so a switch flipped in another window shows here
// without a copy to keep in step.
bool WindowChrome::valueDecorationsEnabled() const { return viewPreferences.valueDecorationsEnabled(); }
void WindowChrome::toggleValueDecorations() { viewPreferences.toggleValueDecorations(); }
bool WindowChrome::rainbowEnabled() const { return viewPreferences.rainbowEnabled(); }
void WindowChrome::toggleRainbow() { viewPreferences.toggleRainbow(); }
bool WindowChrome::stickyScrollEnabled() const { return viewPreferences.stickyScrollEnabled(); }
void WindowChrome::toggleStickyScroll() { viewPreferences.toggleStickyScroll(); }
bool WindowChrome::isMinimapEnabled() const { return viewPreferences.minimapEnabled(); }
void WindowChrome::toggleMinimap() { viewPreferences.toggleMinimap(); }
bool WindowChrome::ribbonEnabled() const { return viewPreferences.ribbonEnabled(); }
void WindowChrome::toggleRibbon() { viewPreferences.toggleRibbon(); }
bool WindowChrome::changeBarsEnabled() const { return viewPreferences.changeBarsEnabled(); }
void WindowChrome::toggleChangeBars() { viewPreferences.toggleChangeBars(); }

// Outline mode is this window's own, and the changes are its document's.
bool WindowChrome::allowsOutlineMode() const { return context_.textBinding().allowsOutlineMode(); }
// Asked of the text binding whatever lens is shown; the chrome keeps no outline state.
bool WindowChrome::isOutlineModeOn() const { return context_.textBinding().isOutlineModeOn(); }
void WindowChrome::toggleOutlineMode() { context_.textBinding().toggleOutlineMode(); }
bool WindowChrome::hasChangesAgainstSavedFile() const { return context_.textBinding().hasChangesAgainstSavedFile(); }
// The binding opens the changes, as it is also the one that knows whether there are any.
void WindowChrome::showChangesWindow() { context_.textBinding().showChangesWindow(); }

}  // namespace quarn
