#pragma once
// The settings window: the editor font and its size, the tab width, whether Tab inserts spaces,
// the outline's bullet glyphs and the colour theme, and a button that opens the user's own theme
// file. There is one per run, made on first use and only hidden when closed. Every change is
// written to the settings at once and, except the insert-spaces switch, restyles every window
// through Theme::reload(); the controls follow every "quarn.themeChanged", whoever caused it.
// Nothing out of range reaches the settings from here. Main thread.
#include <QDialog>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>

#include "App/ApplicationServices.h"
#include "platform/NotificationCenter.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quarn {

class AppSettings;
class CustomThemeStore;

class SettingsWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 380;

  SettingsWindow(std::shared_ptr<AppSettings> settings, std::shared_ptr<CustomThemeStore> themeStore);
  ~SettingsWindow() override;

  // Called with the theme file after "Edit Custom Theme…".
  std::function<void(const std::filesystem::path&)> onEditCustomTheme;

  // Every installed fixed-pitch family, and the name even when it is not one (or not installed),
  // in ascending order.
  static QStringList availableMonospaceFamilies(const QString& including);

  QComboBox* fontPopup() const { return fontPopup_; }
  QSpinBox* sizeField() const { return sizeField_; }
  QSpinBox* tabWidthField() const { return tabWidthField_; }
  QCheckBox* insertSpacesCheckbox() const { return insertSpacesCheckbox_; }
  QLineEdit* outlineGlyphsField() const { return outlineGlyphsField_; }
  QComboBox* themePopup() const { return themePopup_; }
  QPushButton* editThemeButton() const { return editThemeButton_; }

 private:
  void makeContent();
  void syncFromSettings();
  void fontChanged();
  void sizeChanged(int size);
  void tabWidthChanged(int width);
  void insertSpacesChanged();
  void outlineGlyphsChanged();
  void themeChanged(int index);
  void editCustomTheme();

  std::shared_ptr<AppSettings> settings_;
  std::shared_ptr<CustomThemeStore> themeStore_;
  QStringList monospaceFamilies_;
  QComboBox* fontPopup_;
  QSpinBox* sizeField_;
  QSpinBox* tabWidthField_;
  QCheckBox* insertSpacesCheckbox_;
  QLineEdit* outlineGlyphsField_;
  QComboBox* themePopup_;
  QPushButton* editThemeButton_;
  NotificationCenter::Token themeObserver_;
};

// The application's settings window behind the document controller's presenter.
class SettingsWindowPresenter final : public PreferencesPresenter {
 public:
  SettingsWindowPresenter(std::shared_ptr<AppSettings> settings, std::shared_ptr<CustomThemeStore> themeStore);
  ~SettingsWindowPresenter() override;

  // Makes the window on the first call; shows it and brings it to the front.
  void show() override;
  // Nothing before the first show().
  SettingsWindow* window() const { return window_.get(); }

 private:
  std::shared_ptr<AppSettings> settings_;
  std::shared_ptr<CustomThemeStore> themeStore_;
  std::unique_ptr<SettingsWindow> window_;
};

}  // namespace quarn
