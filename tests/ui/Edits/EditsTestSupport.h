#pragma once
// Helpers for the diff and review widget tests: the real editor font measured by the theme, a
// fixed palette, colours compared within rounding, and finding controls by their titles.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QColor>
#include <QWidget>
#include <cmath>

#include "ui/Toolkit/EditorFont.h"
#include "ui/UITestSupport.h"

namespace quarn::test {

// Dracula's colours are fixed, whatever the appearance.
struct FixedTheme {
  FixedTheme() {
    EditorFont::install();
    sources.use(ThemePreset::dracula);
  }
  ~FixedTheme() { sources.use(ThemePreset::system); }
  ThemeSources sources;
};

// The colour `top` gives painted over the opaque `bottom`.
inline QColor over(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
  return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

inline ::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 2) {
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// Runs what closing left for later (deferred deletes, queued focus).
inline void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <typename Button = QAbstractButton>
Button* buttonTitled(const QWidget& in, const QString& title) {
  for (Button* button : in.findChildren<Button*>()) {
    if (button->text() == title) return button;
  }
  return nullptr;
}

}  // namespace quarn::test
