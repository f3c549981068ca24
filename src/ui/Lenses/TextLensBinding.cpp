/*
 * Joins one editor view to its document session and its window's host: highlighting, decorations,
 * change bars, sticky lines, folding, highlight rules and outline mode are installed and kept in
 * step here. When the highlight provider reports a change, the canvas repaints and then the sticky
 * lines, folds, breadcrumb and host follow in that order. Closures that may run later hold a weak
 * handle to the binding, or a guarded view or buffer, and look it up again when they run.
 * Structure comes from the outline mode while that is on and has a provider, else from the
 * highlighter.
 */
#include "ui/Lenses/TextLensBinding.h"

#include <QPointer>
#include <algorithm>

#include "App/DocumentSession.h"
#include "App/QuarnResources.h"
#include "Decorations/CompositeDecorationProvider.h"
#include "Decorations/RuleModel.h"
#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Edits/PieceTableSelfDiff.h"
#include "Encoding/UTF8Decoding.h"
#include "Model/PieceTableBuffer.h"
#include "Outline/OutlineModeStructureProvider.h"
#include "Settings/AppSettings.h"
#include "Settings/ViewPreferences.h"
#include "platform/WindowPrompter.h"
#include "ui/Commands/EditorContextMenu.h"
#include "ui/Decorations/HighlightRuleEditor.h"
#include "ui/Edits/SelfDiffReviewView.h"
#include "ui/Edits/SelfDiffWindowController.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/MinimapView.h"

namespace quarn {

// The binding as its outline mode sees it; held weakly by the mode.
class TextLensBinding::OutlineHost final : public OutlineModeHost {
 public:
  explicit OutlineHost(Handle binding) : binding_(std::move(binding)) {}

  void setOutlineModeEnabled(bool enabled) override {
    if (TextLensBinding* binding = live(binding_)) binding->setOutlineModeEnabled(enabled);
  }
  void applyOutlineModeStyle(const OutlineModeStyle& style) override {
    if (TextLensBinding* binding = live(binding_)) binding->applyOutlineModeStyle(style);
  }
  void outlineStructureDidChange() override {
    if (TextLensBinding* binding = live(binding_)) binding->outlineStructureDidChange();
  }
  void refreshRibbon() override {
    if (TextLensBinding* binding = live(binding_)) binding->host_.refreshRibbon();
  }

 private:
  // Weak, so once the binding is gone the calls above do nothing.
  Handle binding_;
};

TextLensBinding::TextLensBinding(EditorView& editor, DocumentSession& session, TextLensHost& host)
    : editor_(editor), session_(session), host_(host) {
  // Answers for whatever top line the editor asks about, not just the current one, and gives 0
  // when the binding is gone or sticky lines are not shown.
  editor_.pinnedRows = [handle = Handle(self_)](int64_t topLine) -> int64_t {
    TextLensBinding* binding = live(handle);
    return binding && binding->showsStickyLines() ? binding->stickyRowCount(topLine) : 0;
  };
}

TextLensBinding::~TextLensBinding() = default;

// The handle watches a shared cell that holds the binding's address, and locking fails once that
// cell is released. The pointer returned is good only until a call that may close the window;
// after such a call the handle has to be asked again.
TextLensBinding* TextLensBinding::live(const Handle& handle) {
  std::shared_ptr<TextLensBinding*> binding = handle.lock();
  return binding ? *binding : nullptr;
}

TreeSitterHighlighter::Services TextLensBinding::defaultHighlighterServices() {
  return {
      [](std::string_view resource, std::string_view extension) { return QuarnResources::url(resource, extension); },
      &MainQueue::asyncAfter};
}

// The shared model is fetched on first need, so a model assigned to highlightRules before then is
// used in its place.
std::shared_ptr<RuleModel> TextLensBinding::highlightRuleModel() {
  if (!highlightRules) highlightRules = RuleModel::shared();
  return highlightRules;
}

// MARK: The editor's settings

void TextLensBinding::configureEditor(std::shared_ptr<const EditingPreferences> editing,
                                      std::weak_ptr<WindowPrompter> prompter) {
  // A null argument leaves the editor's present editing preferences in place, whereas the prompter
  // is replaced on every call.
  if (editing) editor_.editingPreferences = std::move(editing);
  editor_.windowPrompter = std::move(prompter);
  editor_.viewPreferences = host_.viewPreferences().minimapSwitch();
}

void TextLensBinding::installCommands(std::shared_ptr<const CommandRegistry> registry,
                                      std::shared_ptr<const Keymap> keymap) {
  // Taken before registry is moved into the editor below, which leaves the parameter empty.
  std::weak_ptr<const CommandRegistry> weakRegistry = registry;
  editor_.commandRegistry = std::move(registry);
  editor_.commandKeymap = std::move(keymap);
  editor_.makeContextMenu = [weakRegistry](EditorView& view) {
    QPointer<EditorView> target(&view);
    // Pairs the member function an item runs with the test that enables it. Both check the guarded
    // view first, since it may be gone by the time the item is used.
    auto editing = [target](void (EditorView::*perform)(), EditorView::MenuAction action) {
      return EditorContextMenu::EditingAction{
          [target, perform] {
            if (target) (target->*perform)();
          },
          [target, action] { return target && target->menuItemState(action).enabled; }};
    };
    return EditorContextMenu::make(weakRegistry,
                                   {editing(&EditorView::cut, EditorView::MenuAction::cut),
                                    editing(&EditorView::copy, EditorView::MenuAction::copy),
                                    editing(&EditorView::paste, EditorView::MenuAction::paste)},
                                   &view);
  };
}

// MARK: Highlighting and decorations

void TextLensBinding::installHighlightProvider(const std::optional<std::filesystem::path>& url) {
  std::shared_ptr<PieceTableBuffer> buffer = session_.documentBuffer;
  // Without a buffer the canvas keeps the provider it has.
  if (!buffer) return;
  std::shared_ptr<HighlightProvider> provider = WindowStructure::highlightProvider(url, buffer, highlighterServices);
  // Sticky lines and folds are renewed before the breadcrumb and the host are told, and the handle
  // is looked up again between steps because the binding may not survive the one before.
  provider->didInvalidate = [handle = Handle(self_)] {
    // Each step may close the window.
    TextLensBinding* binding = live(handle);
    if (!binding) return;
    binding->editor_.canvas().update();
    if (!(binding = live(handle))) return;
    binding->updateSticky();
    if (!(binding = live(handle))) return;
    binding->updateFoldableRegions();
    if (!(binding = live(handle))) return;
    // The breadcrumb was read from the structure the caret last moved in, which an edit no parse
    // had described yet (Replace All) left behind.
    binding->host_.refreshBreadcrumb();
    if ((binding = live(handle))) binding->host_.structureDidChange();
  };
  CanvasTextView& canvas = editor_.canvas();
  canvas.highlightProvider = std::move(provider);
  canvas.update();
  // Comes after the new provider is on the canvas, because the decorations take their highlighter
  // from there.
  installDecorationProvider();
}

// Builds the whole set of decorations afresh from the file, the preferences, the rules and the
// highlighter. The inputs hold the highlighter that is current at this moment, so a new
// highlighter, preference or rule takes effect only when this runs again.
void TextLensBinding::installDecorationProvider() {
  CanvasTextView& canvas = editor_.canvas();
  const ViewPreferences& preferences = host_.viewPreferences();
  WindowStructure::DecorationInputs inputs;
  inputs.fileURL = session_.fileURL;
  inputs.rainbowEnabled = preferences.rainbowEnabled();
  inputs.valueDecorationsEnabled = preferences.valueDecorationsEnabled();
  inputs.highlighter = canvas.highlightProvider;
  inputs.rules = highlightRuleModel();
  std::vector<std::shared_ptr<DecorationProvider>> providers =
      WindowStructure::decorationProviders(session_.documentBuffer, inputs);
  // With nothing to decorate, the canvas has no provider at all instead of an empty composite.
  if (providers.empty()) {
    canvas.decorationProvider.reset();
  } else {
    auto composite = std::make_shared<CompositeDecorationProvider>(std::move(providers));
    QPointer<EditorView> view(&editor_);
    composite->setDidInvalidate([view] {
      if (view) view->canvas().update();
    });
    canvas.decorationProvider = std::move(composite);
  }
  canvas.update();
}

// Brings everything the view preferences govern up to date. The last test compares hidden with
// enabled, and the two are equal exactly when strip and switch disagree: a hidden strip with the
// switch on gives true and true, and the editor is refreshed.
void TextLensBinding::applyViewPreferences() {
  installDecorationProvider();
  updateSticky();
  applyChangeBarState();
  applyWrapPreference();
  const ViewPreferences& preferences = host_.viewPreferences();
  editor_.viewPreferences = preferences.minimapSwitch();
  // The editor lays the strip out afresh when it differs from the switch: off only hides it, on
  // rebuilds it and its overlays.
  if (editor_.minimap().isHidden() == editor_.isMinimapEnabled()) editor_.refresh();
}

void TextLensBinding::applyWrapPreference() {
  const bool wrap = host_.viewPreferences().wrapEnabled();
  // Set only on a difference, so a change of some other preference does not go through the wrap
  // setter.
  if (editor_.isWrapEnabled() != wrap) editor_.setWrapEnabled(wrap);
}

// MARK: Change bars

void TextLensBinding::applyChangeBarState() {
  CanvasTextView& canvas = editor_.canvas();
  const bool textLens = isTextLens();
  // Only the drawing of the bars follows the preference. The providers below are installed
  // whenever the text lens has a buffer, even with the bars switched off.
  const bool shown = textLens && host_.viewPreferences().changeBarsEnabled();
  if (canvas.showChangeBars != shown) {
    canvas.showChangeBars = shown;
    canvas.update();
  }
  std::shared_ptr<PieceTableBuffer> buffer = session_.documentBuffer;
  if (textLens && buffer) {
    std::weak_ptr<PieceTableBuffer> weakBuffer = buffer;
    // The closure holds the buffer weakly, so the canvas does not keep a closed document alive;
    // once it is gone there are no regions.
    canvas.changeRegionProvider = [weakBuffer](ByteRange range) {
      std::shared_ptr<PieceTableBuffer> live = weakBuffer.lock();
      return live ? PieceTableSelfDiff(*live).regions(range) : std::vector<SelfDiff::ChangeRegion>();
    };
    editor_.refreshMinimapOverlays();
    // The marks are computed off the main thread on a snapshot, once the index has finished.
    editor_.overlayScheduler->snapshotProvider = [weakBuffer] {
      std::shared_ptr<PieceTableBuffer> live = weakBuffer.lock();
      return live ? MinimapOverlayScheduler::changedLinesJob(*live) : MinimapOverlayScheduler::Job();
    };
    canvas.onRevertChangeBar = [handle = Handle(self_)](int64_t line) {
      if (TextLensBinding* binding = live(handle)) binding->revertChange(line);
    };
  } else {
    // Without the text lens or a buffer the closures are taken away, so none made for an earlier
    // document stays behind.
    canvas.changeRegionProvider = nullptr;
    editor_.refreshMinimapOverlays();
    editor_.overlayScheduler->snapshotProvider = nullptr;
    canvas.onRevertChangeBar = nullptr;
  }
  if (canvas.showChangeBars) canvas.update();
  // Runs with the snapshot provider already set or cleared, which the refreshes in the branches
  // above come too early for.
  editor_.refreshMinimapOverlays();
}

void TextLensBinding::revertChange(int64_t line) {
  std::shared_ptr<PieceTableBuffer> clicked = session_.documentBuffer;
  // The line is checked before it is turned into an offset: in a buffer of 10 lines, 0 to 9 pass
  // and 10 is refused.
  if (!clicked || !editor_.editController() || line < 0 || line >= clicked->lineCount()) return;
  // In its turn after what the user did before the click, on the line clicked as it stands then.
  editor_.input().atPlace(clicked->byteOffset(line), [handle = Handle(self_)](int64_t at) {
    // Binding, buffer and controller are all fetched again, since by the time this runs the window
    // may have closed or the document may have been replaced.
    TextLensBinding* binding = live(handle);
    std::shared_ptr<PieceTableBuffer> buffer = binding ? binding->session_.documentBuffer : nullptr;
    std::shared_ptr<EditController> controller = binding ? binding->editor_.editController() : nullptr;
    if (!buffer || !controller) return;
    WindowStructure::revertChange(*buffer, *controller, buffer->position(at).line);
    if (binding->editor_.canvas().showChangeBars) binding->editor_.canvas().update();
  });
}

void TextLensBinding::showChangesWindow() {
  std::shared_ptr<PieceTableBuffer> buffer = session_.documentBuffer;
  std::shared_ptr<EditController> controller = editor_.editController();
  if (!isTextLens() || !buffer || !controller) return;
  QPointer<EditorView> view(&editor_);
  // Asks for the highlighter at each lookup, so one installed after the window opened is used;
  // with no view or no highlighter there are no spans.
  SelfDiffReview::SpanLookup spans = [view](ByteRange range) {
    if (!view) return std::vector<HighlightSpan>();
    const std::shared_ptr<HighlightProvider>& provider = view->canvas().highlightProvider;
    return provider ? provider->spans(range) : std::vector<HighlightSpan>();
  };
  SelfDiffWindowController::present(*buffer, controller, host_.sheetParent(), spans, [view] {
    if (view && view->canvas().showChangeBars) view->canvas().update();
  });
}

bool TextLensBinding::hasChangesAgainstSavedFile() const {
  const std::shared_ptr<PieceTableBuffer>& buffer = session_.documentBuffer;
  if (!buffer || !buffer->isEdited()) return false;
  std::shared_ptr<EditController> controller = editor_.editController();
  // The diff's answer is kept together with the state it was worked out for. Typing one character
  // takes the byte count from 100 to 101, so the next question runs the diff again, while repeated
  // questions about an unchanged document do not. A revision of -1 stands for having no edit
  // controller.
  const ChangesAsked asked{buffer, controller ? controller->undo->revision() : -1, buffer->byteCount(),
                           buffer->pieceTree().pieceCount()};
  if (!changes_ || !changes_->first.sameState(asked)) changes_.emplace(asked, PieceTableSelfDiff(*buffer).hasChanges());
  return changes_->second;
}

// Compares ownership, not addresses: two weak pointers of which neither orders before the other
// share one owner. A new buffer at a freed one's address is therefore still told apart, and the
// expired test keeps two empty pointers from counting as the same document.
bool TextLensBinding::ChangesAsked::sameState(const ChangesAsked& other) const {
  return !buffer.owner_before(other.buffer) && !other.buffer.owner_before(buffer) && !buffer.expired() &&
         revision == other.revision && byteCount == other.byteCount && pieceCount == other.pieceCount;
}

// MARK: Highlight rules

std::string TextLensBinding::highlightRuleSample() const {
  std::shared_ptr<PieceTableBuffer> buffer = session_.documentBuffer;
  if (!buffer || buffer->byteCount() == 0) return {};
  // The cut at kBytes may fall inside a character; the decoder replaces the broken bytes there
  // instead of failing.
  return decodeUTF8Replacing(buffer->bytes({0, std::min<int64_t>(buffer->byteCount(), RuleSample::kBytes)}));
}

void TextLensBinding::promptAddHighlightRule() {
  std::string selected;
  std::shared_ptr<PieceTableBuffer> buffer = session_.documentBuffer;
  if (std::shared_ptr<EditController> controller = editor_.editController(); controller && buffer) {
    // A pattern made from a selection never needs more than the sample it is counted in.
    ByteRange range = controller->carets().primary.range();
    // A longer selection is cut kBytes after its start, and the cut is moved to a scalar boundary
    // so that no character is split.
    if (range.count() > RuleSample::kBytes)
      range.upper = buffer->snapToScalarBoundary(range.lower + RuleSample::kBytes, false);
    selected = decodeUTF8Replacing(buffer->bytes(range));
  }
  // The selected text is empty when there is no controller or buffer. The rule comes back through
  // a weak handle, as the binding may be gone before the editor is finished with.
  HighlightRuleEditor::present(highlightRuleSample(), std::move(selected), host_.sheetParent(),
                               [handle = Handle(self_)](const DecorationRule& rule) {
                                 if (TextLensBinding* binding = live(handle)) binding->addHighlightRule(rule);
                               });
}

void TextLensBinding::addHighlightRule(const DecorationRule& rule) {
  // The model checks the pattern with the engine its provider runs, and drops one it refuses.
  if (std::optional<std::string> failure = highlightRuleModel()->add(rule)) {
    host_.prompter().presentAlert({AlertRequest::Style::warning, *failure, "", {}}, {});
  }
  // Runs after a refusal too, so the canvas shows the rules the model really holds.
  installDecorationProvider();
}

void TextLensBinding::clearHighlightRules() {
  if (std::optional<std::string> failure = highlightRuleModel()->removeAll()) {
    host_.prompter().presentAlert({AlertRequest::Style::warning, *failure, "", {}}, {});
  }
  installDecorationProvider();
}

// MARK: Structure

std::shared_ptr<StructureProvider> TextLensBinding::currentStructureProvider() const {
  if (outlineMode_ && outlineMode_->isEnabled() && outlineMode_->provider()) return outlineMode_->provider();
  // The cast gives null for a highlighter that offers no structure, so callers must expect to get
  // none.
  return std::dynamic_pointer_cast<StructureProvider>(editor_.canvas().highlightProvider);
}

const std::vector<FlatSymbol>& TextLensBinding::symbolOutline() const {
  // The result is a reference, so the empty answer needs storage that outlives the call.
  static const std::vector<FlatSymbol> kNone;
  if (!isTextLens()) return kNone;
  // The list is kept between calls until updateFoldableRegions invalidates it.
  return symbolOutline_.symbols(currentStructureProvider());
}

void TextLensBinding::placeCaret(int64_t offset) {
  if (!editor_.editController()) return;
  // The focus moves at once, while the caret waits for its turn below.
  editor_.setFocus();
  // In its turn after what the user did before the click (keys typed while a save's file is
  // counted), at the header's place then.
  editor_.input().atPlace(offset, [editor = QPointer<EditorView>(&editor_)](int64_t at) {
    std::shared_ptr<EditController> controller = editor ? editor->editController() : nullptr;
    if (controller) controller->select({at, at});
  });
}

void TextLensBinding::jumpToOffset(int64_t offset) {
  if (isTextLens()) placeCaret(offset);
}

void TextLensBinding::updateSticky() {
  CanvasTextView& canvas = editor_.canvas();
  std::vector<CanvasTextView::StickyLine> lines;
  // When sticky lines are not shown, the empty list is still handed to the canvas, which removes
  // the lines it had.
  if (showsStickyLines()) {
    canvas.onStickyClicked = [handle = Handle(self_)](int64_t offset) {
      if (TextLensBinding* binding = live(handle)) binding->placeCaret(offset);
    };
    for (WindowStructure::StickyHeader& header : stickyHeaders(editor_.currentTopLine()))
      lines.push_back({std::move(header.text), header.offset});
  }
  canvas.stickyLines = std::move(lines);
  canvas.update();
  editor_.pinnedRowsChanged();
}

// This test also guards pinnedRows, so the editor is not told of pinned rows that updateSticky
// would leave off the canvas.
bool TextLensBinding::showsStickyLines() const {
  return host_.viewPreferences().stickyScrollEnabled() && isTextLens() && !editor_.isWrapEnabled();
}

std::vector<WindowStructure::StickyHeader> TextLensBinding::stickyHeaders(int64_t topLine) const {
  std::shared_ptr<PieceTableBuffer> buffer = session_.documentBuffer;
  // Asks the highlighter itself and not currentStructureProvider, so sticky lines do not follow
  // the outline mode's structure.
  auto structure = std::dynamic_pointer_cast<StructureProvider>(editor_.canvas().highlightProvider);
  if (topLine < 1 || !buffer || !structure) return {};
  return WindowStructure::stickyHeaders(topLine, *buffer, *structure);
}

int64_t TextLensBinding::stickyRowCount(int64_t topLine) const {
  std::shared_ptr<PieceTableBuffer> buffer = session_.documentBuffer;
  auto structure = std::dynamic_pointer_cast<StructureProvider>(editor_.canvas().highlightProvider);
  // The same conditions as in stickyHeaders, so that the count agrees with the lines shown.
  if (topLine < 1 || !buffer || !structure) return 0;
  // Counted without the lines' text, which the caret's every move asks for.
  return int64_t(WindowStructure::stickyNodes(topLine, *buffer, *structure).size());
}

void TextLensBinding::updateFoldableRegions() {
  // Every change of the structure, its provider or the lens comes through here.
  symbolOutline_.invalidate();
  std::vector<StructureNode> regions;
  if (isTextLens()) {
    if (std::shared_ptr<StructureProvider> structure = currentStructureProvider())
      regions = structure->foldableRegions();
  }
  // Outside the text lens or without a structure the list is empty, which leaves no region to
  // fold.
  editor_.foldState.setFoldableRegions(regions);
  editor_.applyFolds();
}

bool TextLensBinding::hasFoldableRegions() const { return !editor_.foldState.foldableByHeader().empty(); }

bool TextLensBinding::canFold() const { return isTextLens() && !editor_.isWrapEnabled() && hasFoldableRegions(); }

void TextLensBinding::toggleFoldAtCaret() {
  auto buffer = std::dynamic_pointer_cast<EditableTextBuffer>(editor_.buffer());
  std::shared_ptr<EditController> controller = editor_.editController();
  // The caret's line number is asked for only once the buffer is fully indexed.
  if (!isTextLens() || !buffer || !buffer->isFullyIndexed() || !controller) return;
  const int64_t caretLine = buffer->position(controller->carets().primary.head).line;
  std::optional<int64_t> header = editor_.foldState.headerLine(caretLine);
  // A caret with no foldable header has nothing to toggle, and the folds are applied only when
  // toggle reports success.
  if (header && editor_.foldState.toggle(*header)) editor_.applyFolds();
}

void TextLensBinding::foldAll() {
  if (!isTextLens() || editor_.isWrapEnabled()) return;
  editor_.foldState.collapseAll();
  editor_.applyFolds();
}

// Has no check of lens or wrapping, unlike foldAll, so folds can be opened in either state.
void TextLensBinding::unfoldAll() {
  editor_.foldState.expandAll();
  editor_.applyFolds();
}

// MARK: Outline mode

RibbonDocType TextLensBinding::docTypeForOutline() const { return WindowStructure::docTypeForOutline(session_.fileURL); }

bool TextLensBinding::allowsOutlineMode() const {
  const RibbonDocType type = docTypeForOutline();
  return type == RibbonDocType::markdown || type == RibbonDocType::plainText;
}

bool TextLensBinding::isOutlineModeOn() const { return outlineMode_ && outlineMode_->isEnabled(); }

// Turning the mode on depends on the view, the buffer and the document type. Turning it off does
// not: a mode still on when those no longer allow it is switched off here.
void TextLensBinding::toggleOutlineMode() {
  OutlineModeController& mode = outlineMode();
  if (WindowStructure::outlineModeMayTurnOn(host_.viewMode(), session_.documentBuffer != nullptr,
                                            docTypeForOutline())) {
    mode.setEnabled(!mode.isEnabled());
  } else if (mode.isEnabled()) {
    mode.setEnabled(false);
  }
}

OutlineModeController& TextLensBinding::outlineMode() {
  if (!outlineMode_) {
    // The binding keeps the owning pointer, because the mode's weak one would not keep the host
    // alive.
    outlineHost_ = std::make_shared<OutlineHost>(self_);
    outlineMode_ = std::make_unique<OutlineModeController>(session_, host_.settings());
    outlineMode_->host = outlineHost_;
  }
  return *outlineMode_;
}

void TextLensBinding::resetOutlineMode() {
  // Leaves the mode uncreated when it has never been used, as do the two methods below.
  if (outlineMode_) outlineMode_->reset();
}

void TextLensBinding::scheduleOutlineStructureRefresh() {
  if (outlineMode_) outlineMode_->scheduleStructureRefresh();
}

void TextLensBinding::outlineSettingsDidChange() {
  if (outlineMode_ && outlineMode_->isEnabled()) outlineMode_->applyState();
}

void TextLensBinding::setOutlineModeEnabled(bool enabled) {
  // The editor's flag is simply set; the canvas's is compared first, because a change there needs
  // a repaint.
  editor_.outlineModeEnabled = enabled;
  CanvasTextView& canvas = editor_.canvas();
  if (canvas.outlineModeEnabled != enabled) {
    canvas.outlineModeEnabled = enabled;
    canvas.update();
  }
}

void TextLensBinding::applyOutlineModeStyle(const OutlineModeStyle& style) {
  CanvasTextView& canvas = editor_.canvas();
  // Editor and canvas each keep their own copy of the indent unit, and the two have to change
  // together.
  editor_.outlineUnit = style.indentUnit;
  if (canvas.outlineUnit != style.indentUnit) {
    canvas.outlineUnit = style.indentUnit;
    canvas.update();
  }
  canvas.update();
  editor_.setOutlineGlyphs(style.glyphs);
}

void TextLensBinding::outlineStructureDidChange() {
  // Comes before the host is told, because it also drops the cached symbol outline; a host that
  // reads the symbols in reply would otherwise get the old ones.
  updateFoldableRegions();
  host_.structureDidChange();
}

}  // namespace quarn
