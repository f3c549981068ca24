/*
 * Lets the tool flows and the Code menu work on a window without knowing its parts. The flows hold
 * this host and ask it for the buffer, the edit controller, the file and the prompter; these are
 * looked up in the context per call, so a flow gets those of the document then shown. Menu
 * commands take the other way in: they go to the text binding, to the encodings, or to one of the
 * flows, which then calls back here.
 */
#include "ui/App/WindowToolsHost.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowEncodings.h"

#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

// The flows are declared before the references, so they are constructed first and receive a host
// whose context_ is not bound yet: their constructors may keep the host but must not call it.
// progress_ reads context_ and so has to stay declared after it.
WindowToolsHost::WindowToolsHost(WindowContext& context, WindowSaving& saving, WindowOpening& opening,
                                 WindowDiskHost& disk, WindowEncodings& encodings)
    : formatting(*this),
      filter(*this),
      schema(*this),
      context_(context),
      saving_(saving),
      opening_(opening),
      disk_(disk),
      encodings_(encodings),
      progress_(context_.runBanner()) {
  // The filter's commands run under the window's owner. That member is declared ahead of filter
  // and is therefore destroyed after it.
  filter.commandOwner = commands.runs();
}

std::shared_ptr<PieceTableBuffer> WindowToolsHost::documentBuffer() const { return context_.session().documentBuffer; }

std::shared_ptr<EditController> WindowToolsHost::documentEditController() const {
  return context_.editorView().editController();
}

std::optional<std::filesystem::path> WindowToolsHost::documentFileURL() const { return context_.session().fileURL; }

std::string WindowToolsHost::documentName() const { return context_.identity().name; }

WindowPrompter& WindowToolsHost::toolsPrompter() { return context_.prompter(); }

bool WindowToolsHost::documentIsClosed() const { return context_.isDocumentClosed(); }

bool WindowToolsHost::showsTextLens() const { return context_.viewMode() == DocumentViewMode::text; }

bool WindowToolsHost::proceedDiscardingChanges() { return saving_.confirmProceedDiscardingChanges(); }

void WindowToolsHost::openWrittenFile(const std::filesystem::path& url) { opening_.openFile(url); }

void WindowToolsHost::focusEditor() { context_.editorView().setFocus(); }

bool WindowToolsHost::isWrapEnabled() const { return context_.editorView().isWrapEnabled(); }
bool WindowToolsHost::hasFoldableRegions() const { return context_.textBinding().hasFoldableRegions(); }
void WindowToolsHost::toggleFoldAtCaret() { context_.textBinding().toggleFoldAtCaret(); }
void WindowToolsHost::foldAll() { context_.textBinding().foldAll(); }
void WindowToolsHost::unfoldAll() { context_.textBinding().unfoldAll(); }
void WindowToolsHost::promptAddHighlightRule() { context_.textBinding().promptAddHighlightRule(); }
void WindowToolsHost::clearHighlightRules() { context_.textBinding().clearHighlightRules(); }

void WindowToolsHost::promptReopenWithEncoding() { encodings_.promptReopenWithEncoding(); }
bool WindowToolsHost::canConvertToUTF8() const { return encodings_.canConvertToUTF8(); }
void WindowToolsHost::convertToUTF8() { encodings_.convertToUTF8(); }

bool WindowToolsHost::canFormat() const { return disk_.canFormat(); }
void WindowToolsHost::formatDocument() { formatting.formatDocument(); }
// Decided by the file's URL alone, where canFormat asks the disk host; a null minifier means there
// is none for this file.
bool WindowToolsHost::canMinify() const { return FormattingFlow::minifier(context_.session().fileURL) != nullptr; }
void WindowToolsHost::minifyDocument() { formatting.minifyDocument(); }
void WindowToolsHost::applyTextTransform(TextTransform transform) {
  if (!context_.isDocumentClosed()) formatting.applyTextTransform(transform);
}
void WindowToolsHost::sortSelectedLines() { formatting.sortSelectedLines(); }
void WindowToolsHost::removeDuplicateSelectedLines() { formatting.removeDuplicateSelectedLines(); }
void WindowToolsHost::filterThroughCommand() {
  if (!context_.isDocumentClosed()) filter.filterThroughCommand();
}
void WindowToolsHost::validateAgainstSchema() { schema.validateAgainstSchema(); }

}  // namespace quarn
