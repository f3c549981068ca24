#include "ui/App/CodeCommandFamily.h"

#include "App/FormattingFlow.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowEncodings.h"
#include "ui/App/WindowTab.h"
#include "ui/App/WindowToolsHost.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

TextLensBinding& CodeCommandFamily::text() const { return window_.textBinding(); }
WindowToolsHost& CodeCommandFamily::tools() const { return window_.toolsHost(); }

bool CodeCommandFamily::isWrapEnabled() const { return window_.editorView()->isWrapEnabled(); }
bool CodeCommandFamily::hasFoldableRegions() const { return text().hasFoldableRegions(); }
void CodeCommandFamily::toggleFoldAtCaret() { text().toggleFoldAtCaret(); }
void CodeCommandFamily::foldAll() { text().foldAll(); }
void CodeCommandFamily::unfoldAll() { text().unfoldAll(); }
void CodeCommandFamily::promptAddHighlightRule() { text().promptAddHighlightRule(); }
void CodeCommandFamily::clearHighlightRules() { text().clearHighlightRules(); }

void CodeCommandFamily::promptReopenWithEncoding() { window_.encodings().promptReopenWithEncoding(); }
bool CodeCommandFamily::canConvertToUTF8() const { return window_.encodings().canConvertToUTF8(); }
void CodeCommandFamily::convertToUTF8() { window_.encodings().convertToUTF8(); }

bool CodeCommandFamily::canFormat() const {
  return window_.session.documentBuffer && FormattingFlow::canFormat(window_.session.fileURL);
}
void CodeCommandFamily::formatDocument() { tools().formatting.formatDocument(); }
bool CodeCommandFamily::canMinify() const { return FormattingFlow::minifier(window_.session.fileURL) != nullptr; }
void CodeCommandFamily::minifyDocument() { tools().formatting.minifyDocument(); }
void CodeCommandFamily::applyTextTransform(TextTransform transform) {
  if (!window_.tab().isDocumentClosed()) tools().formatting.applyTextTransform(transform);
}
void CodeCommandFamily::sortSelectedLines() { tools().formatting.sortSelectedLines(); }
void CodeCommandFamily::removeDuplicateSelectedLines() { tools().formatting.removeDuplicateSelectedLines(); }
void CodeCommandFamily::filterThroughCommand() {
  if (!window_.tab().isDocumentClosed()) tools().filter.filterThroughCommand();
}
void CodeCommandFamily::validateAgainstSchema() { tools().schema.validateAgainstSchema(); }

}  // namespace quarn
