#pragma once
// A provider whose replies the test writes: every request is kept with its event sink and handle,
// and the test delivers events to any of them, or lets the provider answer inside send.
#include <functional>
#include <memory>
#include <vector>

#include "AI/AIProvider.h"

namespace quarn::test {

class ScriptedAIProvider final : public AIProvider {
 public:
  struct Handle final : AICancellable {
    bool cancelled = false;
    void cancel() override { cancelled = true; }
  };
  struct Sent {
    AIRequest request;
    std::function<void(const AIEvent&)> onEvent;
    std::shared_ptr<Handle> handle;
  };

  explicit ScriptedAIProvider(AIProviderKind kind = AIProviderKind::anthropic) : kind_(kind) {}

  AIProviderKind kind() const override { return kind_; }

  std::shared_ptr<AICancellable> send(const AIRequest& request, std::function<void(const AIEvent&)> onEvent) override {
    sent.push_back(Sent{request, onEvent, std::make_shared<Handle>()});
    std::shared_ptr<Handle> handle = sent.back().handle;
    if (answerInline) {
      for (const AIEvent& event : answerInline(request, sent.size() - 1)) onEvent(event);
    }
    return handle;
  }

  // Delivers the events to the request of that index, as a service's stream would.
  void deliver(size_t index, const std::vector<AIEvent>& events) {
    const std::function<void(const AIEvent&)> sink = sent.at(index).onEvent;
    for (const AIEvent& event : events) sink(event);
  }
  void deliverToLast(const std::vector<AIEvent>& events) { deliver(sent.size() - 1, events); }

  // When set, every request is answered inside send with these events.
  std::function<std::vector<AIEvent>(const AIRequest&, size_t index)> answerInline;
  std::vector<Sent> sent;

 private:
  AIProviderKind kind_;
};

}  // namespace quarn::test
