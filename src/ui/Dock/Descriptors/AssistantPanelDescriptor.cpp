/*
 * Ties the chat's running reply and its context to the panel being hidden, activated or refreshed,
 * and reaches only for a chat that already exists, so none of these events builds one.
 */
#include "ui/Dock/Descriptors/AssistantPanelDescriptor.h"

namespace quarn {

AssistantPanelDescriptor::AssistantPanelDescriptor(std::function<std::unique_ptr<AIChatContentViewController>()> make)
    : FixedPanelDescriptor(DockPanel::assistant, {400, 640}, DockPanelRefreshPolicy::always, 0, std::move(make)) {}

void AssistantPanelDescriptor::didHide() {
  // A reply nobody sees would only spend the user's tokens.
  if (AIChatContentViewController* chat = lazyContent().existing()) chat->session().cancel();
}

void AssistantPanelDescriptor::didBecomeKey() {
  if (AIChatContentViewController* chat = lazyContent().existing()) chat->refreshContext();
}

// A refresh and becoming key need the same work.
void AssistantPanelDescriptor::refresh() { didBecomeKey(); }

}  // namespace quarn
