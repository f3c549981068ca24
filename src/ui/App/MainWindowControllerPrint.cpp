// Printing, as the window's print host does it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"

namespace quarn {

namespace {

class PrintWindow final : public WindowAdapter<WindowPrintHost::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  QWidget& widget() const override { return window_; }
  std::shared_ptr<PieceTableBuffer> documentBuffer() const override { return window_.session.documentBuffer; }
  std::string documentName() const override { return window_.identity().name; }
  DocumentViewMode viewMode() const override { return window_.viewMode(); }
  EditorView& editorView() const override { return *window_.editorView(); }
  WindowPrompter& prompter() const override { return window_.prompter(); }
  WindowRunProgress::Banner& runBanner() const override { return window_.runBanner(); }
};

}  // namespace

WindowPrintHost& MainWindowController::printHost() {
  if (!state_->print) {
    state_->print = std::make_shared<WindowPrintHost>(std::make_unique<PrintWindow>(*this));
    state_->listeners.add(state_->print);
  }
  return *state_->print;
}

}  // namespace quarn
