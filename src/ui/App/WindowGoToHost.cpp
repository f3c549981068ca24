/*
 * Carries the window's go-to, find, quick open, symbol and added-caret commands to the views that
 * do the work. A go-to prompt answers later, so its callback holds the host weakly and passes the
 * answer through inTurn, which lines it up with the editor's input. Line answers then go to the Go
 * to Line flow, which this object serves as host, while offsets and rows reach the lens presenter
 * through goToInLens. Find commands go to the layout's find bar, and the pickers come from the
 * command presenter, with a beep when quick open or the symbol picker could not be shown.
 */
#include "ui/App/WindowGoToHost.h"

#include <QLineEdit>
#include <QPointer>

#include "App/DocumentSession.h"
#include "App/GoToPrompts.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "UI/DisplayText.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowGroup.h"
#include "ui/App/WindowLayout.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

namespace {

// How to list the workspace folder as its folder panel shows it: a folder on this machine is
// listed anew on the pool (which reads its ignore file), a host's through the panel's listing,
// which asks the host's agent.
std::function<WorkspaceListing()> workspaceListing(const std::filesystem::path& root, const WindowGroup& group) {
  // The native text of the root decides: one that starts with "ssh:" is a host's folder. The local
  // function captures just the path, so the folder is read when the function is called, not here.
  if (!root.native().starts_with("ssh:")) return [root] { return WorkspaceListing::local(root); };
  std::optional<WorkspaceListing> shown = group.workspaceListing();
  // Without a listing that has a lister, the result is an empty function, which callers must allow
  // for.
  if (!shown || !shown->lister) return nullptr;
  // Each call returns a copy of the listing taken above; the panel is not asked again.
  return [shown = std::move(*shown)] { return shown; };
}

}  // namespace

// The prompts' answers come later: they reach the host only while the window that owns it lives,
// and in their turn after what the user did before them that waits for the document.

void WindowGoToHost::inTurn(const std::weak_ptr<WindowGoToHost>& host, std::function<void()> go) {
  // The host is locked here just to queue the action. It may be gone by the time the action runs,
  // so each action locks its own weak pointer again.
  if (auto self = host.lock()) self->context_.editorView().input().inOrder(std::move(go));
}

void WindowGoToHost::promptGoToInLens() {
  // The lens shown now picks the question; a lens with no go-to prompt ignores the command.
  switch (LensKinds::goToPrompt(context_.viewMode())) {
    case LensGoToPrompt::line: return promptLine();
    case LensGoToPrompt::offset: return promptOffset();
    case LensGoToPrompt::row: return promptRow();
    case LensGoToPrompt::none: return;
  }
}

void WindowGoToHost::goToInLens(const LensGoTo& target, PieceTableBuffer& buffer) {
  // A target worked out for one document must not move another: if the session has taken a
  // different buffer since, the request is dropped without a sound.
  if (&buffer != context_.session().documentBuffer.get()) return;
  context_.lensPresenter().goTo(target, buffer);
}

void WindowGoToHost::promptLine() {
  std::shared_ptr<PieceTableBuffer> buffer = context_.session().documentBuffer;
  if (!buffer) return;
  std::weak_ptr<WindowGoToHost> host = weak_from_this();
  std::weak_ptr<PieceTableBuffer> opened = buffer;
  // The line count is the one known as the prompt opens; an index still running may raise it
  // before the answer comes.
  GoToLineController::present(
      context_.prompter(), buffer->lineCount(),
      [host, opened](int64_t line) {
        inTurn(host, [host, opened, line] {
          auto self = host.lock();
          auto buffer = opened.lock();
          // The line was asked of the document open at the time, so an answer that finds another
          // one in the session is dropped.
          if (!self || buffer != self->context_.session().documentBuffer) return;
          // The line asked for now overtakes an End still waiting for the last line.
          self->context_.editorView().forgetEndRequest();
          // The log lens can hold such a request of its own, so both are cleared whichever lens is
          // showing, and before the flow starts.
          self->context_.lensPresenter().logLens().logView()->lens().forgetEndRequest();
          self->flow.goToLine(line);
        });
      },
      DisplayText::numberLocale());
}

void WindowGoToHost::promptOffset() {
  // The byte view clamps the offset itself.
  promptTarget(GoToPrompts::offsetPrompt(), [](const std::string& text) -> std::optional<LensGoTo> {
    // Text that does not parse gives no target, and promptTarget then leaves the view where it is.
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

// The shared path of the offset and row prompts, which differ in their request and in how `target`
// reads the text. The text is parsed when the answer's turn comes, and goToInLens then checks that
// the buffer is still the session's.
void WindowGoToHost::promptTarget(const TextPromptRequest& prompt,
                                  std::function<std::optional<LensGoTo>(const std::string&)> target) {
  if (!context_.session().documentBuffer) return;
  std::weak_ptr<WindowGoToHost> host = weak_from_this();
  std::weak_ptr<PieceTableBuffer> opened = context_.session().documentBuffer;
  context_.prompter().presentTextPrompt(prompt, [host, opened, target](std::optional<std::string> text) {
    // No text means the prompt was given up, so nothing is queued.
    if (!text) return;
    inTurn(host, [host, opened, target, text] {
      auto self = host.lock();
      auto buffer = opened.lock();
      if (!self || !buffer) return;
      if (std::optional<LensGoTo> found = target(*text)) self->goToInLens(*found, *buffer);
    });
  });
}

void WindowGoToHost::promptGoToByte() {
  std::shared_ptr<PieceTableBuffer> document = context_.session().documentBuffer;
  // Tested before asking, so the prompt does not open over a lens that cannot address bytes.
  if (!document || !LensKinds::supportsByteAddressing(context_.viewMode())) return;
  std::weak_ptr<WindowGoToHost> host = weak_from_this();
  context_.prompter().presentTextPrompt(
      GoToPrompts::byteOffsetPrompt(document->byteCount()), [host](std::optional<std::string> text) {
        // Parsed at once, unlike in promptTarget, so an unreadable answer never enters the queue.
        std::optional<int64_t> offset = text ? GoToPrompts::parseByteOffset(*text) : std::nullopt;
        if (!offset) return;
        // Just the number is carried along: goToByteOffset fits it to the document open when its
        // turn comes.
        inTurn(host, [host, offset = *offset] {
          if (auto self = host.lock()) self->goToByteOffset(offset);
        });
      });
}

void WindowGoToHost::goToByteOffset(int64_t offset) {
  std::shared_ptr<PieceTableBuffer> buffer = context_.session().documentBuffer;
  if (!buffer) return;
  // Clamped with the byte count of this moment, as edits made since the prompt may have changed
  // the length it named.
  goToInLens(LensGoTo::offset(GoToPrompts::clampedOffset(offset, buffer->byteCount())), *buffer);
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
  // In the text lens a caret needs the edit controller, which may not exist yet. Other lenses
  // answer true because placeCaret does nothing there, so there is nothing to wait for.
  return context_.viewMode() != DocumentViewMode::text || context_.editorView().editController() != nullptr;
}

void WindowGoToHost::placeCaret(int64_t line) {
  std::shared_ptr<PieceTableBuffer> document = context_.session().documentBuffer;
  // The text binding jumps by bytes, so the line is first turned into its starting offset in the
  // document.
  if (context_.viewMode() == DocumentViewMode::text && document) context_.textBinding().jumpToOffset(document->byteOffset(line));
}

void WindowGoToHost::showGoingToLine(std::optional<int64_t> line) { context_.statusBar().setGoingToLine(line); }

// MARK: Find

FindBarController& WindowGoToHost::findBar() const { return *layout_.findBar(); }

bool WindowGoToHost::isFindBarVisible() const { return !findBar().isHidden(); }
bool WindowGoToHost::isReplaceShown() const { return findBar().isReplaceShown(); }
void WindowGoToHost::setFindBarHeight(int height) { layout_.setFindBarHeight(height); }
void WindowGoToHost::openFindBar() { findBar().open(false); }
void WindowGoToHost::toggleReplace() { findBar().toggleReplace(); }
void WindowGoToHost::closeFindBar() { findBar().close(); }

bool WindowGoToHost::hasActiveFindQuery() const {
  const FindBarController& bar = findBar();
  // All three must hold: a search left in a hidden or closed bar does not count as active, nor
  // does an open bar with an empty field.
  return bar.model().isOpen() && !bar.isHidden() && !bar.searchField()->text().isEmpty();
}

void WindowGoToHost::findNext() { findBar().findNext(); }
void WindowGoToHost::findPrevious() { findBar().findPrevious(); }

// MARK: Navigation

bool WindowGoToHost::canQuickOpen() const { return context_.group().workspaceRoot().has_value(); }

void WindowGoToHost::presentQuickOpen() {
  std::optional<std::filesystem::path> root = context_.group().workspaceRoot();
  // Without a workspace root there is no listing either; the presenter is still asked, and its
  // refusal leads to the beep below.
  std::function<WorkspaceListing()> listing = root ? workspaceListing(*root, context_.group()) : nullptr;
  // The host goes with the window.
  QPointer<QWidget> window(&context_.widget());
  const bool shown =
      commands_.presenter().presentQuickOpen(window, root, listing, [this, window](const std::filesystem::path& url) {
        if (window) context_.group().openInGroup(url);
      });
  if (!shown) context_.prompter().beep();
}

bool WindowGoToHost::hasOutlineEntries() const { return !context_.textBinding().symbolOutline().empty(); }

void WindowGoToHost::presentGoToSymbol() {
  TextLensBinding& text = context_.textBinding();
  // The picker lists the outline as it is now, whatever was kept for the enabling test.
  text.invalidateSymbolOutline();
  QPointer<QWidget> window(&context_.widget());
  const bool shown =
      commands_.presenter().presentGoToSymbol(window, text.symbolOutline(), [this, window](int64_t byteOffset) {
        if (!window) return;
        // The picked offset dates from when the outline was listed. The jump goes to the place
        // atPlace hands back, not to that offset, and the window is checked again because this
        // callback too may run later.
        context_.editorView().input().atPlace(byteOffset, [this, window](int64_t at) {
          if (window) context_.textBinding().jumpToOffset(at);
        });
      });
  if (!shown) context_.prompter().beep();
}

bool WindowGoToHost::hasEditController() const { return context_.editorView().editController() != nullptr; }

void WindowGoToHost::addNextOccurrence() {
  withEditController([](EditController& controller) { controller.addNextOccurrence(); });
}

void WindowGoToHost::addCaretVertical(int64_t delta) {
  withEditController([delta](EditController& controller) { controller.addCaretVertical(delta); });
}

// Without a controller the change is not run and the focus stays put. The shared pointer held here
// keeps the controller alive until the change is done.
void WindowGoToHost::withEditController(const std::function<void(EditController&)>& change) {
  std::shared_ptr<EditController> controller = context_.editorView().editController();
  if (!controller) return;
  change(*controller);
  // The editor takes the focus so that the next keys reach the carets just added, even if the
  // command was chosen elsewhere in the window.
  context_.editorView().setFocus();
}

void WindowGoToHost::presentCommandPalette() { commands_.presenter().presentPalette(&context_.widget()); }

}  // namespace quarn
