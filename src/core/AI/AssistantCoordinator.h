#pragma once
// The application's assistant coordinator: it keeps the provider client (made for the current
// choice on first use, replaced only when the user chooses another), asks for the provider and the
// API key through the active window's prompter, and runs "Edit Selection with AI": a one-shot
// request that rewrites the selection and shows the reply as a proposal to review. A rewrite is
// bound to the document as it was when asked (the same editor at the same undo revision); a
// document that changed or closed meanwhile is never patched. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "AI/AICoordinator.h"
#include "AI/AIKeyState.h"
#include "AI/SecretStore.h"
#include "platform/DefaultsStore.h"

namespace quarn {

class AssistantCoordinator final : public AICoordinator, public std::enable_shared_from_this<AssistantCoordinator> {
 public:
  static constexpr int64_t kRewriteBudgetBytes = 12288;
  static constexpr const char* kRewriteSystemPrompt =
      "Rewrite the user's selected text per the instruction. Return ONLY the replacement text \u2014 no "
      "explanation, no code fences.";

  static constexpr const char* kProviderTitle = "AI Provider";
  static constexpr const char* kProviderText =
      "Which backend the assistant uses. \u201cOpenAI-compatible\u201d also covers Groq, Together, OpenRouter, LM "
      "Studio, \u2026 (set ai.openai.endpoint). Ollama runs locally, no key.";
  static constexpr const char* kProviderToolTip =
      "Pick the backend the assistant sends to \u2014 this re-creates any open assistant";
  static constexpr const char* kKeyText = "Stored in your keyring (Secret Service) \u2014 never logged or placed in URLs.";
  static constexpr const char* kKeyFailedPrefix = "Could not store the API key: ";
  static constexpr const char* kRewriteTitle = "Edit Selection with AI";
  static constexpr const char* kRewriteText = "Describe the change. The result is shown as a diff to review.";
  static constexpr const char* kErrorTitle = "AI error";
  static constexpr const char* kChangedTitle = "Document changed during AI edit";
  static constexpr const char* kChangedText =
      "The document changed while the response streamed. Re-select and try again.";

  struct Services {
    // The active document window; none without one.
    std::function<std::shared_ptr<AIEditHost>()> activeWindow;
    // "ai.provider" and the key flags.
    std::shared_ptr<DefaultsStore> defaults;
    // Records what replies made of the key (the settings' flags).
    std::shared_ptr<KeyVerificationRecording> keyRecorder;
    // Where a new API key is written.
    std::shared_ptr<SecretWriterResolving> keyWriters;
    // The client of a kind, as the provider factory makes it.
    std::function<std::shared_ptr<AIProvider>(AIProviderKind)> makeProvider;
  };

  // `provider`, when given, is the cached client to start with.
  explicit AssistantCoordinator(Services services, std::shared_ptr<AIProvider> provider = nullptr);

  std::shared_ptr<AIProvider> provider() override;
  void chooseProvider() override;
  void setApiKey() override;
  void editSelection(std::optional<std::string> instruction = std::nullopt) override;
  // Where every reply records what the service made of the key (a reply that streamed text, an
  // authentication refusal); a change of the flags is told through onKeyStatusChanged.
  KeyVerificationRecording& keyRecorder();

  // Shows a rewrite's errors (a title and a message); without one, an alert on the window.
  std::function<void(const std::string& title, const std::string& message)> editErrorPresenter;
  // After the user chose a provider (the dock rebuilds the assistant panel with the new client).
  std::function<void()> onProviderChanged;

 private:
  class NotifyingRecorder;
  struct Rewrite;

  void startRewrite(const std::shared_ptr<AIEditHost>& window, const std::shared_ptr<Rewrite>& rewrite,
                    const std::string& instruction);
  void rewriteEvent(const std::shared_ptr<Rewrite>& rewrite, const AIEvent& event);
  void presentEditError(const std::shared_ptr<AIEditHost>& window, const std::string& title,
                        const std::string& message);

  Services services_;
  std::shared_ptr<AIProvider> provider_;
  void keyStatusChanged() const;

  std::shared_ptr<NotifyingRecorder> recorder_;
};

}  // namespace quarn
