#pragma once
// The command palette of one window: every registered command, filtered and ordered as the user
// types (CommandPalette::results), with its subtitle or category and its chord. Return runs the
// selected command after the panel has closed, on the next turn of the event loop; a disabled one
// beeps and the palette stays.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"

#include "ui/Commands/PickerPanel.h"

class QWidget;

namespace quarn {

class CommandRowsModel;
class CommandRowDelegate;

class CommandPaletteController : public QObject {
 public:
  static constexpr const char* kPlaceholder = "Run a command…";

  explicit CommandPaletteController(QObject* parent = nullptr);
  ~CommandPaletteController() override;

  // Shows the palette over the window with an empty query; the registry is held weakly.
  void present(QWidget* window, std::weak_ptr<const CommandRegistry> registry, Keymap keymap);

  // The panel, once presented.
  PickerPanel* panel() const { return panel_; }
  // The commands listed, in display order.
  const std::vector<Command>& results() const;
  // What a row shows: title, subtitle or category, chord; and whether it is drawn enabled.
  struct RowTexts {
    QString title;
    QString detail;
    QString shortcut;
    bool enabled = false;
  };
  RowTexts rowTexts(int row) const;

  std::function<void()> beep;

 private:
  void reload(const QString& query);
  void runSelected();

  std::weak_ptr<const CommandRegistry> registry_;
  Keymap keymap_;
  CommandRowsModel* model_;
  CommandRowDelegate* delegate_;
  QPointer<PickerPanel> panel_;
};

}  // namespace quarn
