#pragma once
// The window as Go to Line sees it, with the flow that waits for lines not yet indexed. Main thread.
#include "App/GoToLineFlow.h"

namespace quarn {

class MainWindowController;

class WindowGoToHost final : public GoToLineHost {
 public:
  explicit WindowGoToHost(MainWindowController& window) : flow(*this), window_(window) {}

  std::shared_ptr<PieceTableBuffer> shownDocument() const override;
  int64_t viewTop() const override;
  void showLine(int64_t line) override;
  bool canPlaceCaret() const override;
  void placeCaret(int64_t line) override;
  void showGoingToLine(std::optional<int64_t> line) override;

  GoToLineFlow flow;

 private:
  MainWindowController& window_;
};

}  // namespace quarn
