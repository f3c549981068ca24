#include "ui/App/WindowGoToHost.h"

#include "Model/PieceTableBuffer.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

std::shared_ptr<PieceTableBuffer> WindowGoToHost::shownDocument() const { return window_.session.documentBuffer; }

int64_t WindowGoToHost::viewTop() const {
  // The log lens shows lines as its rows; every other lens leaves lines to the editor.
  if (window_.viewMode() == DocumentViewMode::log)
    return int64_t(window_.lenses().logLens().logView()->lens().scroll().model.topPosition);
  return window_.editorView()->currentTopLine();
}

void WindowGoToHost::showLine(int64_t line) {
  if (std::shared_ptr<PieceTableBuffer> document = window_.session.documentBuffer)
    window_.lenses().goTo(LensGoTo::line(line), *document);
}

bool WindowGoToHost::canPlaceCaret() const {
  return window_.viewMode() != DocumentViewMode::text || window_.editorView()->editController() != nullptr;
}

void WindowGoToHost::placeCaret(int64_t line) {
  std::shared_ptr<PieceTableBuffer> document = window_.session.documentBuffer;
  if (window_.viewMode() == DocumentViewMode::text && document) window_.jumpToOffset(document->byteOffset(line));
}

void WindowGoToHost::showGoingToLine(std::optional<int64_t> line) { window_.statusBar()->setGoingToLine(line); }

}  // namespace quarn
