#pragma once
// The window's command context: the registry and keymap with the keys they claim, the palette and
// the two pickers, and the close command's mark. The families of command operations are answered
// by the areas that own them. Owned by the window; callers keep no reference past the call. Main
// thread.
#include <memory>
#include <optional>
#include <utility>

#include "Commands/CommandScope.h"
#include "Commands/Keymap.h"
#include "ui/App/WindowContext.h"

class QKeyEvent;

namespace quarn {

class CommandRegistry;
class WindowCommandPresenter;

class WindowCommandContext final {
 public:
  // The window as its command context sees it.
  explicit WindowCommandContext(WindowContext& context);
  WindowCommandContext(const WindowCommandContext&) = delete;
  WindowCommandContext& operator=(const WindowCommandContext&) = delete;

  // The registry and keymap made at launch; the editor keeps them too, and its context menu lists
  // the registry's commands.
  void install(std::shared_ptr<const CommandRegistry> registry, std::shared_ptr<const Keymap> keymap);
  const CommandRegistry* registry() const { return registry_.get(); }
  const Keymap& keymap() const;
  // A bound, enabled command wins over any application shortcut on the same key. Not while the
  // terminal has the focus: a claim there hands the press to the shell all the same, so the keys the
  // shell leaves go to the menus' shortcuts.
  bool claimsShortcut(const QKeyEvent& event) const;
  // Runs the command of a key the focused view left to the window.
  bool handleKey(const QKeyEvent& event) const;
  // The window's palette and quick pick, with the registry and keymap of its command context.
  WindowCommandPresenter& presenter() const { return *presenter_; }
  // The close command is closing the window (through the tab's usual question).
  void markClosingViaCommand();
  // True from the close command until the next turn of the event loop.
  bool closingViaCommand() const { return closingViaCommand_; }

 private:
  // The terminal lens shows and a view of it has the keyboard focus.
  bool terminalHasFocus() const;

  WindowContext& context_;
  WindowCommandPresenter* presenter_;
  std::shared_ptr<const CommandRegistry> registry_;
  std::shared_ptr<const Keymap> keymap_;
  bool closingViaCommand_ = false;
};

}  // namespace quarn
