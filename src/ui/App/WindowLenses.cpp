#include "ui/App/WindowLenses.h"

#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <algorithm>

#include "App/GoToPrompts.h"
#include "App/TerminalLoader.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Settings/AppSettings.h"
#include "UI/Theme.h"
#include "platform/WindowPrompter.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowGroup.h"
#include "ui/App/WindowSaving.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/EncodedLensMode.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Lenses/TextLensMode.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/EncodedTextView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Ribbon/RibbonController.h"

namespace quarn {

namespace {

constexpr char kCaptureTerminalOutput[] = "Capture Terminal Output";

std::shared_ptr<AppSettings> settingsOrOwn(std::shared_ptr<AppSettings> settings) {
  if (settings) return settings;
  return std::make_shared<AppSettings>(JSONFileDefaultsStore::memoryOnly("a window on its own"));
}

// The window as its ribbon sees it: its document, lenses, registry and the scoped target of
// commands.
class LensRibbonHost final : public RibbonHost {
 public:
  LensRibbonHost(WindowContext& context, WindowLenses& lenses, WindowChrome& chrome, WindowSaving& saving,
                 WindowCommandContext& commands)
      : context_(context), lenses_(lenses), chrome_(chrome), saving_(saving), commands_(commands) {}

  bool ribbonEnabled() const override { return chrome_.viewPreferences.ribbonEnabled(); }
  std::shared_ptr<const CommandRegistry> commandRegistry() const override {
    return commands_.presenter().registry.lock();
  }

  bool hasDocument() const override { return context_.session().documentBuffer != nullptr; }
  RibbonDocumentIdentity documentIdentity() const override {
    const std::optional<std::filesystem::path>& url = context_.session().fileURL;
    return {context_.session().documentBuffer, url ? std::optional(url->string()) : std::nullopt};
  }
  bool isDirty() const override { return saving_.isDirty(); }
  bool hasSelection() const override {
    std::shared_ptr<EditController> controller = context_.editorView().editController();
    return controller && !controller->carets().primary.isCaret();
  }
  bool canFold() const override { return context_.textBinding().canFold(); }
  // From the outline kept since the structure last changed: caret moves and edits flatten nothing.
  bool hasOutline() const override { return !context_.textBinding().symbolOutline().empty(); }
  RibbonDocType docType() const override {
    if (viewMode() == DocumentViewMode::bytes) return RibbonDocType::binary;
    return context_.textBinding().docTypeForOutline();
  }

  DocumentViewMode viewMode() const override { return lenses_.presenter->viewMode; }
  std::vector<RibbonLens> availableLenses() override { return lenses_.presenter->availableRibbonLenses(); }
  std::vector<QWidget*> lensControls(DocumentViewMode mode) override {
    LensMode* lens = lenses_.presenter->registry().lens(mode);
    return lens ? lens->ribbonItems() : std::vector<QWidget*>{};
  }
  void setViewMode(DocumentViewMode mode) override { lenses_.setViewMode(mode); }

  void withCommandsScopedToWindow(const std::function<void()>& build) override {
    context_.group().withCommandsScopedToWindow(build);
  }

 private:
  WindowContext& context_;
  WindowLenses& lenses_;
  WindowChrome& chrome_;
  WindowSaving& saving_;
  WindowCommandContext& commands_;
};

}  // namespace

WindowLenses::WindowLenses(WindowContext& context, WindowLayout& layout, WindowChrome& chrome, WindowSaving& saving,
                           WindowCommandContext& commands, const WindowServices& services)
    : presenter(std::make_unique<LensPresenter>(
          context.editorView(), settingsOrOwn(services.settings),
          services.terminalLoader ? *services.terminalLoader : TerminalLoader::shared())),
      context_(context),
      layout_(layout),
      chrome_(chrome),
      services_(services) {
  // The lenses live as long as the window: its pointer guards only calls that come late.
  QPointer<QWidget> owner(&context_.widget());
  presenter->document = [this, owner]() -> std::optional<LensDocument> {
    if (!owner || !context_.session().documentBuffer) return std::nullopt;
    const DocumentSession& session = context_.session();
    return LensDocument{session.documentBuffer, session.fileURL, context_.editorView().editController(),
                        session.encoding, session.bomLength};
  };

  // Every lens view lies over the editor in the centre; only the shown one takes the space.
  QWidget& centre = *layout_.centerContainer();
  for (QWidget* view : presenter->registry().allViews()) {
    if (!view || view == &context_.editorView()) continue;
    view->setParent(&centre);
    centre.layout()->addWidget(view);
  }
  presenter->hideAllViewsExceptText();
  layout_.installRibbon(std::make_unique<LensRibbonHost>(context_, *this, chrome_, saving, commands));
  connectViews();
  presenter->textLens().bind(context_.session(), *this);
  // The shared view toggles, the theme and the dock change what the text lens and the ribbon show;
  // a toggle made in any window is applied in every one.
  NotificationCenter& center = NotificationCenter::defaultCenter();
  auto observe = [this, &center](std::string_view name, std::function<void()> then) {
    observers_.push_back(center.addObserver(std::string(name), [then](const Notification&) { then(); }));
  };
  observe(kViewPreferencesChangedNotification, [this] {
    context_.textBinding().applyViewPreferences();
    layout_.refreshRibbon();
  });
  observe(kThemeChangedNotification, [this] {
    context_.textBinding().outlineSettingsDidChange();
    layout_.refreshRibbon();
  });
  observe(kDockVisibilityChangedNotification, [this] { layout_.refreshRibbon(); });
}

std::shared_ptr<AppSettings> WindowLenses::settings() const {
  if (services_.settings) return services_.settings;
  const std::shared_ptr<DefaultsStore>& defaults = services_.defaults;
  return std::make_shared<AppSettings>(defaults ? defaults : JSONFileDefaultsStore::memoryOnly("no settings"));
}

void WindowLenses::connectViews() {
  // The lenses live as long as the window: its pointer guards only calls that come late.
  QPointer<QWidget> window(&context_.widget());
  EditorView& editor = context_.editorView();
  // The caret's position, a ribbon rebuilt only when the selection comes or goes, and the
  // inspector's selection.
  std::function<void()> caretMoved = std::move(editor.onCaretMoved);
  editor.onCaretMoved = [this, window, caretMoved] {
    if (caretMoved) caretMoved();
    if (!window) return;
    applyStatusReadout();
    layout_.ribbon().caretMoved();
    context_.group().refreshPanel(DockPanel::inspector);
  };
  // Only the shown lens speaks: a hidden row list lays itself out again on a font change and would
  // put its top row over the text lens's caret position.
  auto rowReadout = [this, window](DocumentViewMode mode) {
    return [this, window, mode](int64_t row) {
      if (!window || presenter->viewMode != mode) return;
      StatusBarView& status = context_.statusBar();
      status.setPositionText("Row " + status.formatted(row + 1));
    };
  };
  presenter->tableLens().tableView()->lens()->onTopRowChanged = rowReadout(DocumentViewMode::table);
  presenter->logLens().logView()->lens().onTopRowChanged = rowReadout(DocumentViewMode::log);
  // End pressed before the last line is known: the status says where the view is going.
  auto goingToEnd = [this, window](bool going) {
    if (window) context_.statusBar().setGoingToEnd(going);
  };
  editor.onGoingToEndChanged = goingToEnd;
  presenter->tableLens().tableView()->lens()->onGoingToEndChanged = goingToEnd;
  presenter->logLens().logView()->lens().onGoingToEndChanged = goingToEnd;
  // Typing before the index lets the document take edits (a remote file may take many minutes):
  // the status says why nothing happens.
  editor.onEditWaitsForIndex = [this, window] {
    if (window) context_.statusBar().setEditingWaitsForIndex();
  };
  // A readout of a lens that is not shown is dropped.
  presenter->tableLens().tableView()->onFilterReadout = [this, window](std::optional<FilterReadout> readout) {
    if (window && presenter->viewMode == DocumentViewMode::table) context_.statusBar().setFilterMatches(readout);
  };
  presenter->logLens().logView()->onFilterReadout = [this, window](const std::optional<FilterReadout>& readout) {
    if (window && presenter->viewMode == DocumentViewMode::log) context_.statusBar().setFilterMatches(readout);
  };
  // A document in UTF-16 or UTF-32 has the lines of its decoded text: the rows the lens found, but
  // for the empty one after a final line feed, and while the pass runs, those already ended.
  presenter->encodedLens().encodedView()->onRowsCounted = [this, window](int64_t rows, bool done) {
    if (!window || !context_.session().encoding.isUTF16OrUTF32()) return;
    const std::shared_ptr<EncodedRowTextSource>& source = presenter->encodedLens().source().rows;
    const bool lastRowEnded = !done || (source && rows > 0 && source->byteRange(rows - 1).isEmpty());
    context_.statusBar().setLineCount(std::max<int64_t>(lastRowEnded ? rows - 1 : rows, 0), done);
  };
  presenter->byteLens().byteView()->onCaretByteChanged = [this, window](int64_t) {
    if (window) applyStatusReadout();
  };
  // The ribbon's Follow shows the state however it was changed: its check box, a command, a reload.
  presenter->logLens().onFollowingChanged = [this, window] {
    if (window && presenter->viewMode == DocumentViewMode::log) layout_.ribbon().refresh();
  };
  presenter->tableLens().onQueryRequested = [this, window] {
    if (window) context_.group().togglePanel(DockPanel::sql);
  };
  presenter->terminalLens().workingDirectory = [this, window]() -> std::optional<std::filesystem::path> {
    if (!window) return std::nullopt;
    if (context_.session().fileURL) return context_.session().fileURL->parent_path();
    return context_.group().workingDirectory();
  };
}

void WindowLenses::documentWillInstall() {
  presenter->tableLens().cancelIndex();
  presenter->invalidateSample();
  presenter->textLens().binding().resetOutlineMode();
}

void WindowLenses::documentEdited(const DocumentEdit&) {
  applyStatusReadout();
  presenter->textLens().binding().scheduleOutlineStructureRefresh();
}

void WindowLenses::saveStateDidChange() { context_.editorView().input().resume(); }

void WindowLenses::documentWillBeRecounted() { presenter->textLens().keepPlaceWhileRecounted(); }

void WindowLenses::documentRebased() {
  switch (presenter->viewMode) {
    case DocumentViewMode::log:
    case DocumentViewMode::table:
    case DocumentViewMode::encoded: break;
    // The text and byte lenses read the document itself; the others read nothing after they drew.
    default: return;
  }
  std::shared_ptr<PieceTableBuffer> document = context_.session().documentBuffer;
  if (!document) return;
  const std::optional<int64_t> reading = presenter->readingOffset();
  // The new snapshot counts its rows anew: a lens that waits for the row read shows what it shows
  // now until then, as a switch of lens does.
  LensMode* shown = presenter->activeLens();
  QPixmap shownNow;
  if (reading && shown && shown->mayWaitForReadingOffset() && shown->view()->isVisible()) {
    shownNow = shown->view()->grab();
  }
  // Activated again for the document as it stands now; the keyboard stays where it is.
  presenter->activateCurrent(nullptr, context_.statusBar());
  if (!reading) return;
  presenter->showReadingOffset(std::clamp<int64_t>(*reading, 0, document->byteCount()), *document);
  if (shown && !shownNow.isNull()) shown->showUntilPlaced(shownNow);
}

void WindowLenses::applyStatusReadout() {
  StatusBarView& status = context_.statusBar();
  presenter->applyStatusReadout(status);
  status.setByteOffset(context_.session().documentBuffer ? presenter->caretByteOffset() : std::nullopt);
  status.setFilterMatches(activeFilterReadout());
}

void WindowLenses::apply() {
  context_.listeners().tell(&WindowDocumentListener::lensWillChange);
  for (QWidget* view : presenter->registry().allViews()) {
    if (view) view->setVisible(false);
  }
  layout_.ribbon().hide();
  if (context_.session().documentBuffer) {
    // The lenses take the keyboard in the top-level window, which is the tab group's when embedded.
    presenter->activateCurrent(context_.widget().window(), context_.statusBar());
  } else {
    // Nothing to show: the empty editor stays.
    presenter->hideAllViewsExceptText();
    context_.editorView().setVisible(true);
  }
  context_.listeners().tell(&WindowDocumentListener::lensDidChange);
  // The header's encoding and breadcrumb and the ribbon follow the lens.
  chrome_.refreshHeaderStatus();
  applyStatusReadout();
  context_.group().refreshPanel(DockPanel::sql);
}

void WindowLenses::setViewMode(DocumentViewMode mode) {
  context_.editorView().input().afterWaiting([this, window = QPointer<QWidget>(&context_.widget()), mode] {
    if (window) switchViewMode(mode);
  });
}

void WindowLenses::switchViewMode(DocumentViewMode mode) {
  std::shared_ptr<PieceTableBuffer> document = context_.session().documentBuffer;
  if (mode == presenter->viewMode || !document) return;
  PieceTableBuffer& buffer = *document;
  const DocumentViewMode current = presenter->viewMode;
  if (mode == DocumentViewMode::text && current == DocumentViewMode::terminal) {
    // The transcript becomes the document; without text the document stays as it is.
    std::optional<std::string> transcript = presenter->terminalLens().terminalText();
    if (transcript) {
      if (std::shared_ptr<EditController> controller = context_.editorView().editController()) {
        controller->replaceBytes({0, buffer.byteCount()}, Bytes(transcript->begin(), transcript->end()),
                                 kCaptureTerminalOutput);
      }
    }
  }
  // The reading position goes along as a byte of the document: the line or row at the top of the
  // lens shown now is at the top of the next. A lens without one (the terminal, the reading view)
  // leaves the next where it was.
  const std::optional<int64_t> reading = presenter->readingOffset();
  // A lens that may wait for the row read shows the lens shown now, as it is, until it can show
  // that row: its first frame is the row read, not the rows its index has counted so far.
  LensMode* next = presenter->registry().lens(mode);
  LensMode* shown = presenter->registry().lens(current);
  QPixmap shownNow;
  if (reading && next && next->mayWaitForReadingOffset() && shown && shown->view()->isVisible()) {
    shownNow = shown->view()->grab();
  }
  presenter->viewMode = mode;
  apply();
  if (!reading) return;
  presenter->showReadingOffset(std::clamp<int64_t>(*reading, 0, buffer.byteCount()), buffer);
  if (next && !shownNow.isNull()) next->showUntilPlaced(shownNow);
  // A lens that waits for the row read has no row of the reader's to tell yet.
  applyStatusReadout();
}

void WindowLenses::showLens(DocumentViewMode mode) {
  if (mode == presenter->viewMode || !context_.session().documentBuffer || !presenter->canSwitch(mode)) return;
  presenter->viewMode = mode;
  apply();
}

void WindowLenses::logFilter(const std::optional<std::string>& text) {
  LogLensMode& log = presenter->logLens();
  log.filterField()->setText(QString::fromStdString(text.value_or("")));
  log.logView()->applyFilter(text);
}

void WindowLenses::tableFilter(const std::optional<std::string>& text) {
  TableLensMode& table = presenter->tableLens();
  table.filterField()->setText(QString::fromStdString(text.value_or("")));
  table.tableView()->applyFilter(text);
}

std::optional<FilterReadout> WindowLenses::activeFilterReadout() const {
  switch (presenter->viewMode) {
    case DocumentViewMode::table: return presenter->tableLens().tableView()->filterReadout();
    case DocumentViewMode::log: return presenter->logLens().logView()->filterReadout();
    default: return std::nullopt;
  }
}

void WindowLenses::setByteUnit(ByteUnit unit) {
  // The lens keeps the unit in its view, its settings and its pop-up.
  presenter->byteLens().setUnit(unit);
}

// MARK: Lens commands

bool WindowLenses::canSwitch(DocumentViewMode mode) const { return presenter->canSwitch(mode); }
bool WindowLenses::isFollowingLog() const { return presenter->logLens().logView()->following; }
void WindowLenses::setFollowingLog(bool following) { presenter->logLens().setFollowing(following); }
void WindowLenses::clearLogFilter() { logFilter(std::nullopt); }
std::optional<ByteRadix> WindowLenses::byteRadix() const { return presenter->byteLens().radix(); }
void WindowLenses::setByteRadix(ByteRadix radix) { presenter->byteLens().setRadix(radix); }
bool WindowLenses::isByteInsertMode() const { return presenter->byteLens().byteView()->insertMode; }
void WindowLenses::toggleByteInsertMode() { presenter->byteLens().toggleInsertMode(); }
std::optional<ByteUnit> WindowLenses::byteUnit() const { return presenter->byteLens().unit(); }
std::optional<ByteEndianness> WindowLenses::byteEndianness() const { return presenter->byteLens().endianness(); }
void WindowLenses::setByteEndianness(ByteEndianness endianness) { presenter->byteLens().setEndianness(endianness); }

void WindowLenses::promptLogFilter() { promptFilter(GoToPrompts::logFilterPrompt(), &WindowLenses::logFilter); }

void WindowLenses::promptTableFilter() { promptFilter(GoToPrompts::tableFilterPrompt(), &WindowLenses::tableFilter); }

void WindowLenses::promptFilter(const TextPromptRequest& prompt, FilterSetter apply) {
  // The answer comes later: it reaches the lenses only while the window that owns them lives.
  std::weak_ptr<WindowLenses> lenses = weak_from_this();
  context_.prompter().presentTextPrompt(prompt, [lenses, apply](std::optional<std::string> text) {
    auto self = lenses.lock();
    if (!self || !text) return;
    (self.get()->*apply)(text->empty() ? std::nullopt : std::optional(*text));
  });
}

}  // namespace quarn
