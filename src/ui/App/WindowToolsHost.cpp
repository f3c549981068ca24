#include "ui/App/WindowToolsHost.h"

#include "ui/Rendering/EditorView.h"

namespace quarn {

WindowToolsHost::WindowToolsHost(WindowContext& context, std::unique_ptr<Window> window)
    : formatting(*this),
      filter(*this),
      schema(*this),
      context_(context),
      window_(std::move(window)),
      progress_(context_.runBanner()) {
  filter.commandOwner = commands.runs();
}

std::shared_ptr<PieceTableBuffer> WindowToolsHost::documentBuffer() const { return context_.session().documentBuffer; }

std::shared_ptr<EditController> WindowToolsHost::documentEditController() const {
  return context_.editorView().editController();
}

std::optional<std::filesystem::path> WindowToolsHost::documentFileURL() const { return context_.session().fileURL; }

WindowPrompter& WindowToolsHost::toolsPrompter() { return context_.prompter(); }

bool WindowToolsHost::documentIsClosed() const { return window_->isDocumentClosed(); }

bool WindowToolsHost::showsTextLens() const { return context_.viewMode() == DocumentViewMode::text; }

bool WindowToolsHost::proceedDiscardingChanges() { return window_->confirmProceedDiscardingChanges(); }

void WindowToolsHost::openWrittenFile(const std::filesystem::path& url) { window_->openInWindow(url); }

void WindowToolsHost::focusEditor() { context_.editorView().setFocus(); }

}  // namespace quarn
