/*
 * Checks that a picker can be shown, gathers its rows and hands them to one of the two
 * controllers. The palette and the symbol list open at once, while quick open goes to the global
 * queue for its files and comes back to the main queue to show them. Quick open and the symbol
 * list share one controller, so whichever is presented later replaces the other.
 */
#include "ui/Commands/WindowCommandPresenter.h"

#include <QPointer>
#include <QWidget>

#include "Project/QuickOpenIndex.h"
#include "platform/Dispatch.h"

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

bool WindowCommandPresenter::presentQuickOpen(QWidget* window, const std::optional<std::filesystem::path>& root,
                                              std::function<WorkspaceListing()> listing,
                                              std::function<void(const std::filesystem::path&)> open) {
  if (!window || !root || !listing) return false;
  // The pointers are only read on the main thread.
  GlobalQueue::async([root = *root, listing = std::move(listing), open = std::move(open),
                      window = QPointer<QWidget>(window), presenter = QPointer<WindowCommandPresenter>(this)]() mutable {
    // The caller's listing runs here, off the main thread, so what it captured must be usable
    // there.
    auto files = std::make_shared<const std::vector<std::filesystem::path>>(QuickOpenIndex::walk(root, listing()));
    // Made here too: a host's names are decoded once for the whole walk.
    CommandPickers::Provider rows = CommandPickers::quickOpenRows(std::move(files), root, std::move(open));
    MainQueue::async([rows = std::move(rows), window, presenter] {
      // Either object may have gone during the walk; the finished rows are then dropped.
      if (!window || !presenter) return;
      presenter->picker.present(window, QString::fromUtf8(CommandPickers::kQuickOpenPlaceholder), rows);
    });
  });
  // Reports that the walk was started, not that a panel is showing.
  return true;
}

bool WindowCommandPresenter::presentGoToSymbol(QWidget* window, std::vector<FlatSymbol> symbols,
                                               std::function<void(int64_t)> jump) {
  if (!window || symbols.empty()) return false;
  picker.present(window, QString::fromUtf8(CommandPickers::kSymbolPlaceholder),
                 CommandPickers::symbolRows(std::move(symbols), std::move(jump)));
  return true;
}

}  // namespace quarn
