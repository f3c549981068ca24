// Going to a line, row or byte offset, as the window's go-to host prompts for them.
#include "App/GoToPrompts.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowOpening.h"

namespace quarn {

namespace {

class GoToWindow final : public WindowAdapter<WindowGoToHost::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  void jumpToOffset(int64_t offset) override { window_.jumpToOffset(offset); }
  void logFilter(const std::optional<std::string>& text) override { window_.logFilter(text); }
  void tableFilter(const std::optional<std::string>& text) override { window_.tableFilter(text); }
};

}  // namespace

WindowGoToHost& MainWindowController::goToHost() {
  if (!state_->goTo) {
    state_->goTo = std::make_shared<WindowGoToHost>(state_->context, std::make_unique<GoToWindow>(*this));
    state_->listeners.add(state_->goTo);
  }
  return *state_->goTo;
}

std::optional<int64_t> MainWindowController::parseByteOffset(std::string_view text) {
  return GoToPrompts::parseByteOffset(text);
}

}  // namespace quarn
