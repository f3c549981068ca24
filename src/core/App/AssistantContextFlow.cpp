/*
 * Gathers a request from the host's current state at each call and hands it to the assembler,
 * keeping no document state between calls. Refreshes are debounced through one pending task, which
 * each new request replaces.
 */
#include "App/AssistantContextFlow.h"

#include "Editing/EditController.h"
#include "Language/LanguageDetector.h"
#include "platform/Dispatch.h"

namespace quarn {

AssistantContextFlow::~AssistantContextFlow() {
  if (pendingRefresh_) pendingRefresh_->cancel();
}

ChatContext AssistantContextFlow::assemble(int64_t budget) const {
  DocumentContextRequest request;
  request.buffer = host_.document();
  if (!request.buffer) return {};
  const std::shared_ptr<EditController> controller = host_.documentEditController();
  // A bare caret is no selection; leaving it unset lets the enclosing node be looked up below.
  if (controller && !controller->carets().primary.isCaret()) request.selection = controller->carets().primary.range();
  request.topLine = host_.viewTopLine();
  // Without a controller there is no caret yet, so the node is sought at offset 0.
  if (!request.selection)
    request.enclosingNode = host_.enclosingNode(controller ? controller->carets().primary.head : 0);
  const std::optional<std::filesystem::path> file = host_.documentFile();
  if (file) {
    request.activePath = file->string();
    request.language = LanguageDetector::languageName(*file);
    request.documentLabel = request.activePath;
  } else {
    request.documentLabel = DocumentContextRequest::untitledDocumentLabel(host_.windowNumber());
  }
  if (const std::optional<std::vector<std::filesystem::path>> open = host_.openFiles()) {
    for (const std::filesystem::path& path : *open) request.openPaths.push_back(path.string());
  } else if (file) {
    // Without a window list, the document's own file stands as the only open one.
    request.openPaths.push_back(file->string());
  }
  request.budgetBytes = budget;
  return DocumentContextAssembler().assemble(request);
}

void AssistantContextFlow::scheduleRefresh() {
  if (!host_.isAssistantPanelVisible()) return;
  if (pendingRefresh_) pendingRefresh_->cancel();
  std::weak_ptr<const int> alive = lifetime_;
  pendingRefresh_ = MainQueue::asyncAfter(kRefreshDelay, [this, alive] {
    // The lifetime is tested first, since host_ is reached through this flow, which may be gone.
    if (alive.expired() || host_.isDocumentClosed()) return;
    host_.refreshAssistantPanel();
  });
}

}  // namespace quarn
