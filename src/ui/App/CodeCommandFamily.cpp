/*
 * Carries out a window's Code menu by handing each command and query to the area that owns the
 * work; the class keeps no state of its own. The document tools are fetched through a function at
 * each use, so they are made only when a command needs them. The availability queries go to the
 * session, the encodings or FormattingFlow's static functions instead, so asking them makes no
 * tools.
 */
#include "ui/App/CodeCommandFamily.h"

#include "App/DocumentSession.h"
#include "App/FormattingFlow.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowEncodings.h"
#include "ui/App/WindowToolsHost.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

TextLensBinding& CodeCommandFamily::text() const { return areas_.text; }
WindowToolsHost& CodeCommandFamily::tools() const { return areas_.tools(); }

bool CodeCommandFamily::isWrapEnabled() const { return areas_.context.editorView().isWrapEnabled(); }
bool CodeCommandFamily::hasFoldableRegions() const { return text().hasFoldableRegions(); }
void CodeCommandFamily::toggleFoldAtCaret() { text().toggleFoldAtCaret(); }
void CodeCommandFamily::foldAll() { text().foldAll(); }
void CodeCommandFamily::unfoldAll() { text().unfoldAll(); }
void CodeCommandFamily::promptAddHighlightRule() { text().promptAddHighlightRule(); }
void CodeCommandFamily::clearHighlightRules() { text().clearHighlightRules(); }

void CodeCommandFamily::promptReopenWithEncoding() { areas_.encodings.promptReopenWithEncoding(); }
bool CodeCommandFamily::canConvertToUTF8() const { return areas_.encodings.canConvertToUTF8(); }
void CodeCommandFamily::convertToUTF8() { areas_.encodings.convertToUTF8(); }

// Needs both a document buffer and a file the flow can format; without a buffer the file is not
// looked at.
bool CodeCommandFamily::canFormat() const {
  return areas_.context.session().documentBuffer && FormattingFlow::canFormat(areas_.context.session().fileURL);
}
void CodeCommandFamily::formatDocument() { tools().formatting.formatDocument(); }
// The file alone decides: a null minifier means there is none for it.
bool CodeCommandFamily::canMinify() const {
  return FormattingFlow::minifier(areas_.context.session().fileURL) != nullptr;
}
void CodeCommandFamily::minifyDocument() { tools().formatting.minifyDocument(); }
void CodeCommandFamily::applyTextTransform(TextTransform transform) {
  // The closed check comes before tools(), so a closed document never causes the tools to be made.
  if (!areas_.context.isDocumentClosed()) tools().formatting.applyTextTransform(transform);
}
void CodeCommandFamily::sortSelectedLines() { tools().formatting.sortSelectedLines(); }
void CodeCommandFamily::removeDuplicateSelectedLines() { tools().formatting.removeDuplicateSelectedLines(); }
void CodeCommandFamily::filterThroughCommand() {
  if (!areas_.context.isDocumentClosed()) tools().filter.filterThroughCommand();
}
void CodeCommandFamily::validateAgainstSchema() { tools().schema.validateAgainstSchema(); }

}  // namespace quarn
