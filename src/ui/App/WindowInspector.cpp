/*
 * Gathers what the window's parts know at the moment of the call into a plain snapshot, then hands
 * it to an assembler or reporter that turns it into sections. The inspector's snapshot draws on
 * the session, lens registry, edit controller, saving state and disk flow; the performance one on
 * open timings, grammar metrics and process memory. Nothing is cached here: a panel refresh calls
 * again, and values that are slow to read come from samples the session holds, which may have no
 * answer yet.
 */
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowServices.h"

#include "App/DocumentInspectorAssembler.h"
#include "App/DocumentPerfReporter.h"
#include "App/GrammarLoadMetrics.h"
#include "Editing/EditController.h"
#include "Language/LanguageDetector.h"
#include "Language/LanguageService.h"
#include "Language/TreeSitter/TreeSitterHighlighter.h"
#include "UI/DisplayText.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

KeyValueSections WindowInspector::inspectorState() const {
  // The line-ending sample and the selection's counts are read and kept on first use.
  DocumentSession& session = context_.session();
  // Both are needed further down: the line ending is sampled from the provider, the selection's
  // counts from the provider and the buffer together.
  if (!session.provider || !session.documentBuffer) return {};
  DocumentInspectorSnapshot snapshot;
  snapshot.provider = session.provider;
  snapshot.buffer = session.documentBuffer;
  snapshot.fileURL = session.fileURL;
  if (context_.remote()) snapshot.remoteHostName = context_.remote()->host;
  snapshot.isRemote = context_.remote().has_value();
  snapshot.encoding = session.encoding;
  snapshot.bomLength = session.bomLength;
  // The language is told from the file's path, so a document not yet saved anywhere counts as
  // plain text.
  snapshot.languageName = session.fileURL ? LanguageDetector::languageName(*session.fileURL) : "Plain Text";
  const LensPresenter& lenses = context_.lensPresenter();
  if (LensMode* lens = lenses.registry().lens(lenses.viewMode)) snapshot.lensName = lens->displayName();
  snapshot.textSelection = inspectableSelection();
  // Read once per provider off the interface thread; drawn as still loading until then.
  snapshot.lineEnding = session.lineEndingSample.lineEnding(session.provider).value_or("\u2026");
  snapshot.isDirty = saving_.isDirty();
  // Must come before the counts, which are asked for by revision. A selection is found only
  // through an edit controller, so whenever there is one to count, the revision has been set here.
  if (std::shared_ptr<EditController> controller = context_.editorView().editController())
    snapshot.revision = controller->undo->revision();
  // Counted off the interface thread once per revision and selection; drawn as still loading until then.
  if (snapshot.textSelection)
    snapshot.selectionCounts =
        session.selectionCountSample
            .counts(session.documentBuffer, session.provider, snapshot.revision, *snapshot.textSelection)
            .value_or(SelectionCounts{"\u2026", "\u2026"});
  snapshot.hasExternalConflict = disk_.flow.hasExternalConflict();
  snapshot.canSaveInPlace = saving_.canSaveInPlace();
  // The cast gives null for another kind of highlighter and for none at all, which leaves the
  // refusal unset.
  if (auto* parsed = dynamic_cast<TreeSitterHighlighter*>(context_.editorView().canvas().highlightProvider.get()))
    snapshot.syntaxRefusal = parsed->refusal();
  return DocumentInspectorAssembler(std::move(snapshot)).assemble();
}

std::optional<ByteRange> WindowInspector::inspectableSelection() const {
  if (context_.viewMode() != DocumentViewMode::text) return std::nullopt;
  std::shared_ptr<EditController> controller = context_.editorView().editController();
  if (!controller) return std::nullopt;
  const Selection& primary = controller->carets().primary;
  // Equal ends are a bare caret, which has nothing to count. With the anchor at 9 and the head at
  // 4 the selection was made backwards, and the range runs from 4 to 9.
  if (primary.anchor == primary.head) return std::nullopt;
  return primary.range();
}

KeyValueSections WindowInspector::perfStats() const {
  const DocumentPerfMetrics& perf = context_.openMetrics();
  DocumentPerfSnapshot snapshot;
  snapshot.provider = context_.session().provider;
  snapshot.buffer = context_.session().documentBuffer;
  snapshot.openToReadyMs = perf.openToReadyMs;
  snapshot.decompressMs = perf.decompressMs;
  snapshot.indexScanMs = perf.indexScanMs;
  // The grammar of this document as the text lens shows it, not the last one any window loaded.
  const std::optional<std::filesystem::path>& languageURL = context_.identity().languageURL;
  const std::shared_ptr<GrammarLoadMetrics> grammarMetrics = services_.grammarMetrics;
  // In another lens, or without a path to tell the language from, the grammar's timing stays
  // unset; so it does for a language that has no grammar library.
  if (grammarMetrics && context_.viewMode() == DocumentViewMode::text && languageURL) {
    if (std::optional<std::string> library = LanguageService::grammarLibrary(LanguageDetector::language(*languageURL)))
      snapshot.grammarLoad = grammarMetrics->load(*library);
  }
  snapshot.numberLocale = DisplayText::numberLocale();
  snapshot.residentMemoryBytes = DocumentPerfReporter::residentMemoryBytes();
  return DocumentPerfReporter(std::move(snapshot)).report();
}

}  // namespace quarn
