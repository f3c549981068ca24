#pragma once
// Titled sections of label/value rows under collapsible headers, for the inspector and the
// performance panel. Which sections the user collapsed is kept per panel and title in the defaults
// ("panel.<persistenceKey>.<title>.collapsed"), so it holds in every window and after a relaunch.
// The rows are built again only when the data differs from what is shown, so a panel refreshed
// every second with the same figures costs a comparison. Main thread only.
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/KeyValueSections.h"
#include "ui/Toolkit/ThemedLayerBackground.h"

class QScrollArea;
class QVBoxLayout;

namespace quarn {

class DefaultsStore;
class PanelLabel;

class KeyValuePanelView final : public ThemedLayerBackgroundView {
  Q_OBJECT

 public:
  // The labels' column is this wide, or as wide as the widest label when that is wider: a label is
  // never cut.
  static constexpr int kLabelWidth = 116;
  static constexpr double kRowFontSize = 11;

  // Without a store, the application's defaults.
  explicit KeyValuePanelView(std::shared_ptr<DefaultsStore> defaults = nullptr, QWidget* parent = nullptr);

  // "panel.<persistenceKey>.<title>.collapsed".
  static std::string collapsedKey(const std::string& persistenceKey, const std::string& title);

  // Shows the sections (none shows the empty message); the same sections again change nothing.
  using QWidget::update;
  void update(const std::optional<KeyValueSections>& sections);
  void rebuild();
  // Flips the section's stored state and shows it.
  void toggleSection(const std::string& title);

  const KeyValueSections& current() const { return current_; }
  std::string persistenceKey = "panel";
  void setEmptyText(const QString& text);
  PanelLabel* emptyLabel() const { return emptyLabel_; }
  QScrollArea* scroll() const { return scroll_; }
  // The headers and rows in the order shown.
  std::vector<QWidget*> arrangedViews() const;

 private:
  QWidget* rowView(const KeyValueSections::Row& row);
  int labelColumnWidth() const;

  std::shared_ptr<DefaultsStore> defaults_;
  QScrollArea* scroll_ = nullptr;
  QWidget* stack_ = nullptr;
  QVBoxLayout* stackLayout_ = nullptr;
  PanelLabel* emptyLabel_ = nullptr;
  KeyValueSections current_;
  int labelWidth_ = kLabelWidth;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
