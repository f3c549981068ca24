#include "ui/App/WindowGoToHost.h"

#include "App/DocumentSession.h"
#include "App/GoToPrompts.h"
#include "Model/PieceTableBuffer.h"
#include "UI/DisplayText.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

// The prompts' answers come later: they reach the host only while the window that owns it lives.

void WindowGoToHost::promptInLens() {
  switch (LensKinds::goToPrompt(context_.viewMode())) {
    case LensGoToPrompt::line: return promptLine();
    case LensGoToPrompt::offset: return promptOffset();
    case LensGoToPrompt::row: return promptRow();
    case LensGoToPrompt::none: return;
  }
}

void WindowGoToHost::goToInLens(const LensGoTo& target, PieceTableBuffer& buffer) {
  if (&buffer != context_.session().documentBuffer.get()) return;
  context_.lensPresenter().goTo(target, buffer);
}

void WindowGoToHost::promptLine() {
  std::shared_ptr<PieceTableBuffer> buffer = context_.session().documentBuffer;
  if (!buffer) return;
  std::weak_ptr<WindowGoToHost> host = weak_from_this();
  std::weak_ptr<PieceTableBuffer> opened = buffer;
  GoToLineController::present(
      context_.prompter(), buffer->lineCount(),
      [host, opened](int64_t line) {
        auto self = host.lock();
        auto buffer = opened.lock();
        if (!self || buffer != self->context_.session().documentBuffer) return;
        // The line asked for now overtakes an End still waiting for the last line.
        self->context_.editorView().forgetEndRequest();
        self->context_.lensPresenter().logLens().logView()->lens().forgetEndRequest();
        self->flow.goToLine(line);
      },
      DisplayText::numberLocale());
}

void WindowGoToHost::promptOffset() {
  // The byte view clamps the offset itself.
  promptTarget(GoToPrompts::offsetPrompt(), [](const std::string& text) -> std::optional<LensGoTo> {
    if (std::optional<int64_t> offset = GoToPrompts::parseByteOffset(text)) return LensGoTo::offset(*offset);
    return std::nullopt;
  });
}

void WindowGoToHost::promptRow() {
  promptTarget(GoToPrompts::rowPrompt(), [](const std::string& text) -> std::optional<LensGoTo> {
    if (std::optional<int64_t> row = GoToPrompts::parseRow(text)) return LensGoTo::row(*row);
    return std::nullopt;
  });
}

void WindowGoToHost::promptTarget(const TextPromptRequest& prompt,
                                  std::function<std::optional<LensGoTo>(const std::string&)> target) {
  if (!context_.session().documentBuffer) return;
  std::weak_ptr<WindowGoToHost> host = weak_from_this();
  std::weak_ptr<PieceTableBuffer> opened = context_.session().documentBuffer;
  context_.prompter().presentTextPrompt(prompt, [host, opened, target](std::optional<std::string> text) {
    auto self = host.lock();
    auto buffer = opened.lock();
    if (!self || !buffer || !text) return;
    if (std::optional<LensGoTo> found = target(*text)) self->goToInLens(*found, *buffer);
  });
}

void WindowGoToHost::promptByte() {
  std::shared_ptr<PieceTableBuffer> document = context_.session().documentBuffer;
  if (!document || !LensKinds::supportsByteAddressing(context_.viewMode())) return;
  std::weak_ptr<WindowGoToHost> host = weak_from_this();
  context_.prompter().presentTextPrompt(GoToPrompts::byteOffsetPrompt(document->byteCount()),
                                        [host](std::optional<std::string> text) {
                                          auto self = host.lock();
                                          if (!self || !text) return;
                                          if (std::optional<int64_t> offset = GoToPrompts::parseByteOffset(*text))
                                            self->goToByteOffset(*offset);
                                        });
}

void WindowGoToHost::goToByteOffset(int64_t offset) {
  std::shared_ptr<PieceTableBuffer> buffer = context_.session().documentBuffer;
  if (!buffer) return;
  goToInLens(LensGoTo::offset(GoToPrompts::clampedOffset(offset, buffer->byteCount())), *buffer);
}

void WindowGoToHost::promptLogFilter() { promptFilter(GoToPrompts::logFilterPrompt(), &WindowLenses::logFilter); }

void WindowGoToHost::promptTableFilter() { promptFilter(GoToPrompts::tableFilterPrompt(), &WindowLenses::tableFilter); }

void WindowGoToHost::promptFilter(const TextPromptRequest& prompt, FilterSetter apply) {
  std::weak_ptr<WindowGoToHost> host = weak_from_this();
  context_.prompter().presentTextPrompt(prompt, [host, apply](std::optional<std::string> text) {
    auto self = host.lock();
    if (!self || !text) return;
    (self->lenses_.*apply)(text->empty() ? std::nullopt : std::optional(*text));
  });
}

// MARK: Go to Line's host

std::shared_ptr<PieceTableBuffer> WindowGoToHost::shownDocument() const { return context_.session().documentBuffer; }

int64_t WindowGoToHost::viewTop() const {
  // The log lens shows lines as its rows; every other lens leaves lines to the editor.
  if (context_.viewMode() == DocumentViewMode::log)
    return int64_t(context_.lensPresenter().logLens().logView()->lens().scroll().model.topPosition);
  return context_.editorView().currentTopLine();
}

void WindowGoToHost::showLine(int64_t line) {
  if (std::shared_ptr<PieceTableBuffer> document = context_.session().documentBuffer)
    context_.lensPresenter().goTo(LensGoTo::line(line), *document);
}

bool WindowGoToHost::canPlaceCaret() const {
  return context_.viewMode() != DocumentViewMode::text || context_.editorView().editController() != nullptr;
}

void WindowGoToHost::placeCaret(int64_t line) {
  std::shared_ptr<PieceTableBuffer> document = context_.session().documentBuffer;
  if (context_.viewMode() == DocumentViewMode::text && document) context_.textBinding().jumpToOffset(document->byteOffset(line));
}

void WindowGoToHost::showGoingToLine(std::optional<int64_t> line) { context_.statusBar().setGoingToLine(line); }

}  // namespace quarn
