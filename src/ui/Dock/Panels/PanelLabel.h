#pragma once
// A one-line label of the panels: its text shortened with an ellipsis where it does not fit (at the
// end or in the middle), in a theme colour. The shortened text is what the label holds, so a
// selectable label selects what it shows; its size hint stays that of the whole text, so shortening
// never moves the layout. Its text is never read as markup. Made with Qt::ElideNone and word wrap
// on, it shows its whole text on as many lines as it takes.
#include <QLabel>
#include <functional>

#include "UI/ThemeColor.h"

namespace quarn {

class PanelLabel : public QLabel {
  Q_OBJECT

 public:
  PanelLabel(Qt::TextElideMode elide, std::function<ThemeColor()> color, QWidget* parent = nullptr);

  void setFullText(const QString& text);
  const QString& fullText() const { return fullText_; }
  // The colour is asked for again (after a theme change).
  void applyColor();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();

  Qt::TextElideMode elideMode_;
  std::function<ThemeColor()> color_;
  QString fullText_;
};

}  // namespace quarn
