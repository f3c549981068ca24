#pragma once
// What the assistant is given of a window's document: the selection, or else the structure node
// around the caret (the lines on screen without one), then the file's path and language and the
// files open in the program's windows, within a budget. And the assistant panel's refresh, once
// the caret has rested 0.2 s and only while the panel shows. Main thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Context/DocumentContextAssembler.h"
#include "Model/ByteRange.h"

namespace quarn {

class DelayedTask;
class EditController;
class PieceTableBuffer;

// What the flow needs from its window.
class AssistantContextHost {
 public:
  virtual ~AssistantContextHost() = default;
  virtual std::shared_ptr<PieceTableBuffer> document() const = 0;
  // None until the document can be edited.
  virtual std::shared_ptr<EditController> documentEditController() const = 0;
  // The first line on screen, 0-based.
  virtual int64_t viewTopLine() const = 0;
  // The innermost structure node around the offset, when the view's highlighting knows structure.
  virtual std::optional<ByteRange> enclosingNode(int64_t offset) const = 0;
  virtual std::optional<std::filesystem::path> documentFile() const = 0;
  // The files of the program's windows in window order, this one's included; none for a window
  // kept by no document controller.
  virtual std::optional<std::vector<std::filesystem::path>> openFiles() const = 0;
  // A number no other window has, for an untitled document's label.
  virtual uint64_t windowNumber() const = 0;
  virtual bool isDocumentClosed() const = 0;
  virtual bool isAssistantPanelVisible() const = 0;
  virtual void refreshAssistantPanel() = 0;
};

class AssistantContextFlow {
 public:
  static constexpr auto kRefreshDelay = std::chrono::milliseconds(200);

  explicit AssistantContextFlow(AssistantContextHost& host) : host_(host) {}
  ~AssistantContextFlow();
  AssistantContextFlow(const AssistantContextFlow&) = delete;
  AssistantContextFlow& operator=(const AssistantContextFlow&) = delete;

  // Empty without a document.
  ChatContext assemble(int64_t budget) const;
  // The panel is refreshed once no other request came for kRefreshDelay; a hidden panel is not,
  // nor the panel of a window closed meanwhile.
  void scheduleRefresh();

 private:
  AssistantContextHost& host_;
  std::shared_ptr<DelayedTask> pendingRefresh_;
  // Refreshes that come due after the flow is gone are dropped.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
