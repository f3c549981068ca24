#include "ui/App/WindowToolsHost.h"

#include "ui/App/MainWindowController.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

WindowToolsHost::WindowToolsHost(MainWindowController& window)
    : formatting(*this), filter(*this), schema(*this), window_(window), progress_(window) {
  filter.commandOwner = commands.runs();
}

std::shared_ptr<PieceTableBuffer> WindowToolsHost::documentBuffer() const { return window_.session.documentBuffer; }

std::shared_ptr<EditController> WindowToolsHost::documentEditController() const {
  return window_.editorView()->editController();
}

std::optional<std::filesystem::path> WindowToolsHost::documentFileURL() const { return window_.session.fileURL; }

WindowPrompter& WindowToolsHost::toolsPrompter() { return window_.prompter(); }

bool WindowToolsHost::documentIsClosed() const { return window_.isDocumentClosed(); }

bool WindowToolsHost::showsTextLens() const { return window_.viewMode() == DocumentViewMode::text; }

bool WindowToolsHost::proceedDiscardingChanges() { return window_.confirmProceedDiscardingChanges(); }

void WindowToolsHost::openWrittenFile(const std::filesystem::path& url) { window_.openFile(url); }

void WindowToolsHost::focusEditor() { window_.editorView()->setFocus(); }

}  // namespace quarn
