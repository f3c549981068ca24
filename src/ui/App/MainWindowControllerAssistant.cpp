// The window's side of the assistant, as its assistant host keeps it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowAssistantHost.h"

namespace quarn {

std::shared_ptr<WindowAssistantHost> MainWindowController::assistantHost() const { return state_->assistant; }

ChatContext MainWindowController::assembleAIContext(int64_t budget) const {
  return assistantHost()->flow.assemble(budget);
}

void MainWindowController::scheduleAssistantContextRefresh() { assistantHost()->flow.scheduleRefresh(); }

void MainWindowController::presentProposal(const EditProposal& proposal) { assistantHost()->presentProposal(proposal); }

}  // namespace quarn
