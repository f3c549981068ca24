#pragma once
// The 22-high header of a collapsible panel section: a disclosure triangle and the title in upper
// case on the gutter background. A click on the triangle or anywhere else on the header asks to
// toggle; the owner decides and calls setExpanded.
#include <QAbstractButton>
#include <functional>

#include "ui/Toolkit/ThemedLayerBackground.h"

namespace quarn {

class PanelLabel;

// The triangle: pointing right when collapsed, down when expanded, in the gutter text colour.
class DisclosureButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit DisclosureButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class SectionHeader final : public ThemedLayerBackgroundView {
  Q_OBJECT

 public:
  static constexpr int kHeight = 22;

  // `leadingInset` is the triangle's distance from the leading edge.
  SectionHeader(const QString& title, bool expanded, int leadingInset, QWidget* parent = nullptr);

  std::function<void()> onToggle;

  void setExpanded(bool expanded);
  bool isExpanded() const;
  DisclosureButton* disclosure() const { return disclosure_; }
  PanelLabel* label() const { return label_; }
  // Colours again from the theme.
  void applyTheme();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void toggleRequested();

  DisclosureButton* disclosure_ = nullptr;
  PanelLabel* label_ = nullptr;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
