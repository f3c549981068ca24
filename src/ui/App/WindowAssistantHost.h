#pragma once
// The window as the assistant reaches it: its coordinator's edit host, its tools' window and the
// context flow, with the review of a proposed edit. The coordinator may keep it past the window,
// which it then reports closed. Main thread.
#include <memory>

#include "AI/AICoordinator.h"
#include "AI/AgentToolWindow.h"
#include "App/AssistantContextFlow.h"
#include "App/DocumentSession.h"
#include "Model/DocumentViewMode.h"
#include "ui/App/WindowContext.h"

namespace quarn {

class WindowAssistantHost final : public AIEditHost,
                                  public AgentToolWindow,
                                  public AssistantContextHost,
                                  public WindowDocumentListener {
 public:
  // The context goes with the window.
  explicit WindowAssistantHost(std::weak_ptr<WindowContext> context);

  std::shared_ptr<EditController> editController() const override;
  bool isDocumentClosed() const override;
  WindowPrompter* prompter() override;
  ChatContext assembleAIContext(int64_t budget) override { return flow.assemble(budget); }
  // The review sheet over the window; nothing when the proposal changes nothing.
  void presentProposal(const EditProposal& proposal) override;

  // MARK: The tools

  std::shared_ptr<PieceTableBuffer> documentBuffer() const override { return document(); }
  std::shared_ptr<EditController> documentEditController() const override { return editController(); }
  bool showsTextLens() const override;
  std::vector<FlatSymbol> toolOutline() const override;
  std::optional<ByteRange> toolEnclosingNode(int64_t byteOffset) const override;

  // MARK: The context

  std::shared_ptr<PieceTableBuffer> document() const override;
  int64_t viewTopLine() const override;
  std::optional<ByteRange> enclosingNode(int64_t offset) const override;
  std::optional<std::filesystem::path> documentFile() const override;
  std::optional<std::vector<std::filesystem::path>> openFiles() const override;
  uint64_t windowNumber() const override;
  bool isAssistantPanelVisible() const override;
  void refreshAssistantPanel() override;

  // WindowDocumentListener: the context follows a new document.
  void documentInstalled() override { flow.scheduleRefresh(); }

  AssistantContextFlow flow;

 private:
  // None once the window is gone.
  std::shared_ptr<WindowContext> window() const { return context_.lock(); }

  std::weak_ptr<WindowContext> context_;
};

}  // namespace quarn
