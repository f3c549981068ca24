#pragma once
// The window's command context: the registry and keymap with the keys they claim, the palette and
// the two pickers, and the close command's mark. The families of command operations are objects of
// their own (FileCommandFamily, FindCommandFamily, CodeCommandFamily, LensCommandFamily); the view
// operations are still answered here. Owned by the window; callers keep no reference past the call.
// Main thread.
#include <memory>
#include <optional>
#include <utility>

#include "Commands/CommandScope.h"
#include "Commands/Keymap.h"

class QKeyEvent;

namespace quarn {

class CommandRegistry;
class MainWindowController;
class PieceTableBuffer;
class TextLensBinding;
class WindowCommandPresenter;

class WindowCommandActions final : public ViewCommandActions {
 public:
  explicit WindowCommandActions(MainWindowController& window);
  WindowCommandActions(const WindowCommandActions&) = delete;
  WindowCommandActions& operator=(const WindowCommandActions&) = delete;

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
  // Closes the window through its usual question, marked as closed by the command.
  void closeViaCommand();
  // True from the close command until the next turn of the event loop.
  bool closingViaCommand() const { return closingViaCommand_; }
  // Flips the shared "wrapEnabled" preference; every window applies it.
  void toggleWrap() override;

  // View
  bool valueDecorationsEnabled() const override;
  void toggleValueDecorations() override;
  bool allowsOutlineMode() const override;
  bool isOutlineModeOn() const override;
  void toggleOutlineMode() override;
  bool rainbowEnabled() const override;
  void toggleRainbow() override;
  bool stickyScrollEnabled() const override;
  void toggleStickyScroll() override;
  bool isMinimapEnabled() const override;
  void toggleMinimap() override;
  bool ribbonEnabled() const override;
  void toggleRibbon() override;
  bool changeBarsEnabled() const override;
  void toggleChangeBars() override;
  bool hasChangesAgainstSavedFile() const override;
  void showChangesWindow() override;

 private:
  // The text lens's own operations (outline mode, change bars, decorations).
  TextLensBinding& text() const;
  // The terminal lens shows and a view of it has the keyboard focus.
  bool terminalHasFocus() const;

  // The document state the answer about changes against the saved file was for.
  struct ChangesAsked {
    std::weak_ptr<PieceTableBuffer> buffer;
    int64_t revision;
    int64_t byteCount;
    int64_t pieceCount;
    bool sameState(const ChangesAsked& other) const;
  };

  MainWindowController& window_;
  WindowCommandPresenter* presenter_;
  std::shared_ptr<const CommandRegistry> registry_;
  std::shared_ptr<const Keymap> keymap_;
  bool closingViaCommand_ = false;
  mutable std::optional<std::pair<ChangesAsked, bool>> changes_;
};

}  // namespace quarn
