#pragma once
// The assistant panel's descriptor: its chat content is made on first need by the closure the
// application gives (a client for the chosen provider, the key status, the active window's context
// and a tool dispatcher per agentic turn). Hiding the panel stops a running reply; becoming the
// active window or a refresh reads the context again. Main thread.
#include <functional>
#include <memory>

#include "ui/AI/AIChatContentViewController.h"
#include "ui/Dock/Descriptors/PanelDescriptors.h"

namespace quarn {

class AssistantPanelDescriptor final : public FixedPanelDescriptor<AIChatContentViewController> {
 public:
  explicit AssistantPanelDescriptor(std::function<std::unique_ptr<AIChatContentViewController>()> make);

  void didHide() override;
  void didBecomeKey() override;
  void refresh() override;
};

}  // namespace quarn
