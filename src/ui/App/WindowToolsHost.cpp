#include "ui/App/WindowToolsHost.h"

#include "ui/Rendering/EditorView.h"

namespace quarn {

WindowToolsHost::WindowToolsHost(WindowContext& context, WindowSaving& saving, WindowOpening& opening)
    : formatting(*this),
      filter(*this),
      schema(*this),
      context_(context),
      saving_(saving),
      opening_(opening),
      progress_(context_.runBanner()) {
  filter.commandOwner = commands.runs();
}

std::shared_ptr<PieceTableBuffer> WindowToolsHost::documentBuffer() const { return context_.session().documentBuffer; }

std::shared_ptr<EditController> WindowToolsHost::documentEditController() const {
  return context_.editorView().editController();
}

std::optional<std::filesystem::path> WindowToolsHost::documentFileURL() const { return context_.session().fileURL; }

WindowPrompter& WindowToolsHost::toolsPrompter() { return context_.prompter(); }

bool WindowToolsHost::documentIsClosed() const { return context_.isDocumentClosed(); }

bool WindowToolsHost::showsTextLens() const { return context_.viewMode() == DocumentViewMode::text; }

bool WindowToolsHost::proceedDiscardingChanges() { return saving_.confirmProceedDiscardingChanges(); }

void WindowToolsHost::openWrittenFile(const std::filesystem::path& url) { opening_.openFile(url); }

void WindowToolsHost::focusEditor() { context_.editorView().setFocus(); }

}  // namespace quarn
