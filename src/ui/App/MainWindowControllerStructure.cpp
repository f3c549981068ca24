// The window's language services in the editor: the highlight provider, the decorations, the
// change bars with their revert and the minimap's change marks, the changes review, the user's
// highlight rules, sticky header lines, folds and outline mode.
#include <QPointer>

#include "App/QuarnResources.h"
#include "Decorations/CompositeDecorationProvider.h"
#include "Editing/EditController.h"
#include "Edits/PieceTableSelfDiff.h"
#include "Encoding/UTF8Decoding.h"
#include "Model/PieceTableBuffer.h"
#include "Outline/OutlineModeStructureProvider.h"
#include "Settings/AppSettings.h"
#include "Settings/ViewPreferences.h"
#include "UI/Theme.h"
#include "ui/App/MainWindowController.h"
#include "ui/Decorations/HighlightRuleEditor.h"
#include "ui/Edits/SelfDiffReviewView.h"
#include "ui/Edits/SelfDiffWindowController.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

// The window as its outline mode sees it; held weakly by the mode.
class MainWindowController::OutlineHost final : public OutlineModeHost {
 public:
  explicit OutlineHost(MainWindowController* window) : window_(window) {}

  void setOutlineModeEnabled(bool enabled) override {
    if (!window_) return;
    EditorView& view = *window_->editorView();
    view.outlineModeEnabled = enabled;
    if (view.canvas().outlineModeEnabled != enabled) {
      view.canvas().outlineModeEnabled = enabled;
      view.canvas().update();
    }
  }
  void applyOutlineModeStyle(const OutlineModeStyle& style) override {
    if (window_) window_->applyOutlineModeStyle(style);
  }
  void outlineStructureDidChange() override {
    if (!window_) return;
    window_->updateFoldableRegions();
    if (window_ && window_->onStructureChanged) window_->onStructureChanged();
  }
  void refreshRibbon() override {
    if (window_) window_->refreshRibbon();
  }

 private:
  QPointer<MainWindowController> window_;
};

TreeSitterHighlighter::Services MainWindowController::defaultHighlighterServices() {
  return {
      [](std::string_view resource, std::string_view extension) { return QuarnResources::url(resource, extension); },
      &MainQueue::asyncAfter};
}

std::shared_ptr<RuleModel> MainWindowController::highlightRuleModel() {
  if (!highlightRules) highlightRules = RuleModel::shared();
  return highlightRules;
}

// MARK: Highlighting and decorations

void MainWindowController::installHighlightProvider(const std::optional<std::filesystem::path>& url) {
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  if (!buffer) return;
  std::shared_ptr<HighlightProvider> provider = WindowStructure::highlightProvider(url, buffer, highlighterServices);
  QPointer<MainWindowController> window(this);
  provider->didInvalidate = [window] {
    // Each step may close the window.
    if (!window) return;
    window->editorView_->canvas().update();
    if (!window) return;
    window->updateSticky();
    if (!window) return;
    window->updateFoldableRegions();
    if (!window) return;
    // The breadcrumb was read from the structure the caret last moved in, which an edit no parse
    // had described yet (Replace All) left behind.
    window->updateBreadcrumb();
    if (window && window->onStructureChanged) window->onStructureChanged();
  };
  CanvasTextView& canvas = editorView_->canvas();
  canvas.highlightProvider = std::move(provider);
  canvas.update();
  installDecorationProvider();
}

void MainWindowController::installDecorationProvider() {
  CanvasTextView& canvas = editorView_->canvas();
  WindowStructure::DecorationInputs inputs;
  inputs.fileURL = session.fileURL;
  inputs.rainbowEnabled = viewPreferences().rainbowEnabled();
  inputs.valueDecorationsEnabled = valueDecorationsEnabled();
  inputs.highlighter = canvas.highlightProvider;
  inputs.rules = highlightRuleModel();
  std::vector<std::shared_ptr<DecorationProvider>> providers =
      WindowStructure::decorationProviders(session.documentBuffer, inputs);
  if (providers.empty()) {
    canvas.decorationProvider.reset();
  } else {
    auto composite = std::make_shared<CompositeDecorationProvider>(std::move(providers));
    QPointer<EditorView> view(editorView_);
    composite->setDidInvalidate([view] {
      if (view) view->canvas().update();
    });
    canvas.decorationProvider = std::move(composite);
  }
  canvas.update();
}

// MARK: Change bars

void MainWindowController::applyChangeBarState() {
  CanvasTextView& canvas = editorView_->canvas();
  const bool textLens = isTextLens();
  const bool shown = textLens && viewPreferences().changeBarsEnabled();
  if (canvas.showChangeBars != shown) {
    canvas.showChangeBars = shown;
    canvas.update();
  }
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  if (textLens && buffer) {
    std::weak_ptr<PieceTableBuffer> weakBuffer = buffer;
    canvas.changeRegionProvider = [weakBuffer](ByteRange range) {
      std::shared_ptr<PieceTableBuffer> live = weakBuffer.lock();
      return live ? PieceTableSelfDiff(*live).regions(range) : std::vector<SelfDiff::ChangeRegion>();
    };
    editorView_->refreshMinimapOverlays();
    // The marks are computed off the main thread on a snapshot, once the index has finished.
    editorView_->overlayScheduler->snapshotProvider = [weakBuffer] {
      std::shared_ptr<PieceTableBuffer> live = weakBuffer.lock();
      return live ? MinimapOverlayScheduler::changedLinesJob(*live) : MinimapOverlayScheduler::Job();
    };
    QPointer<MainWindowController> window(this);
    canvas.onRevertChangeBar = [window](int64_t line) {
      if (window) window->revertHunk(line);
    };
  } else {
    canvas.changeRegionProvider = nullptr;
    editorView_->refreshMinimapOverlays();
    editorView_->overlayScheduler->snapshotProvider = nullptr;
    canvas.onRevertChangeBar = nullptr;
  }
  if (canvas.showChangeBars) canvas.update();
  editorView_->refreshMinimapOverlays();
}

void MainWindowController::revertHunk(int64_t line) {
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  std::shared_ptr<EditController> controller = editController();
  if (!buffer || !controller) return;
  WindowStructure::revertChange(*buffer, *controller, line);
  if (editorView_->canvas().showChangeBars) editorView_->canvas().update();
}

void MainWindowController::showChangesWindow() {
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  std::shared_ptr<EditController> controller = editController();
  if (!isTextLens() || !buffer || !controller) return;
  QPointer<MainWindowController> window(this);
  SelfDiffReview::SpanLookup spans = [window](ByteRange range) {
    if (!window) return std::vector<HighlightSpan>();
    const std::shared_ptr<HighlightProvider>& provider = window->editorView_->canvas().highlightProvider;
    return provider ? provider->spans(range) : std::vector<HighlightSpan>();
  };
  SelfDiffWindowController::present(*buffer, controller, this, spans, [window] {
    if (window && window->editorView_->canvas().showChangeBars) window->editorView_->canvas().update();
  });
}

// MARK: Highlight rules

std::string MainWindowController::highlightRuleSample() const {
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  if (!buffer || buffer->byteCount() == 0) return {};
  return decodeUTF8Replacing(buffer->bytes({0, std::min<int64_t>(buffer->byteCount(), RuleSample::kBytes)}));
}

void MainWindowController::promptAddHighlightRule() {
  std::string selected;
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  if (std::shared_ptr<EditController> controller = editController(); controller && buffer) {
    // A pattern made from a selection never needs more than the sample it is counted in.
    ByteRange range = controller->carets().primary.range();
    if (range.count() > RuleSample::kBytes)
      range.upper = buffer->snapToScalarBoundary(range.lower + RuleSample::kBytes, false);
    selected = decodeUTF8Replacing(buffer->bytes(range));
  }
  QPointer<MainWindowController> window(this);
  HighlightRuleEditor::present(highlightRuleSample(), std::move(selected), this, [window](const DecorationRule& rule) {
    if (window) window->addHighlightRule(rule);
  });
}

void MainWindowController::addHighlightRule(const DecorationRule& rule) {
  // The model checks the pattern with the engine its provider runs, and drops one it refuses.
  if (std::optional<std::string> failure = highlightRuleModel()->add(rule)) {
    windowPrompter_->presentAlert({AlertRequest::Style::warning, *failure, "", {}}, {});
  }
  installDecorationProvider();
}

void MainWindowController::clearHighlightRules() {
  if (std::optional<std::string> failure = highlightRuleModel()->removeAll()) {
    windowPrompter_->presentAlert({AlertRequest::Style::warning, *failure, "", {}}, {});
  }
  installDecorationProvider();
}

void MainWindowController::toggleChangeBars() { viewPreferences().toggleChangeBars(); }

void MainWindowController::toggleValueDecorations() { viewPreferences().toggleValueDecorations(); }

// MARK: Structure

std::shared_ptr<StructureProvider> MainWindowController::currentStructureProvider() const {
  if (structure_.outlineMode && structure_.outlineMode->isEnabled() && structure_.outlineMode->provider())
    return structure_.outlineMode->provider();
  return std::dynamic_pointer_cast<StructureProvider>(editorView_->canvas().highlightProvider);
}

void MainWindowController::placeCaret(int64_t offset) {
  std::shared_ptr<EditController> controller = editController();
  if (!controller) return;
  controller->select({offset, offset});
  editorView_->setFocus();
}

void MainWindowController::jumpToOffset(int64_t offset) {
  if (isTextLens()) placeCaret(offset);
}

void MainWindowController::updateSticky() {
  CanvasTextView& canvas = editorView_->canvas();
  std::vector<CanvasTextView::StickyLine> lines;
  if (stickyScrollEnabled() && isTextLens() && !editorView_->isWrapEnabled()) {
    QPointer<MainWindowController> window(this);
    canvas.onStickyClicked = [window](int64_t offset) {
      if (window) window->placeCaret(offset);
    };
    for (WindowStructure::StickyHeader& header : stickyHeaders(editorView_->currentTopLine()))
      lines.push_back({std::move(header.text), header.offset});
  }
  canvas.stickyLines = std::move(lines);
  canvas.update();
}

std::vector<WindowStructure::StickyHeader> MainWindowController::stickyHeaders(int64_t topLine) const {
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  auto structure = std::dynamic_pointer_cast<StructureProvider>(editorView_->canvas().highlightProvider);
  if (topLine < 1 || !buffer || !structure) return {};
  return WindowStructure::stickyHeaders(topLine, *buffer, *structure);
}

void MainWindowController::updateFoldableRegions() {
  // Every change of the structure, its provider or the lens comes through here.
  symbolOutline_.invalidate();
  std::vector<StructureNode> regions;
  if (isTextLens()) {
    if (std::shared_ptr<StructureProvider> structure = currentStructureProvider())
      regions = structure->foldableRegions();
  }
  editorView_->foldState.setFoldableRegions(regions);
  editorView_->applyFolds();
}

void MainWindowController::toggleFoldAtCaret() {
  auto buffer = std::dynamic_pointer_cast<EditableTextBuffer>(editorView_->buffer());
  std::shared_ptr<EditController> controller = editController();
  if (!isTextLens() || !buffer || !buffer->isFullyIndexed() || !controller) return;
  const int64_t caretLine = buffer->position(controller->carets().primary.head).line;
  std::optional<int64_t> header = editorView_->foldState.headerLine(caretLine);
  if (header && editorView_->foldState.toggle(*header)) editorView_->applyFolds();
}

void MainWindowController::foldAll() {
  if (!isTextLens() || editorView_->isWrapEnabled()) return;
  editorView_->foldState.collapseAll();
  editorView_->applyFolds();
}

RibbonDocType MainWindowController::ribbonDocTypeForOutline() const {
  return WindowStructure::docTypeForOutline(session.fileURL);
}

void MainWindowController::toggleOutlineMode() {
  OutlineModeController& mode = outlineMode();
  if (WindowStructure::outlineModeMayTurnOn(viewMode(), session.documentBuffer != nullptr, ribbonDocTypeForOutline())) {
    mode.setEnabled(!mode.isEnabled());
  } else if (mode.isEnabled()) {
    mode.setEnabled(false);
  }
}

void MainWindowController::applyOutlineModeStyle(const OutlineModeStyle& style) {
  CanvasTextView& canvas = editorView_->canvas();
  editorView_->outlineUnit = style.indentUnit;
  if (canvas.outlineUnit != style.indentUnit) {
    canvas.outlineUnit = style.indentUnit;
    canvas.update();
  }
  canvas.update();
  editorView_->setOutlineGlyphs(style.glyphs);
}

OutlineModeController& MainWindowController::outlineMode() {
  if (!structure_.outlineMode) {
    std::shared_ptr<AppSettings> settings = services_.settings;
    if (!settings) {
      settings = std::make_shared<AppSettings>(services_.defaults ? services_.defaults
                                                                  : JSONFileDefaultsStore::memoryOnly("no settings"));
    }
    structure_.outlineHost = std::make_shared<OutlineHost>(this);
    structure_.outlineMode = std::make_unique<OutlineModeController>(session, settings);
    structure_.outlineMode->host = structure_.outlineHost;
  }
  return *structure_.outlineMode;
}

void MainWindowController::resetOutlineMode() {
  if (structure_.outlineMode) structure_.outlineMode->reset();
}

void MainWindowController::outlineSettingsDidChange() {
  if (structure_.outlineMode && structure_.outlineMode->isEnabled()) structure_.outlineMode->applyState();
}

void MainWindowController::scheduleOutlineStructureRefresh() {
  if (structure_.outlineMode) structure_.outlineMode->scheduleStructureRefresh();
}

}  // namespace quarn
