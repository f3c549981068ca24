/*
 * Checks how WindowTheme colours whole windows. Adopting a window paints its background in the
 * theme's gutter colour and, when controls are asked for, restyles its labels and input fields and
 * records their earlier look. A theme without chrome colours puts that look back. Each test picks
 * a preset through ThemeSources, which reloads the theme and so reaches the windows already
 * adopted. The tables of windows and fields are shared by the whole process, so counts are
 * compared with values taken at the start of a test.
 */
#include "ui/Toolkit/WindowTheme.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/NotificationCenter.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/UITestSupport.h"

using namespace quarn;

namespace {

// Asks the widget for its own foreground role, so one helper serves labels and line edits alike.
QColor textColor(const QWidget& field) { return field.palette().color(field.foregroundRole()); }

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// A settings-like window: a label in the primary colour, one in the tertiary colour, one in a
// colour of its own, an input field and a read-only frameless field (a label as well).
struct Window {
  Window() {
    auto* layout = new QVBoxLayout(&widget);
    // The widgets start without a parent. Adding them to the layout makes them children of widget,
    // which deletes them with itself, so Window needs no destructor.
    for (QWidget* w : std::initializer_list<QWidget*>{primary, tertiary, custom, input, readOnly}) layout->addWidget(w);
    QPalette p = tertiary->palette();
    // Only the alpha changes, so the label still has the system's text colour, merely fainter.
    // That is what sets it apart from the custom label, whose colour is unrelated.
    p.setColor(QPalette::WindowText, withAlpha(p.color(QPalette::WindowText), 0.26));
    tertiary->setPalette(p);
    p = custom->palette();
    p.setColor(QPalette::WindowText, QColor(200, 30, 30));
    custom->setPalette(p);
    readOnly->setReadOnly(true);
    readOnly->setFrame(false);
    widget.resize(300, 200);
  }

  QWidget widget;
  QLabel* primary = new QLabel("Primary");
  QLabel* tertiary = new QLabel("Tertiary");
  QLabel* custom = new QLabel("Custom");
  QLineEdit* input = new QLineEdit("input");
  QLineEdit* readOnly = new QLineEdit("read only");
};

class WindowThemeTest : public ::testing::Test {
 protected:
  // Made afresh for each test, so a preset chosen in one test is not read from the settings of
  // another.
  test::ThemeSources sources;
  const QColor chrome = QColor(0xff, 0xff, 0xff);             // nightMoon's chrome text
  const QColor controlBackground = QColor(0x00, 0x34, 0x6e);  // and its control background
};

}  // namespace

TEST_F(WindowThemeTest, AdoptingTwiceKeepsOneEntryAndOneObserver) {
  sources.use(ThemePreset::nightMoon);
  int windows = WindowTheme::adoptedWindowCount(), controlWindows = WindowTheme::controlWindowCount();
  Window window;
  WindowTheme::adopt(&window.widget, true);
  // Counted after the first adoption, so an observer added by that one is included and only a
  // second one would fail the test.
  size_t observers = NotificationCenter::defaultCenter().observerCount(kThemeChangedNotification);
  WindowTheme::adopt(&window.widget, true);
  EXPECT_EQ(WindowTheme::adoptedWindowCount(), windows + 1);
  EXPECT_EQ(WindowTheme::controlWindowCount(), controlWindows + 1);
  EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(kThemeChangedNotification), observers);
  // The window background is the gutter background.
  EXPECT_EQ(window.widget.palette().color(QPalette::Window), QColor(0x00, 0x1b, 0x3d));
  EXPECT_TRUE(window.widget.autoFillBackground());
}

TEST_F(WindowThemeTest, ChromeColoursRestyleSystemLabelsAndInputFieldsOnly) {
  sources.use(ThemePreset::nightMoon);
  Window window;
  // Taken before adoption, while the field still has its frame. Styling must pin this height, or
  // dropping the frame would change the layout.
  int pinned = window.input->sizeHint().height();
  QColor customColor = textColor(*window.custom);
  WindowTheme::adopt(&window.widget, true);

  EXPECT_EQ(textColor(*window.primary), chrome);
  EXPECT_EQ(textColor(*window.readOnly), chrome);
  // The faint label stays fainter than the primary one, but its alpha of 0.26 becomes 0.6 of the
  // chrome colour.
  EXPECT_EQ(textColor(*window.tertiary), withAlpha(chrome, 0.6));
  EXPECT_EQ(textColor(*window.custom), customColor);
  EXPECT_FALSE(WindowTheme::isRecorded(window.custom));

  // The input field loses its frame for a flat rounded field and keeps its framed height.
  QString sheet = window.input->styleSheet();
  EXPECT_TRUE(sheet.contains("border-radius: 5px")) << sheet.toStdString();
  // The control background 0x00, 0x34, 0x6e written in decimal: 0x34 is 52 and 0x6e is 110.
  EXPECT_TRUE(sheet.contains("rgba(0, 52, 110, 1.000)")) << sheet.toStdString();
  EXPECT_TRUE(sheet.contains("border: 1px solid rgba(255, 255, 255, 0.180)")) << sheet.toStdString();
  EXPECT_TRUE(sheet.contains("padding: 0px 5px")) << sheet.toStdString();
  window.widget.show();
  // Fields get their real geometry only once the layout has run, and the height and the centre
  // pixel below depend on it.
  window.widget.layout()->activate();
  EXPECT_EQ(window.input->height(), pinned);
  // The short text sits at the left of a wide field, so the centre pixel shows the background and
  // no glyph.
  EXPECT_EQ(window.input->grab().toImage().pixelColor(window.input->rect().center()), controlBackground);
  EXPECT_EQ(textColor(*window.input), chrome);
}

TEST_F(WindowThemeTest, PaletteWithoutChromeColoursRestoresEveryRecordedField) {
  Window window;
  // The original look is read before any window is adopted, since afterwards the fields carry the
  // theme's colours.
  QPalette tertiaryPalette = window.tertiary->palette();
  int minimum = window.input->minimumHeight(), maximum = window.input->maximumHeight();
  QColor primary = textColor(*window.primary), tertiary = textColor(*window.tertiary);
  sources.use(ThemePreset::nightMoon);
  WindowTheme::adopt(&window.widget, true);
  ASSERT_EQ(textColor(*window.primary), chrome);

  sources.use(ThemePreset::system);  // announces the change; every adopted window follows
  EXPECT_EQ(textColor(*window.primary), primary);
  // The primary label had no palette of its own, so restoring must clear the attribute too. A
  // palette that merely looks the same would stop the label from inheriting later changes.
  EXPECT_FALSE(window.primary->testAttribute(Qt::WA_SetPalette));
  EXPECT_EQ(textColor(*window.tertiary), tertiary);
  EXPECT_EQ(window.tertiary->palette(), tertiaryPalette);
  EXPECT_TRUE(window.input->styleSheet().isEmpty());
  EXPECT_EQ(window.input->minimumHeight(), minimum);
  EXPECT_EQ(window.input->maximumHeight(), maximum);
  EXPECT_EQ(window.widget.palette().color(QPalette::Window),
            ThemeColors::resolve(ThemePalette::system().gutterBackgroundColor, QApplication::palette()));

  // Records keep the look from before any styling, so a second round trip ends the same way.
  sources.use(ThemePreset::nightMoon);
  EXPECT_EQ(textColor(*window.tertiary), withAlpha(chrome, 0.6));
  // Gruvbox brings the fields back to their original look as the system preset does, this time
  // straight from a styled theme.
  sources.use(ThemePreset::gruvbox);
  EXPECT_EQ(textColor(*window.tertiary), tertiary);
  EXPECT_TRUE(window.input->styleSheet().isEmpty());
}

TEST_F(WindowThemeTest, WindowsWithoutControlsOnlyTakeTheBackground) {
  sources.use(ThemePreset::nightMoon);
  Window window;
  QColor primary = textColor(*window.primary);
  WindowTheme::adopt(&window.widget, false);
  EXPECT_EQ(textColor(*window.primary), primary);
  EXPECT_TRUE(window.input->styleSheet().isEmpty());
  // Without controls the fields are not even recorded, so there is nothing to restore later.
  EXPECT_FALSE(WindowTheme::isRecorded(window.primary));
  EXPECT_EQ(window.widget.palette().color(QPalette::Window), QColor(0x00, 0x1b, 0x3d));
}

TEST_F(WindowThemeTest, FieldsAddedLaterAreStyledWhenTheWindowBecomesActive) {
  sources.use(ThemePreset::nightMoon);
  Window window;
  WindowTheme::adopt(&window.widget, true);
  auto* late = new QLabel("Late", &window.widget);
  // Adding a child does not restyle it by itself; the label keeps its inherited colour until the
  // window is activated.
  EXPECT_NE(textColor(*late), chrome);
  QEvent activate(QEvent::WindowActivate);
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack and
  // no real window activation is needed.
  QApplication::sendEvent(&window.widget, &activate);
  EXPECT_EQ(textColor(*late), chrome);
}

TEST_F(WindowThemeTest, WindowsFollowTheDesktopSwitchingAppearance) {
  sources.use(ThemePreset::highContrast);  // gutter background white in light, black in dark
  Window window;
  WindowTheme::adopt(&window.widget, true);
  // The colours expected below hold only if the test starts in light appearance, so anything else
  // stops it here.
  ASSERT_EQ(ThemeColors::systemAppearance(), Appearance::light);
  EXPECT_EQ(window.widget.palette().color(QPalette::Window), QColor(Qt::white));
  {
    test::ScopedDarkApplication dark;
    // No theme reload happens in between: the palette change alone has to reach the adopted
    // window.
    EXPECT_EQ(window.widget.palette().color(QPalette::Window), QColor(Qt::black));
  }
  EXPECT_EQ(window.widget.palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(WindowThemeTest, DestroyedWindowsAndFieldsDropOutOfTheTables) {
  sources.use(ThemePreset::nightMoon);
  int windows = WindowTheme::adoptedWindowCount(), controlWindows = WindowTheme::controlWindowCount();
  int fields = WindowTheme::recordedFieldCount();
  {
    Window window;
    WindowTheme::adopt(&window.widget, true);
    EXPECT_EQ(WindowTheme::adoptedWindowCount(), windows + 1);
    EXPECT_EQ(WindowTheme::recordedFieldCount(), fields + 4);  // primary, tertiary, input, read-only
    // Deleting a child takes it out of its parent's list, so the window does not delete it again.
    // Its record has to go at the same moment, or a later restyle would reach a dead widget.
    delete window.primary;
    EXPECT_EQ(WindowTheme::recordedFieldCount(), fields + 3);
  }
  EXPECT_EQ(WindowTheme::adoptedWindowCount(), windows);
  EXPECT_EQ(WindowTheme::controlWindowCount(), controlWindows);
  EXPECT_EQ(WindowTheme::recordedFieldCount(), fields);
  sources.use(ThemePreset::system);  // restyling after the window is gone touches nothing
}
