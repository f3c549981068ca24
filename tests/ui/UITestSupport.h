#pragma once
// Helpers for widget tests: light and dark application palettes, and the theme pointed at
// settings of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <chrono>
#include <functional>
#include <memory>

#include "Settings/AppSettings.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "support/Patience.h"
#include "support/TestFiles.h"

namespace quarn::test {

// Runs the main queue and Qt's events (timers included) until done, for at most kPatience; false
// when it gave up, said as a failure when it was told what it waited for.
inline bool pumpUntil(const std::function<bool()>& done, const char* what = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      if (what) ADD_FAILURE() << "gave up after " << kPatience.count() << " s waiting for " << what;
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    MainQueue::runUntil(done, std::chrono::milliseconds(10));
  }
  return true;
}

inline QPalette darkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
  palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  palette.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
  palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  palette.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
  palette.setColor(QPalette::Highlight, QColor(0x3f, 0x63, 0x8b));
  return palette;
}

// Switches the application to a dark palette for the life of the object, then back to the
// platform's own palette, as the desktop switching its colour scheme would. Qt hands the change to
// the widgets through posted events, which are delivered here before returning.
class ScopedDarkApplication {
 public:
  ScopedDarkApplication() {
    QApplication::setPalette(darkPalette());
    QCoreApplication::sendPostedEvents();
  }
  ~ScopedDarkApplication() {
    QApplication::setPalette(QPalette());
    QCoreApplication::sendPostedEvents();
  }
};

// The theme over settings and a theme file in a folder of the test's own.
struct ThemeSources {
  ThemeSources() { Theme::useSources(settings, store); }
  void use(ThemePreset preset) {
    settings->setThemePreset(preset);
    Theme::reload();
  }

  TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>(defaults);
  std::shared_ptr<CustomThemeStore> store = std::make_shared<CustomThemeStore>(dir / "theme.json");
};

}  // namespace quarn::test
