// Going to a line, row or byte offset through the window's prompts.
#include <QPointer>

#include "App/GoToPrompts.h"
#include "Model/PieceTableBuffer.h"
#include "UI/DisplayText.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"

namespace quarn {

GoToLineFlow& MainWindowController::goToLineFlow() {
  if (!goTo_) goTo_ = std::make_shared<WindowGoToHost>(*this);
  return goTo_->flow;
}

std::optional<int64_t> MainWindowController::parseByteOffset(std::string_view text) {
  return GoToPrompts::parseByteOffset(text);
}

void MainWindowController::promptGoToInLens() {
  switch (LensKinds::goToPrompt(viewMode())) {
    case LensGoToPrompt::line: return promptGoToLine();
    case LensGoToPrompt::offset: return promptGoToOffset();
    case LensGoToPrompt::row: return promptGoToRow();
    case LensGoToPrompt::none: return;
  }
}

void MainWindowController::goToInLens(const LensGoTo& target, PieceTableBuffer& buffer) {
  // A target meant for a document the window no longer shows goes nowhere.
  if (&buffer != session.documentBuffer.get()) return;
  lenses_.presenter->goTo(target, buffer);
}

void MainWindowController::promptGoToLine() {
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  if (!buffer) return;
  QPointer<MainWindowController> window(this);
  std::weak_ptr<PieceTableBuffer> opened = buffer;
  GoToLineController::present(
      *windowPrompter_, buffer->lineCount(),
      [window, opened](int64_t line) {
        auto buffer = opened.lock();
        if (!window || buffer != window->session.documentBuffer) return;
        // The line asked for now overtakes an End still waiting for the last line.
        window->editorView_->forgetEndRequest();
        window->lenses_.presenter->logLens().logView()->lens().forgetEndRequest();
        window->goToLineFlow().goToLine(line);
      },
      DisplayText::numberLocale());
}

void MainWindowController::promptGoToOffset() {
  if (!session.documentBuffer) return;
  QPointer<MainWindowController> window(this);
  std::weak_ptr<PieceTableBuffer> opened = session.documentBuffer;
  windowPrompter_->presentTextPrompt(GoToPrompts::offsetPrompt(), [window, opened](std::optional<std::string> text) {
    auto buffer = opened.lock();
    if (!window || !buffer || !text) return;
    // The byte view clamps the offset itself.
    if (std::optional<int64_t> offset = GoToPrompts::parseByteOffset(*text)) {
      window->goToInLens(LensGoTo::offset(*offset), *buffer);
    }
  });
}

void MainWindowController::promptGoToRow() {
  if (!session.documentBuffer) return;
  QPointer<MainWindowController> window(this);
  std::weak_ptr<PieceTableBuffer> opened = session.documentBuffer;
  windowPrompter_->presentTextPrompt(GoToPrompts::rowPrompt(), [window, opened](std::optional<std::string> text) {
    auto buffer = opened.lock();
    if (!window || !buffer || !text) return;
    if (std::optional<int64_t> row = GoToPrompts::parseRow(*text)) window->goToInLens(LensGoTo::row(*row), *buffer);
  });
}

void MainWindowController::promptGoToByte() {
  if (!session.documentBuffer || !LensKinds::supportsByteAddressing(viewMode())) return;
  QPointer<MainWindowController> window(this);
  windowPrompter_->presentTextPrompt(GoToPrompts::byteOffsetPrompt(session.documentBuffer->byteCount()),
                                     [window](std::optional<std::string> text) {
                                       if (!window || !text) return;
                                       if (std::optional<int64_t> offset = GoToPrompts::parseByteOffset(*text)) {
                                         window->goToByteOffset(*offset);
                                       }
                                     });
}

void MainWindowController::goToByteOffset(int64_t offset) {
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  if (!buffer) return;
  goToInLens(LensGoTo::offset(GoToPrompts::clampedOffset(offset, buffer->byteCount())), *buffer);
}

void MainWindowController::promptLogFilter() {
  QPointer<MainWindowController> window(this);
  windowPrompter_->presentTextPrompt(GoToPrompts::logFilterPrompt(), [window](std::optional<std::string> text) {
    if (!window || !text) return;
    window->logFilter(text->empty() ? std::nullopt : std::optional(*text));
  });
}

void MainWindowController::promptTableFilter() {
  QPointer<MainWindowController> window(this);
  windowPrompter_->presentTextPrompt(GoToPrompts::tableFilterPrompt(), [window](std::optional<std::string> text) {
    if (!window || !text) return;
    window->tableFilter(text->empty() ? std::nullopt : std::optional(*text));
  });
}

}  // namespace quarn
