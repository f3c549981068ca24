#pragma once
// What one window needs to show the command palette and the quick pick: the application's
// registry (held weakly), the keymap and the two controllers. The window makes it empty and gets
// the registry and keymap later with its command context.
#include <QObject>
#include <memory>

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"
#include "ui/Commands/CommandPaletteController.h"
#include "ui/Commands/QuickPickController.h"

namespace quarn {

class WindowCommandPresenter : public QObject {
 public:
  explicit WindowCommandPresenter(QObject* parent = nullptr);

  void install(std::weak_ptr<const CommandRegistry> registry, Keymap keymap);
  // The palette over the window; false (nothing shown) without a live registry.
  bool presentPalette(QWidget* window);

  std::weak_ptr<const CommandRegistry> registry;
  Keymap keymap;
  CommandPaletteController palette;
  QuickPickController picker;
};

}  // namespace quarn
