#pragma once
// The application's assistant outside the chat, as the commands and the dock reach it: the
// provider client the assistant uses, the choice of provider, the API key entry and "Edit
// Selection with AI". Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AI/AIProvider.h"
#include "Context/DocumentContextAssembler.h"
#include "Edits/EditProposal.h"

namespace quarn {

class EditController;
class WindowPrompter;

// A document window as the assistant's application-level actions see it.
class AIEditHost {
 public:
  virtual ~AIEditHost() = default;
  // The editor's edit controller; none until the document can be edited.
  virtual std::shared_ptr<EditController> editController() const = 0;
  virtual bool isDocumentClosed() const = 0;
  // The window's questions and alerts; none once the window is gone.
  virtual WindowPrompter* prompter() = 0;
  // What the assistant may see of the document within the budget.
  virtual ChatContext assembleAIContext(int64_t budget) = 0;
  // The review of a proposed edit; the user applies what they accept.
  virtual void presentProposal(const EditProposal& proposal) = 0;
};

class AICoordinator {
 public:
  virtual ~AICoordinator() = default;

  // The current client, made on first use and kept until the user chooses a provider.
  virtual std::shared_ptr<AIProvider> provider() { return nullptr; }
  // "AI Provider": the pop-up of the three services; the choice is stored under "ai.provider".
  virtual void chooseProvider() {}
  // The API key of the current provider, typed into a secure field and stored in the keyring.
  virtual void setApiKey() {}
  // Rewrites the active window's selection per the instruction (asked for when none is given) and
  // offers the result for review; nothing without a selection.
  virtual void editSelection(std::optional<std::string> instruction = std::nullopt) { (void)instruction; }

  // To be told whenever what the key status reads may have changed (a key stored, the provider
  // chosen, a reply recording the key): the key status is read afresh.
  std::function<void()> onKeyStatusChanged;
};

}  // namespace quarn
