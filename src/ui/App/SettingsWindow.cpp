/*
 * Shows the editor settings as a fixed-size dialog and applies each change as soon as it is made.
 * A control's signal runs its handler, which stores the value in the shared AppSettings and,
 * except for the insert-spaces box, reloads the theme so the change takes effect. In the other
 * direction, syncFromSettings copies the stored values into the controls with their signals
 * blocked, at construction and on each theme-changed notification. SettingsWindowPresenter makes
 * the window on first use, keeps it for later calls and passes on the request to open the custom
 * theme's file.
 */
#include "ui/App/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <array>
#include <cmath>

#include "Settings/AppSettings.h"
#include "UI/CustomTheme.h"
#include "UI/Theme.h"
#include "ui/Toolkit/WindowTheme.h"

namespace quarn {

namespace {

// The theme popup's titles, in the order of the presets.
constexpr std::array<const char*, kAllThemePresets.size()> kThemeTitles = {
    "System",   "Solarized",          "Dracula", "Gruvbox", "Tomorrow Night Blue", "High Contrast",
    "Terminal", "Custom (theme.json)"};

QSpinBox* numberField(int minimum, int maximum, QWidget* parent) {
  auto* field = new QSpinBox(parent);
  field->setRange(minimum, maximum);
  field->setSingleStep(1);
  field->setWrapping(false);
  field->setAlignment(Qt::AlignRight);
  // A typed number is taken when it is complete (Return or leaving the field), arrows at once.
  field->setKeyboardTracking(false);
  return field;
}

QLabel* rowLabel(const char* text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// The stored size as the field shows it: whole points within the limits, 13 for nonsense.
int shownFontSize(const AppSettings& settings) { return int(std::trunc(settings.fontSize())); }

}  // namespace

// The stored font is added even when it is not installed or not fixed-width, so the popup can
// still show it as the current choice. It goes in before the sort, to land in its alphabetical
// place.
QStringList SettingsWindow::availableMonospaceFamilies(const QString& including) {
  QStringList families;
  for (const QString& family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(family)) families.push_back(family);
  if (!families.contains(including)) families.push_back(including);
  std::sort(families.begin(), families.end());
  return families;
}

// The font list reads settings_, so settings_ must be initialised before it; members follow their
// declaration order in the class, not the order of this list. The settings must not be null.
SettingsWindow::SettingsWindow(std::shared_ptr<AppSettings> settings, std::shared_ptr<CustomThemeStore> themeStore)
    : settings_(std::move(settings)),
      themeStore_(std::move(themeStore)),
      monospaceFamilies_(availableMonospaceFamilies(QString::fromStdString(settings_->fontName()))),
      // Made in the order Tab visits them.
      fontPopup_(new QComboBox(this)),
      sizeField_(numberField(int(AppSettings::kMinFontSize), int(AppSettings::kMaxFontSize), this)),
      tabWidthField_(numberField(1, int(AppSettings::kMaxTabWidth), this)),
      insertSpacesCheckbox_(new QCheckBox("Insert spaces instead of tab", this)),
      outlineGlyphsField_(new QLineEdit(this)),
      themePopup_(new QComboBox(this)),
      editThemeButton_(new QPushButton("Edit Custom Theme\u2026", this)) {
  setWindowTitle("Settings");
  setModal(false);
  makeContent();
  WindowTheme::adopt(this, true);
  // The size hint counts only once makeContent has filled the layout and the window theme is in
  // place; taken earlier it would miss them. kWidth is a minimum: wider content widens the window.
  const QSize fitting = sizeHint();
  setFixedSize(std::max(kWidth, fitting.width()), fitting.height());
  // Needs the final size, as half of it is subtracted: a 400 × 300 window, whose own centre is
  // (199, 149), on a screen area centred at (960, 540) moves to (761, 391).
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  syncFromSettings();
  themeObserver_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                   [this](const Notification&) { syncFromSettings(); });
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::makeContent() {
  fontPopup_->addItems(monospaceFamilies_);
  // The popup's width follows the minimum length set next, not the longest family name, so one
  // long name can't stretch the fixed window.
  fontPopup_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  fontPopup_->setMinimumContentsLength(18);
  fontPopup_->setToolTip("Pick the editor font \u2014 only fixed-width families are offered");
  // The popups use activated and the checkbox clicked, which fire only for the user's own choice.
  // The spin boxes' valueChanged also fires when code sets a value, so code that fills them has to
  // block it.
  connect(fontPopup_, &QComboBox::activated, this, [this] { fontChanged(); });
  connect(sizeField_, &QSpinBox::valueChanged, this, [this](int size) { sizeChanged(size); });
  connect(tabWidthField_, &QSpinBox::valueChanged, this, [this](int width) { tabWidthChanged(width); });
  insertSpacesCheckbox_->setToolTip("Insert spaces when you press Tab instead of a tab character");
  connect(insertSpacesCheckbox_, &QCheckBox::clicked, this, [this] { insertSpacesChanged(); });
  outlineGlyphsField_->setFixedWidth(120);
  outlineGlyphsField_->setPlaceholderText(QString::fromStdString(std::string(AppSettings::kDefaultOutlineGlyphs)));
  // Fires on Return and when the field loses focus, even if the text is unchanged; the handler
  // sorts that out.
  connect(outlineGlyphsField_, &QLineEdit::editingFinished, this, [this] { outlineGlyphsChanged(); });
  // An item's index is its preset's index in kAllThemePresets. Both themeChanged and
  // syncFromSettings rely on it, so the titles and the presets must be reordered together.
  for (const char* title : kThemeTitles) themePopup_->addItem(title);
  themePopup_->setToolTip("Choose the editor color theme \u2014 every open window restyles at once");
  connect(themePopup_, &QComboBox::activated, this, [this](int index) { themeChanged(index); });
  editThemeButton_->setToolTip("Switch to the Custom theme and open its theme.json for per-token editing");
  // Return in a field must not press it.
  editThemeButton_->setAutoDefault(false);
  editThemeButton_->setDefault(false);
  connect(editThemeButton_, &QPushButton::clicked, this, [this] { editCustomTheme(); });

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 20, 20, 20);
  grid->setVerticalSpacing(12);
  grid->setHorizontalSpacing(10);
  grid->addWidget(rowLabel("Font:", this), 0, 0);
  grid->addWidget(fontPopup_, 0, 1);
  grid->addWidget(rowLabel("Size:", this), 1, 0);
  grid->addWidget(sizeField_, 1, 1, Qt::AlignLeft);
  grid->addWidget(rowLabel("Tab width:", this), 2, 0);
  grid->addWidget(tabWidthField_, 2, 1, Qt::AlignLeft);
  grid->addWidget(insertSpacesCheckbox_, 3, 1);
  grid->addWidget(rowLabel("Outline bullets:", this), 4, 0);
  grid->addWidget(outlineGlyphsField_, 4, 1, Qt::AlignLeft);
  grid->addWidget(rowLabel("Color theme:", this), 5, 0);
  grid->addWidget(themePopup_, 5, 1);
  grid->addWidget(editThemeButton_, 6, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
}

// Without the blockers, setting a spin box would run its handler, which stores the value and
// reloads the theme in the middle of the sync. They unblock when the method returns.
void SettingsWindow::syncFromSettings() {
  const QSignalBlocker font(fontPopup_), size(sizeField_), tab(tabWidthField_), spaces(insertSpacesCheckbox_),
      glyphs(outlineGlyphsField_), theme(themePopup_);
  // A font set elsewhere after the list was built may be missing from it; findText then gives -1
  // and the popup shows no choice.
  fontPopup_->setCurrentIndex(fontPopup_->findText(QString::fromStdString(settings_->fontName())));
  // A font size of 13.5 shows as 13. As the signal is blocked, the shortened number is not written
  // back over the stored one.
  sizeField_->setValue(shownFontSize(*settings_));
  tabWidthField_->setValue(int(settings_->tabWidth()));
  insertSpacesCheckbox_->setChecked(settings_->insertSpaces());
  outlineGlyphsField_->setText(QString::fromStdString(settings_->outlineGlyphs()));
  const auto preset = std::find(kAllThemePresets.begin(), kAllThemePresets.end(), settings_->themePreset());
  // A preset that is not in the list shows as the first entry, "System"; the stored value stays as
  // it is.
  themePopup_->setCurrentIndex(preset == kAllThemePresets.end() ? 0 : int(preset - kAllThemePresets.begin()));
}

void SettingsWindow::fontChanged() {
  // A popup without a selection has index -1 and an empty text, which must not be stored as the
  // font name.
  if (fontPopup_->currentIndex() < 0) return;
  settings_->setFontName(fontPopup_->currentText().toStdString());
  Theme::reload();
}

void SettingsWindow::sizeChanged(int size) {
  // The field already has this range; the clamp keeps the stored size within it for other callers
  // too.
  const int limited = std::clamp(size, int(AppSettings::kMinFontSize), int(AppSettings::kMaxFontSize));
  settings_->setFontSize(double(limited));
  Theme::reload();
}

void SettingsWindow::tabWidthChanged(int width) {
  settings_->setTabWidth(std::clamp<int64_t>(width, 1, AppSettings::kMaxTabWidth));
  Theme::reload();
}

void SettingsWindow::insertSpacesChanged() {
  // Typing reads it on every Tab; nothing to restyle.
  settings_->setInsertSpaces(insertSpacesCheckbox_->isChecked());
}

void SettingsWindow::outlineGlyphsChanged() {
  const std::string typed = outlineGlyphsField_->text().toStdString();
  // Leaving the field untouched ends here, without a store or a reload that would restyle for
  // nothing.
  if (typed == settings_->outlineGlyphs()) return;
  // An emptied field stores, and shows again, the default glyphs.
  settings_->setOutlineGlyphs(typed);
  // Read back from the settings, as what they keep may differ from what was typed. setText does
  // not emit editingFinished, so this can't call the handler again.
  outlineGlyphsField_->setText(QString::fromStdString(settings_->outlineGlyphs()));
  Theme::reload();
}

void SettingsWindow::themeChanged(int index) {
  // The index is used directly on the preset array, so -1 (no selection) and anything past the end
  // are turned away first. Index 2, "Dracula", stores kAllThemePresets[2].
  if (index < 0 || index >= int(kAllThemePresets.size())) return;
  settings_->setThemePreset(kAllThemePresets[size_t(index)]);
  Theme::reload();
}

// The order matters: the template is written before the custom preset is stored and the theme
// reloaded, and the file is offered for editing last, when the switch is complete.
void SettingsWindow::editCustomTheme() {
  // Never replaces a file the user already has.
  const std::filesystem::path url = themeStore_->writeTemplateIfNeeded();
  settings_->setThemePreset(ThemePreset::custom);
  {
    const QSignalBlocker blocker(themePopup_);
    // Picks the last entry, so the custom preset must stay last in kAllThemePresets, as its title
    // is in the popup.
    themePopup_->setCurrentIndex(int(kAllThemePresets.size()) - 1);
  }
  Theme::reload();
  if (onEditCustomTheme) onEditCustomTheme(url);
}

SettingsWindowPresenter::SettingsWindowPresenter(std::shared_ptr<AppSettings> settings,
                                                 std::shared_ptr<CustomThemeStore> themeStore)
    : settings_(std::move(settings)), themeStore_(std::move(themeStore)) {}

SettingsWindowPresenter::~SettingsWindowPresenter() = default;

// Closing the window only hides it, so a later call shows the same one again, with its controls
// kept in step by its theme observer. onOpenFile is looked up when the theme file is to be opened,
// so it may be set or replaced after the window is shown.
void SettingsWindowPresenter::show() {
  if (!window_) window_ = std::make_unique<SettingsWindow>(settings_, themeStore_);
  // The window lives no longer than its presenter.
  window_->onEditCustomTheme = [this](const std::filesystem::path& url) {
    if (onOpenFile) onOpenFile(url);
  };
  window_->show();
  // Showing a window that is already visible does not bring it forward, so it is raised and
  // activated as well.
  window_->raise();
  window_->activateWindow();
}

}  // namespace quarn
