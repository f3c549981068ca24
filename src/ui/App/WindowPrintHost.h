#pragma once
// Printing the text lens's document through the print panel, with the scope and line numbers as
// the panel's own tab; the window as its print flow sees it, with the flow that holds a
// whole-document job until the index is complete and then draws its pages one per turn of the
// window's event loop. Main thread.
#include <memory>

#include "App/PrintFlow.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowRunProgress.h"

namespace quarn {

class WindowPrintHost final : public PrintFlowHost,
                              public WindowDocumentListener,
                              public std::enable_shared_from_this<WindowPrintHost> {
 public:
  explicit WindowPrintHost(WindowContext& context);

  // The print panel over the window; nothing outside the text lens or without a document.
  void printDocument();

  std::shared_ptr<PieceTableBuffer> shownDocument() const override;
  std::string printedName() const override;
  void showPrintProgress(const std::string& message, std::function<void()> cancel) override {
    progress_.show(message, std::move(cancel));
  }
  void hidePrintProgress() override { progress_.hide(); }
  void schedulePrintStep(std::function<void()> step) override;

  // A whole-document job waiting for the index prints once the index is complete; a new document
  // gives it up.
  void indexDidProgress() override { flow.indexDidProgress(); }
  void documentWillChange() override { flow.cancel(); }

  // The printing system shows no message of its own.
  void presentFailure(const std::string& name);

  PrintFlow flow;

 private:
  WindowContext& context_;
  WindowRunProgress progress_;
};

}  // namespace quarn
