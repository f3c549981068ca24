#pragma once
// What one window needs to show the command palette and the quick pick: the application's
// registry (held weakly), the keymap and the two controllers. The window makes it empty and gets
// the registry and keymap later with its command context; it also opens the window's two pickers,
// "Go to file…" over the workspace and "Go to symbol…" over the outline.
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/CommandPickers.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"
#include "Project/WorkspaceListing.h"
#include "ui/Commands/CommandPaletteController.h"
#include "ui/Commands/QuickPickController.h"

namespace quarn {

class WindowCommandPresenter : public QObject {
 public:
  explicit WindowCommandPresenter(QObject* parent = nullptr);

  void install(std::weak_ptr<const CommandRegistry> registry, Keymap keymap);
  // The palette over the window; false (nothing shown) without a live registry.
  bool presentPalette(QWidget* window);

  // Makes the listing (which reads the ignore file) and walks the workspace on the global queue (at
  // most QuickOpenIndex::kMaxFiles files) and, back on the main queue while the window and this
  // presenter live, shows "Go to file…" over the window. False, with nothing started, without a
  // window, a root or a way to list it: the caller beeps.
  bool presentQuickOpen(QWidget* window, const std::optional<std::filesystem::path>& root,
                        std::function<WorkspaceListing()> listing,
                        std::function<void(const std::filesystem::path&)> open);

  // Shows "Go to symbol…" over the window for the flattened outline, captured now. False without a
  // window or entries: the caller beeps.
  bool presentGoToSymbol(QWidget* window, std::vector<FlatSymbol> symbols, std::function<void(int64_t)> jump);

  std::weak_ptr<const CommandRegistry> registry;
  Keymap keymap;
  CommandPaletteController palette;
  QuickPickController picker;
};

}  // namespace quarn
