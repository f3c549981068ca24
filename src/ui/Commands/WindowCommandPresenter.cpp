#include "ui/Commands/WindowCommandPresenter.h"

namespace quarn {

WindowCommandPresenter::WindowCommandPresenter(QObject* parent) : QObject(parent) {}

void WindowCommandPresenter::install(std::weak_ptr<const CommandRegistry> newRegistry, Keymap newKeymap) {
  registry = std::move(newRegistry);
  keymap = std::move(newKeymap);
}

bool WindowCommandPresenter::presentPalette(QWidget* window) {
  if (!window || registry.expired()) return false;
  palette.present(window, registry, keymap);
  return true;
}

}  // namespace quarn
