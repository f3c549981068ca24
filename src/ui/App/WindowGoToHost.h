#pragma once
// The window's go-to prompts (line, row, byte offset, the lenses' filters) and the window as Go to
// Line sees it, with the flow that waits for lines not yet indexed. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "App/GoToLineFlow.h"
#include "Lenses/LensProtocol.h"
#include "platform/WindowPrompter.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowLenses.h"

namespace quarn {

class WindowGoToHost final : public GoToLineHost,
                             public WindowDocumentListener,
                             public std::enable_shared_from_this<WindowGoToHost> {
 public:
  // The filters are the lenses'.
  WindowGoToHost(WindowContext& context, WindowLenses& lenses) : flow(*this), context_(context), lenses_(lenses) {}

  // The prompt the current lens asks for; none in the terminal.
  void promptInLens();
  void promptLine();
  void promptOffset();
  void promptRow();
  // In a lens that addresses bytes.
  void promptByte();
  // Moves the current lens to the offset, clamped to the document.
  void goToByteOffset(int64_t offset);
  // The entry as typed; an empty one clears the filter.
  void promptLogFilter();
  void promptTableFilter();

  std::shared_ptr<PieceTableBuffer> shownDocument() const override;
  int64_t viewTop() const override;
  void showLine(int64_t line) override;
  bool canPlaceCaret() const override;
  void placeCaret(int64_t line) override;
  void showGoingToLine(std::optional<int64_t> line) override;

  void indexDidProgress() override { flow.indexDidProgress(); }
  // A line still waited for was asked of the lens or the document shown until now.
  void lensWillChange() override { flow.giveUp(); }

  GoToLineFlow flow;

 private:
  using FilterSetter = void (WindowLenses::*)(const std::optional<std::string>&);
  void promptFilter(const TextPromptRequest& prompt, FilterSetter apply);
  // The entry's target in the document shown when the prompt opened.
  void promptTarget(const TextPromptRequest& prompt, std::function<std::optional<LensGoTo>(const std::string&)> target);
  // A target meant for a document the window no longer shows goes nowhere.
  void goToInLens(const LensGoTo& target, PieceTableBuffer& buffer);

  WindowContext& context_;
  WindowLenses& lenses_;
};

}  // namespace quarn
