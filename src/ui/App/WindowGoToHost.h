#pragma once
// The window's go-to prompts (line, row, byte offset) and the window as Go to Line sees it, with the
// flow that waits for lines not yet indexed. It answers the window's find and navigation commands:
// the find bar's rows and steps, the palette and the two pickers, and the carets added by command.
// Main thread.
#include <functional>
#include <memory>
#include <string>

#include "App/GoToLineFlow.h"
#include "Commands/CommandScope.h"
#include "Lenses/LensProtocol.h"
#include "platform/WindowPrompter.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"

namespace quarn {

class EditController;
class FindBarController;
class WindowCommandContext;
class WindowLayout;

class WindowGoToHost final : public GoToLineHost,
                             public WindowDocumentListener,
                             public FindCommandActions,
                             public NavigationCommandActions,
                             public std::enable_shared_from_this<WindowGoToHost> {
 public:
  // The palette and the pickers are the command context's; the find bar is the layout's.
  WindowGoToHost(WindowContext& context, WindowLayout& layout, WindowCommandContext& commands)
      : flow(*this), context_(context), layout_(layout), commands_(commands) {}

  // The prompt the current lens asks for; none in the terminal.
  void promptGoToInLens() override;
  void promptLine();
  void promptOffset();
  void promptRow();
  // In a lens that addresses bytes.
  void promptGoToByte() override;
  // Moves the current lens to the offset, clamped to the document.
  void goToByteOffset(int64_t offset);

  // Find
  bool isFindBarVisible() const override;
  bool isReplaceShown() const override;
  void setFindBarHeight(int height) override;
  void openFindBar() override;
  void toggleReplace() override;
  void closeFindBar() override;
  // The find bar is open and its field holds text; the toggles do not matter.
  bool hasActiveFindQuery() const override;
  // Step the find bar's search, open or not.
  void findNext() override;
  void findPrevious() override;

  // Navigation
  // The window's group keeps a workspace folder.
  bool canQuickOpen() const override;
  // "Go to file…" over the workspace folder's files; a beep without a folder.
  void presentQuickOpen() override;
  bool hasOutlineEntries() const override;
  // "Go to symbol…" over the current structure provider's outline in the text lens; a beep
  // without entries.
  void presentGoToSymbol() override;
  bool hasEditController() const override;
  void addNextOccurrence() override;
  void addCaretVertical(int64_t delta) override;
  // The command palette over this window; nothing before the command context or once the registry
  // is gone.
  void presentCommandPalette() override;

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
  FindBarController& findBar() const;
  // New carets take the typing that follows, wherever the command came from (menu, palette).
  void withEditController(const std::function<void(EditController&)>& change);
  // The entry's target in the document shown when the prompt opened.
  void promptTarget(const TextPromptRequest& prompt, std::function<std::optional<LensGoTo>(const std::string&)> target);
  // A prompt's answer goes after what the user did before it (keys waiting for the document).
  static void inTurn(const std::weak_ptr<WindowGoToHost>& host, std::function<void()> go);
  // A target meant for a document the window no longer shows goes nowhere.
  void goToInLens(const LensGoTo& target, PieceTableBuffer& buffer);

  WindowContext& context_;
  WindowLayout& layout_;
  WindowCommandContext& commands_;
};

}  // namespace quarn
