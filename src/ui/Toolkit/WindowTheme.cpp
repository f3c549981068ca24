/*
 * Recolours the labels and line edits of adopted windows to match the current theme palette, and
 * puts them back when the palette has no chrome text colour. One process-wide controller keeps the
 * adopted windows and a table of how each field looked before it was first touched. Adoption, a
 * theme notification and a palette change each set the window's background and then walk its
 * widget tree, while activation repeats only the walk. Every restyle starts from the recorded
 * look, not from the current one, so repeated passes do not build on each other.
 */
#include "ui/Toolkit/WindowTheme.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "UI/Theme.h"
#include "platform/NotificationCenter.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/Toolkit/ThemedLayerBackground.h"

namespace quarn::WindowTheme {

namespace {

// A field's look before it was first restyled.
struct Original {
  // Decided once, when the field is recorded. Later passes go by this value, so a field keeps one
  // kind of styling even if its read-only state changes.
  bool isInput = false;
  QColor textColor;
  // Tells a palette set on the widget itself from an inherited one. Only the former is put back as
  // it was.
  bool hadOwnPalette = false;
  QPalette palette;
  bool autoFillBackground = false;
  QString styleSheet;
  int minimumHeight = 0;
  int maximumHeight = QWIDGETSIZE_MAX;
  // Input fields keep the height they had with their frame.
  int heightPin = 0;
};

// The alpha is written as a fraction with three decimals, so 0.18 becomes "0.180".
QString rgba(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(color.alphaF(), 'f', 3));
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// Input fields are editable or framed line edits; everything else that shows text is a label.
bool isField(const QWidget* widget) {
  return qobject_cast<const QLabel*>(widget) || qobject_cast<const QLineEdit*>(widget);
}

// A read-only edit without a frame counts as a label: it is recoloured through its palette and
// keeps its height and style sheet.
bool isInput(const QWidget* widget) {
  auto* edit = qobject_cast<const QLineEdit*>(widget);
  return edit && (!edit->isReadOnly() || edit->hasFrame());
}

// Reads the Active group explicitly, so the answer does not depend on whether the window has
// focus.
QColor textColorOf(const QWidget* field) { return field->palette().color(QPalette::Active, field->foregroundRole()); }

class Controller final : public QObject {
 public:
  void adopt(QWidget* window, bool controls) {
    addOnce(windows_, window);
    // Adopting a window again with controls adds it here, but adopting it again without them does
    // not take it out.
    if (controls) addOnce(controlWindows_, window);
    // Installing the same filter again replaces the earlier installation.
    window->installEventFilter(this);
    applyBackground(window);
    styleControls(window);
    // One observer serves all windows, so it is registered only with the first adoption.
    if (!themeChanged_.isActive()) {
      themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                      [this](const Notification&) { restyleAll(); });
    }
  }

  int windowCount() const { return liveCount(windows_); }
  int controlWindowCount() const { return liveCount(controlWindows_); }
  int recordedCount() const { return int(originals_.size()); }
  bool isRecorded(const QWidget* field) const { return originals_.contains(field); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWidget*>(watched);
    // Styling can itself cause palette events. They arrive while busy_ is set and are dropped
    // here, otherwise each pass could start another.
    if (!window || busy_) return false;
    if (event->type() == QEvent::WindowActivate && contains(windows_, window)) {
      // Picks up labels and fields that were added since the last pass.
      styleControls(window);
    } else if (event->type() == QEvent::PaletteChange && contains(windows_, window)) {
      // The application's palette changed (the desktop switched between light and dark, say).
      applyBackground(window);
      styleControls(window);
    }
    // The filter only watches; the window still handles the event itself.
    return false;
  }

 private:
  static void addOnce(std::vector<QPointer<QWidget>>& list, QWidget* window) {
    // Destroyed windows leave null pointers behind, which are cleared out only here. That is why
    // the counts skip nulls.
    std::erase_if(list, [](const QPointer<QWidget>& p) { return p.isNull(); });
    if (!contains(list, window)) list.emplace_back(window);
  }
  static bool contains(const std::vector<QPointer<QWidget>>& list, const QWidget* window) {
    for (const auto& p : list) {
      if (p.data() == window) return true;
    }
    return false;
  }
  static int liveCount(const std::vector<QPointer<QWidget>>& list) {
    int count = 0;
    for (const auto& p : list) count += p.isNull() ? 0 : 1;
    return count;
  }

  void restyleAll() {
    // Works on a copy, so a change to the list during styling cannot invalidate the loop. A window
    // destroyed meanwhile turns null and is skipped.
    std::vector<QPointer<QWidget>> windows = windows_;
    for (const auto& window : windows) {
      if (!window) continue;
      applyBackground(window);
      styleControls(window);
    }
  }

  void applyBackground(QWidget* window) {
    busy_ = true;
    setThemedLayerBackground(window, Theme::palette().gutterBackgroundColor);
    busy_ = false;
  }

  void styleControls(QWidget* window) {
    if (!contains(controlWindows_, window)) return;
    busy_ = true;
    styleTree(window);
    busy_ = false;
  }

  // Visits the widget and then its descendants. Child widgets that are windows themselves, such as
  // dialogs, are left out and need their own adoption.
  void styleTree(QWidget* view) {
    if (isField(view)) styleField(view);
    for (QObject* child : view->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget && !widget->isWindow()) styleTree(widget);
    }
  }

  // The four colours a label shows when nobody chose one for it.
  static std::vector<QColor> systemLabelColors(const QPalette& surroundings) {
    return {ThemeColors::toQColor(ThemeColors::systemColor(SystemColor::label, surroundings)),
            ThemeColors::toQColor(ThemeColors::systemColor(SystemColor::secondaryLabel, surroundings)),
            ThemeColors::toQColor(ThemeColors::systemColor(SystemColor::tertiaryLabel, surroundings)),
            ThemeColors::toQColor(ThemeColors::systemColor(SystemColor::controlText, surroundings))};
  }

  // Takes the snapshot on the first call and returns the same one afterwards. It has to run before
  // any styling, or the theme's own colours would be stored as the original. The reference stays
  // valid while other fields are added, as unordered_map does not move its elements.
  Original& record(QWidget* field) {
    auto found = originals_.find(field);
    if (found != originals_.end()) return found->second;
    Original original;
    original.isInput = isInput(field);
    original.textColor = textColorOf(field);
    original.hadOwnPalette = field->testAttribute(Qt::WA_SetPalette);
    original.palette = field->palette();
    original.autoFillBackground = field->autoFillBackground();
    original.styleSheet = field->styleSheet();
    original.minimumHeight = field->minimumHeight();
    original.maximumHeight = field->maximumHeight();
    // Measured before the style sheet removes the frame, as the hint changes with it.
    if (original.isInput) original.heightPin = field->sizeHint().height();
    // Dropping the record with the field keeps a later widget at the same address from inheriting
    // it.
    connect(field, &QObject::destroyed, this, [this, field] { originals_.erase(field); });
    return originals_.emplace(field, std::move(original)).first->second;
  }

  static void restore(QWidget* field, const Original& original) {
    field->setStyleSheet(original.styleSheet);
    // An empty palette makes the widget inherit from its surroundings again; setting the recorded
    // one would freeze inherited colours.
    field->setPalette(original.hadOwnPalette ? original.palette : QPalette());
    field->setAutoFillBackground(original.autoFillBackground);
    // Only input fields are given a fixed height, so only they need their limits back.
    if (original.isInput) {
      field->setMinimumHeight(original.minimumHeight);
      field->setMaximumHeight(original.maximumHeight);
    }
  }

  void styleField(QWidget* field) {
    QPalette surroundings = ThemeColors::surroundingPalette(field);
    bool input = isInput(field);
    // The colour test applies only before the first recording. Afterwards the label may carry the
    // chrome colour, which would fail the test although the label still has to follow the theme.
    if (!input && !originals_.contains(field)) {
      // Labels in colours of their own are never touched.
      std::vector<QColor> system = systemLabelColors(surroundings);
      if (std::find(system.begin(), system.end(), textColorOf(field)) == system.end()) return;
    }
    const Original& original = record(field);
    const ThemePalette& palette = Theme::palette();
    // Without a chrome colour the field returns to its recorded look. The record stays for the
    // next theme change.
    if (!palette.chromeTextColor) {
      restore(field, original);
      return;
    }
    QColor chrome = ThemeColors::resolve(*palette.chromeTextColor, surroundings);
    if (!original.isInput) {
      QColor tertiary = ThemeColors::toQColor(ThemeColors::systemColor(SystemColor::tertiaryLabel, surroundings));
      // Only the text colour is set, so the label keeps following the rest of its surroundings.
      QPalette labelPalette = original.hadOwnPalette ? original.palette : QPalette();
      // Tertiary labels stay fainter than the others: they get the chrome colour at alpha 0.6,
      // which replaces any alpha the chrome colour has. The choice rests on the recorded colour,
      // as the current one may already be the theme's.
      labelPalette.setColor(field->foregroundRole(), original.textColor == tertiary ? withAlpha(chrome, 0.6) : chrome);
      field->setPalette(labelPalette);
      return;
    }
    if (!palette.controlBackgroundColor) return;
    QColor background = ThemeColors::resolve(*palette.controlBackgroundColor, surroundings);
    // No frame and a flat rounded background with a faint border; the text sits 5 pixels in
    // from each side, centred vertically at the height the framed field had.
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 5px; background-color: %2; "
                                        "color: %3; padding: 0px 5px; }")
                             .arg(rgba(withAlpha(chrome, 0.18)), rgba(background), rgba(chrome)));
    // Sets both the minimum and the maximum height, which is why both are recorded.
    field->setFixedHeight(original.heightPin);
  }

  std::vector<QPointer<QWidget>> windows_;
  std::vector<QPointer<QWidget>> controlWindows_;
  NotificationCenter::Token themeChanged_;
  std::unordered_map<const QObject*, Original> originals_;
  bool busy_ = false;
};

Controller& controller() {
  // Lives as long as the process, as the observers it registers do.
  static Controller* instance = new Controller;
  return *instance;
}

}  // namespace

void adopt(QWidget* window, bool controls) { controller().adopt(window, controls); }

int adoptedWindowCount() { return controller().windowCount(); }

int controlWindowCount() { return controller().controlWindowCount(); }

// Fields that were put back to their own look still count, as restoring keeps their record.
int recordedFieldCount() { return controller().recordedCount(); }

bool isRecorded(const QWidget* field) { return controller().isRecorded(field); }

}  // namespace quarn::WindowTheme
