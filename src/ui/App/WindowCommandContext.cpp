/*
 * Does the key claiming and running through a WindowContext, and marks a close command without
 * closing anything itself. The caller of markClosingViaCommand has to close the window in the same
 * turn of the event loop, because the mark is dropped on the next one.
 */
#include "ui/App/WindowCommandContext.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "ui/Commands/CommandKeyResponder.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Lenses/TextLensBinding.h"

namespace quarn {

WindowCommandContext::WindowCommandContext(WindowContext& context)
    : context_(context), presenter_(new WindowCommandPresenter(&context_.widget())) {}

bool WindowCommandContext::terminalHasFocus() const {
  QWidget* focus = QApplication::focusWidget();
  QWidget* terminal = context_.lensPresenter().terminalLens().view();
  // The null tests come before isAncestorOf: there may be no focused widget, and the terminal view
  // may not exist.
  return context_.viewMode() == DocumentViewMode::terminal && focus && terminal && terminal->isAncestorOf(focus);
}

// MARK: The command context

void WindowCommandContext::install(std::shared_ptr<const CommandRegistry> registry,
                                   std::shared_ptr<const Keymap> keymap) {
  registry_ = std::move(registry);
  keymap_ = std::move(keymap);
  context_.textBinding().installCommands(registry_, keymap_);
  // The presenter gets a Keymap object, not the shared pointer, so a null keymap turns into an
  // empty one.
  presenter_->install(registry_, keymap_ ? *keymap_ : Keymap());
}

const Keymap& WindowCommandContext::keymap() const {
  static const Keymap kEmpty;
  return keymap_ ? *keymap_ : kEmpty;
}

bool WindowCommandContext::claimsShortcut(const QKeyEvent& event) const {
  return registry_ && keymap_ && !terminalHasFocus() && CommandKeyResponder::claims(event, *registry_, *keymap_);
}

bool WindowCommandContext::handleKey(const QKeyEvent& event) const {
  // No terminal test here, unlike claimsShortcut: this key was already left over by the focused
  // view.
  return registry_ && keymap_ && CommandKeyResponder::handle(event, *registry_, *keymap_);
}

void WindowCommandContext::markClosingViaCommand() {
  closingViaCommand_ = true;
  // The window may be gone by the next turn: the timer goes with it.
  QTimer::singleShot(0, &context_.widget(), [this] { closingViaCommand_ = false; });
}

}  // namespace quarn
