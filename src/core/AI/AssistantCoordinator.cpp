/*
 * Runs the assistant's commands that need a window: choosing the provider, storing its key and
 * rewriting the selection. A rewrite goes from editSelection, by way of a prompt when no
 * instruction was given, to startRewrite, which sends the request, and then to rewriteEvent, which
 * gathers the reply and shows it as a proposal. A shared Rewrite record carries the document's
 * revision and the range through these steps, so that a changed document is noticed before sending
 * and again before proposing. Prompt and stream callbacks hold the coordinator through
 * shared_from_this, so it must be owned by a shared_ptr.
 */
#include "AI/AssistantCoordinator.h"

#include <algorithm>

#include "AI/AIConfig.h"
#include "Context/ContextSource.h"
#include "Editing/EditController.h"
#include "platform/WindowPrompter.h"

namespace quarn {

namespace {

// Blank text gives an empty string, which callers treat as no instruction. For "  a b " the first
// and last kept positions are 2 and 4, so three bytes, "a b", remain.
std::string trimmed(const std::string& text) {
  constexpr const char* kBlanks = " \t\r\n\v\f";
  const size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

AlertRequest alert(AlertRequest::Style style, std::string message, std::string informative,
                   std::vector<std::string> buttons = {}) {
  return AlertRequest{style, std::move(message), std::move(informative), std::move(buttons)};
}

// The length of the bytes without a character cut off at their end.
size_t completeCharacters(const Bytes& bytes) {
  const size_t size = bytes.size();
  // A sequence is at most four bytes: look back at most three for its lead byte.
  for (size_t back = 1; back <= std::min<size_t>(3, size); ++back) {
    const uint8_t byte = bytes[size - back];
    // Continuation bytes are stepped over until the byte that starts the last character is found.
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    if (byte < 0x80) return size;
    // The lead byte tells how long the character should be. If the bytes end in E2 82, the lead is
    // 2 back but announces 3, so both are dropped; with E2 82 AC the length equals the distance
    // and nothing is.
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return length > back ? size - back : size;
  }
  // Reached for no bytes at all, or after nothing but continuation bytes. Three of them behind a
  // four-byte lead are a complete character, so nothing is cut.
  return size;
}

}  // namespace

// Forwards to the settings' recorder and tells the changes the key status would show.
class AssistantCoordinator::NotifyingRecorder final : public KeyVerificationRecording {
 public:
  NotifyingRecorder(std::shared_ptr<KeyVerificationRecording> inner, std::shared_ptr<DefaultsStore> defaults,
                    std::function<void()> changed)
      : inner_(std::move(inner)), defaults_(std::move(defaults)), changed_(std::move(changed)) {}

  void recordVerified(AIProviderKind kind) override {
    record(kind, [&] { inner_->recordVerified(kind); });
  }
  void recordFailed(AIProviderKind kind) override {
    record(kind, [&] { inner_->recordFailed(kind); });
  }

 private:
  template <typename Record>
  void record(AIProviderKind kind, Record&& write) {
    if (!inner_) return;
    // The flags are compared around the write because a rewrite records success for every piece of
    // text; the listener hears of it only when a stored flag really changed.
    const auto before = flags(kind);
    write();
    if (flags(kind) != before && changed_) changed_();
  }
  std::pair<std::optional<bool>, std::optional<bool>> flags(AIProviderKind kind) const {
    // Without a store both readings are equal, so the write still happens but no change is told.
    if (!defaults_) return {};
    return {defaults_->boolean(AIKeyState::verifiedKey(kind)), defaults_->boolean(AIKeyState::failedKey(kind))};
  }

  std::shared_ptr<KeyVerificationRecording> inner_;
  std::shared_ptr<DefaultsStore> defaults_;
  std::function<void()> changed_;
};

// One rewrite from the selection to its proposal.
struct AssistantCoordinator::Rewrite {
  // Held weakly, so a rewrite waiting for its prompt or its reply does not keep a closed window
  // alive.
  std::weak_ptr<AIEditHost> window;
  // The document as it was asked about: this editor at this undo revision.
  std::weak_ptr<EditController> controller;
  int64_t revision = 0;
  // First the whole selection, then narrowed by startRewrite to the part the model was shown. Its
  // byte offsets hold only for the revision above.
  ByteRange range;
  AIProviderKind kind = AIProviderKind::anthropic;
  std::string reply;

  // The window still shows the document unchanged.
  bool documentUnchanged(AIEditHost& host) const {
    // The same editor is required as well as the same revision, since another document's editor
    // could stand at an equal number. If the old editor is gone, lock() gives null and cannot
    // match.
    const std::shared_ptr<EditController> current = host.editController();
    return !host.isDocumentClosed() && current && current == controller.lock() &&
           current->undo->revision() == revision;
  }
};

// The recorder is built from services_, not from the moved-out parameter, so services_ must be
// declared before recorder_: members are initialized in order of declaration. Its callback holds a
// plain `this`, as shared_from_this cannot be used in a constructor, so it must not be called once
// the coordinator is gone.
AssistantCoordinator::AssistantCoordinator(Services services, std::shared_ptr<AIProvider> provider)
    : services_(std::move(services)),
      provider_(std::move(provider)),
      recorder_(std::make_shared<NotifyingRecorder>(services_.keyRecorder, services_.defaults,
                                                    [this] { keyStatusChanged(); })) {}

void AssistantCoordinator::keyStatusChanged() const {
  if (onKeyStatusChanged) onKeyStatusChanged();
}

// Made at first use from the stored choice, unless one was passed to the constructor. It can still
// be null when there is no factory or no store, so callers must check.
std::shared_ptr<AIProvider> AssistantCoordinator::provider() {
  if (!provider_ && services_.makeProvider && services_.defaults)
    provider_ = services_.makeProvider(AIProviderSelection::current(*services_.defaults));
  return provider_;
}

KeyVerificationRecording& AssistantCoordinator::keyRecorder() { return *recorder_; }

void AssistantCoordinator::chooseProvider() {
  const std::shared_ptr<AIEditHost> window = services_.activeWindow ? services_.activeWindow() : nullptr;
  WindowPrompter* prompter = window ? window->prompter() : nullptr;
  if (!prompter || !services_.defaults) return;
  const AIProviderKind current = AIProviderSelection::current(*services_.defaults);
  ChoicePromptRequest prompt;
  prompt.alert = alert(AlertRequest::Style::informational, kProviderTitle, kProviderText, {"Choose", "Cancel"});
  // The choices are in the order of kAllAIProviderKinds, so the index the prompt returns can be
  // used on that array directly.
  for (AIProviderKind kind : kAllAIProviderKinds) prompt.choices.emplace_back(displayName(kind));
  prompt.selected =
      size_t(std::find(kAllAIProviderKinds.begin(), kAllAIProviderKinds.end(), current) - kAllAIProviderKinds.begin());
  prompt.tooltip = kProviderToolTip;
  prompt.width = 260;
  prompt.height = 24;
  prompter->presentChoicePrompt(prompt, [self = shared_from_this()](std::optional<size_t> choice) {
    if (!choice || *choice >= kAllAIProviderKinds.size()) return;
    DefaultsStore& defaults = *self->services_.defaults;
    // Stored before the new provider is made, because the selection is read back from the store to
    // make it. A rewrite already sent goes on with its old client and keeps its own kind.
    defaults.set(AIProviderSelection::kProviderKey, std::string(toString(kAllAIProviderKinds[*choice])));
    if (self->services_.makeProvider)
      self->provider_ = self->services_.makeProvider(AIProviderSelection::current(defaults));
    // Verified and failed flags are kept per provider, so another choice can show another key
    // status.
    self->keyStatusChanged();
    if (self->onProviderChanged) self->onProviderChanged();
  });
}

void AssistantCoordinator::setApiKey() {
  const std::shared_ptr<AIEditHost> window = services_.activeWindow ? services_.activeWindow() : nullptr;
  WindowPrompter* prompter = window ? window->prompter() : nullptr;
  if (!prompter || !services_.defaults) return;
  // Fixed before the prompt opens: the key is saved for the provider named in the title, even if
  // another is chosen meanwhile.
  const AIProviderKind kind = AIProviderSelection::current(*services_.defaults);
  const std::string name(displayName(kind));
  // Providers that need no key get an explanation naming their settings instead of a key field.
  if (!requiresAPIKey(kind)) {
    const std::string settings = AIConfig::key(kind, "model") + " / " + AIConfig::key(kind, "endpoint");
    prompter->presentAlert(
        alert(AlertRequest::Style::informational, name + " needs no API key",
              "It runs locally. Configure its model/endpoint via the " + settings + " settings."),
        nullptr);
    return;
  }
  TextPromptRequest prompt;
  prompt.alert = alert(AlertRequest::Style::informational, name + " API Key", kKeyText, {"Save", "Cancel"});
  prompt.fieldWidth = 320;
  prompt.fieldHeight = 24;
  // Marks the field as secret, since what is typed here is the key itself.
  prompt.secure = true;
  std::weak_ptr<AIEditHost> weakWindow = window;
  prompter->presentTextPrompt(
      prompt, [self = shared_from_this(), kind, weakWindow](std::optional<std::string> text) {
        // No text means the prompt was dismissed; a stored key is then left alone.
        if (!text || !self->services_.keyWriters) return;
        // Written where keyring calls run: a locked keyring asks the user without freezing the window.
        AIKeyState::saveKeyLater(
            kind, *text, self->services_.keyWriters, self->services_.defaults,
            [self, weakWindow](std::optional<std::string> failure) {
              if (failure) {
                std::shared_ptr<AIEditHost> window = weakWindow.lock();
                // Saving ends later, and the window that asked may have gone by then. A failure is
                // shown in the active window instead, so it is not lost while there is one.
                if (!window && self->services_.activeWindow) window = self->services_.activeWindow();
                if (WindowPrompter* prompter = window ? window->prompter() : nullptr)
                  prompter->presentAlert(alert(AlertRequest::Style::warning, kKeyFailedPrefix + *failure, ""), nullptr);
                return;
              }
              // Told only after the save succeeded, so the status is not refreshed for a key that
              // was not stored.
              self->keyStatusChanged();
            });
      });
}

void AssistantCoordinator::editSelection(std::optional<std::string> instruction) {
  const std::shared_ptr<AIEditHost> window = services_.activeWindow ? services_.activeWindow() : nullptr;
  WindowPrompter* prompter = window ? window->prompter() : nullptr;
  if (!prompter) return;
  const std::shared_ptr<EditController> controller = window->editController();
  if (!controller || window->isDocumentClosed()) return;
  const Selection& primary = controller->carets().primary;
  // A caret selects nothing, so there is nothing to rewrite.
  if (primary.isCaret()) return;

  // The revision and range are taken before any prompt opens, so edits made while the user types
  // the instruction can be noticed.
  auto rewrite = std::make_shared<Rewrite>();
  rewrite->window = window;
  rewrite->controller = controller;
  rewrite->revision = controller->undo->revision();
  rewrite->range = primary.range();

  if (instruction) {
    const std::string given = trimmed(*instruction);
    // An instruction that was given but is blank ends the command here; it does not fall back to
    // the prompt.
    if (!given.empty()) startRewrite(window, rewrite, given);
    return;
  }
  TextPromptRequest prompt;
  prompt.alert = alert(AlertRequest::Style::informational, kRewriteTitle, kRewriteText, {"Generate", "Cancel"});
  prompt.fieldWidth = 340;
  prompt.fieldHeight = 24;
  prompter->presentTextPrompt(prompt, [self = shared_from_this(), rewrite](std::optional<std::string> text) {
    const std::string typed = text ? trimmed(*text) : std::string();
    const std::shared_ptr<AIEditHost> window = rewrite->window.lock();
    if (!typed.empty() && window) self->startRewrite(window, rewrite, typed);
  });
}

void AssistantCoordinator::startRewrite(const std::shared_ptr<AIEditHost>& window,
                                        const std::shared_ptr<Rewrite>& rewrite, const std::string& instruction) {
  // Typing while the question was open: the selection asked about is gone.
  if (!rewrite->documentUnchanged(*window)) return;
  // The budget limits the context in bytes, so a long selection can arrive shortened and marked
  // truncated.
  ChatContext context = window->assembleAIContext(kRewriteBudgetBytes);
  // The reply replaces exactly what the model was shown of the selection: a selection longer than
  // the budget reached it cut short, and the rest of it stays as it is.
  auto selection = std::find_if(context.chunks.begin(), context.chunks.end(), [](const ContextChunk& chunk) {
    // The label alone is not enough: without an origin there would be no place in the document to
    // put the reply.
    return chunk.label == SelectionContextSource::kLabel && chunk.origin;
  });
  if (selection == context.chunks.end()) return;
  // The byte budget can end inside a multi-byte character. Keeping half of it would send broken
  // text and make the replaced range split a character in the document.
  if (selection->truncated) selection->bytes.resize(completeCharacters(selection->bytes));
  const int64_t start = selection->origin->lower;
  // The end follows from the bytes kept. A selection at 100 that was cut to 42 bytes, the last two
  // an unfinished character, leaves 40 bytes and the range 100 to 140; text from 140 on is not
  // touched.
  selection->origin = ByteRange{start, start + int64_t(selection->bytes.size())};
  rewrite->range = *selection->origin;

  const std::shared_ptr<AIProvider> client = provider();
  if (!client) return;
  // Taken from the client that will answer, so key results are recorded for it even if the user
  // chooses another provider before the reply ends.
  rewrite->kind = client->kind();
  AIRequest request;
  request.instruction = instruction;
  request.context = std::move(context.chunks);
  request.systemPrompt = kRewriteSystemPrompt;
  request.appendsUserTurn = true;
  // A rewrite cannot be stopped once sent: the handle is not kept, the session keeps itself.
  client->send(request, [self = shared_from_this(), rewrite](const AIEvent& event) { self->rewriteEvent(rewrite, event); });
}

void AssistantCoordinator::rewriteEvent(const std::shared_ptr<Rewrite>& rewrite, const AIEvent& event) {
  if (const auto* text = std::get_if<AIEvent::TextDelta>(&event.payload)) {
    // Text can only come back if the service accepted the request, so the first piece already
    // proves the key. Later pieces record the same again.
    recorder_->recordVerified(rewrite->kind);
    rewrite->reply += text->text;
  } else if (const auto* error = std::get_if<AIEvent::Error>(&event.payload)) {
    // Other errors, such as a lost connection, say nothing about the key and leave its status
    // alone.
    if (error->kind == AIErrorKind::auth) recorder_->recordFailed(rewrite->kind);
    presentEditError(rewrite->window.lock(), kErrorTitle, error->message);
  } else if (std::holds_alternative<AIEvent::Done>(event.payload)) {
    const std::shared_ptr<AIEditHost> window = rewrite->window.lock();
    // With the window gone or its document closed there is nowhere to show a proposal, and the
    // reply is dropped without a message.
    if (!window || window->isDocumentClosed() || !window->editController()) return;
    // After an edit the stored offsets may point at other text, so the reply is refused with an
    // explanation rather than proposed in the wrong place.
    if (!rewrite->documentUnchanged(*window)) {
      presentEditError(window, kChangedTitle, kChangedText);
      return;
    }
    // One operation replaces the whole range. The reply can be moved out because the end of the
    // stream is its last use.
    window->presentProposal(EditProposal{{EditProposal::Op{rewrite->range, std::move(rewrite->reply)}}});
  }
}

void AssistantCoordinator::presentEditError(const std::shared_ptr<AIEditHost>& window, const std::string& title,
                                            const std::string& message) {
  // When a presenter is set it takes the place of the alert entirely, and no window is needed.
  if (editErrorPresenter) {
    editErrorPresenter(title, message);
    return;
  }
  std::shared_ptr<AIEditHost> target = window;
  // An error can arrive after its window has closed; the active window then shows it. With no
  // window or no prompter the message is not shown.
  if (!target && services_.activeWindow) target = services_.activeWindow();
  if (WindowPrompter* prompter = target ? target->prompter() : nullptr)
    prompter->presentAlert(alert(AlertRequest::Style::warning, title, message), nullptr);
}

}  // namespace quarn
