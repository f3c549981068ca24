#pragma once
// The find bar and going places in one window: the bar's rows and steps, the go-to prompts, the
// palette and the two pickers, and the carets added by command. Owned by the window. Main thread.
#include <filesystem>
#include <functional>
#include <optional>

#include "Commands/CommandScope.h"

namespace quarn {

class EditController;
class FindBarController;
class TextLensBinding;
class WindowCommandPresenter;
class WindowContext;
class WindowGoToHost;
class WindowLayout;

class FindCommandFamily final : public FindCommandActions, public NavigationCommandActions {
 public:
  // The areas it calls; the go-to host is made on first use.
  struct Areas {
    WindowContext& context;
    WindowLayout& layout;
    // The command context's, with its registry and keymap.
    WindowCommandPresenter& presenter;
    TextLensBinding& text;
    std::function<WindowGoToHost&()> goTo;
    // The document controller's workspace folder; none for a window on its own.
    std::function<std::optional<std::filesystem::path>()> workspaceRoot;
    // Opens a file through the document controller; false for a window on its own.
    std::function<bool(const std::filesystem::path&)> openInTabs;
  };

  explicit FindCommandFamily(Areas areas) : areas_(std::move(areas)) {}
  FindCommandFamily(const FindCommandFamily&) = delete;
  FindCommandFamily& operator=(const FindCommandFamily&) = delete;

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
  void promptGoToInLens() override;
  void promptGoToByte() override;
  // The document controller keeps a workspace folder.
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

 private:
  FindBarController& findBar() const;
  TextLensBinding& text() const;
  // New carets take the typing that follows, wherever the command came from (menu, palette).
  void withEditController(const std::function<void(EditController&)>& change);

  Areas areas_;
};

}  // namespace quarn
