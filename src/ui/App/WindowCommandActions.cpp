/*
 * Keeps the window's registry and keymap and answers, for a key event, whether a bound command
 * claims it, then runs it. Until install has supplied both, no key is claimed or handled.
 */
#include "ui/App/WindowCommandActions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "Editing/EditController.h"
#include "ui/App/MainWindowController.h"
#include "ui/Commands/CommandKeyResponder.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

WindowCommandActions::WindowCommandActions(MainWindowController& window)
    : window_(window), presenter_(new WindowCommandPresenter(&window)) {}

// MARK: The command context

void WindowCommandActions::install(std::shared_ptr<const CommandRegistry> registry,
                                   std::shared_ptr<const Keymap> keymap) {
  registry_ = std::move(registry);
  keymap_ = std::move(keymap);
  // The parameters were moved from above and are empty by now, so the members are what gets passed
  // on.
  text().installCommands(registry_, keymap_);
  presenter_->install(registry_, keymap_ ? *keymap_ : Keymap());
}

const Keymap& WindowCommandActions::keymap() const {
  // The static empty map gives the returned reference something that outlives the call when no
  // keymap is installed.
  static const Keymap kEmpty;
  return keymap_ ? *keymap_ : kEmpty;
}

bool WindowCommandActions::claimsShortcut(const QKeyEvent& event) const {
  return registry_ && keymap_ && !terminalHasFocus() && CommandKeyResponder::claims(event, *registry_, *keymap_);
}

bool WindowCommandActions::handleKey(const QKeyEvent& event) const {
  return registry_ && keymap_ && CommandKeyResponder::handle(event, *registry_, *keymap_);
}

bool WindowCommandActions::terminalHasFocus() const {
  QWidget* focus = QApplication::focusWidget();
  QWidget* terminal = window_.lensPresenter().terminalLens().view();
  // A terminal view that exists but is not the lens shown does not count, nor does focus in
  // another top-level window.
  return window_.viewMode() == DocumentViewMode::terminal && focus && terminal && terminal->isAncestorOf(focus);
}

void WindowCommandActions::closeViaCommand() {
  // Set before performClose, so code the close runs directly already sees the mark.
  closingViaCommand_ = true;
  // The window may be gone by the next turn: the timer goes with it.
  QTimer::singleShot(0, &window_, [this] { closingViaCommand_ = false; });
  window_.performClose();
}

TextLensBinding& WindowCommandActions::text() const { return window_.textBinding(); }

}  // namespace quarn
