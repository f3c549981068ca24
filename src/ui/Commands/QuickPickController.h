#pragma once
// The quick pick of one window: the palette's panel with rows from a provider the caller supplies
// (quick open, the symbol picker). Every presentation replaces the placeholder, the provider, the
// query and the rows. Return closes the panel and runs the selected row's action on the next turn
// of the event loop; rows have no enabled state.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string_view>
#include <vector>

#include "Commands/PaletteRow.h"

#include "ui/Commands/PickerPanel.h"

class QWidget;

namespace quarn {

class PaletteRowsModel;
class PaletteRowDelegate;

class QuickPickController : public QObject {
 public:
  // The rows for the query exactly as typed; trimming, matching and order are the provider's.
  using Provider = std::function<std::vector<PaletteRow>(std::string_view query)>;

  explicit QuickPickController(QObject* parent = nullptr);
  ~QuickPickController() override;

  void present(QWidget* window, const QString& placeholder, Provider provider);

  PickerPanel* panel() const { return panel_; }
  const std::vector<PaletteRow>& rows() const;

 private:
  void reload(const QString& query);
  void runSelected();

  Provider provider_ = [](std::string_view) { return std::vector<PaletteRow>(); };
  PaletteRowsModel* model_;
  PaletteRowDelegate* delegate_;
  QPointer<PickerPanel> panel_;
};

}  // namespace quarn
