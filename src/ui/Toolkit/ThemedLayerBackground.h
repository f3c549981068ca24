#pragma once
// Widget backgrounds taken from theme colours. A palette colour may differ between the light and
// the dark appearance, but a widget background is one fixed colour, so it is resolved for the
// widget's surroundings when it is set and must be set again when they or the theme change.
// ThemedLayerBackgroundView does that by itself.
#include <QColor>
#include <QWidget>
#include <functional>

#include "UI/ThemeColor.h"
#include "platform/NotificationCenter.h"

namespace quarn {

// Fills the widget's background with the colour as it shows in the widget's surroundings and
// returns what was set. Does not follow later changes: callers apply it again on
// "quarn.themeChanged" and on QEvent::PaletteChange.
QColor setThemedLayerBackground(QWidget* view, const ThemeColor& color);

class ThemedLayerBackgroundView : public QWidget {
  Q_OBJECT

 public:
  // The provider is asked for the colour now, on every theme change and whenever the view's
  // surroundings change appearance.
  explicit ThemedLayerBackgroundView(std::function<ThemeColor()> colorProvider, QWidget* parent = nullptr);

  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  // The colour the background is painted with.
  QColor backgroundColor() const { return color_; }

  void applyColor();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::function<ThemeColor()> colorProvider_;
  double cornerRadius_ = 0;
  QColor color_;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
