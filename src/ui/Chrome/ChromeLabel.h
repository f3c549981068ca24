#pragma once
// A one-line label of the bars: its text shortened with an ellipsis where it does not fit (at the
// end or in the middle), in a system colour resolved when painting. Its text is never read as
// markup (file names and hosts are shown as they are). A wrapping label breaks its text into lines
// at spaces instead, for a bar that grows to hold them (the banner).
#include <QLabel>

#include "UI/ThemeColor.h"

namespace quarn {

class ChromeLabel : public QLabel {
  Q_OBJECT

 public:
  ChromeLabel(Qt::TextElideMode elide, SystemColor color, QWidget* parent = nullptr);

  void setColor(SystemColor color);
  SystemColor colorRole() const { return color_; }
  void setWrapping(bool wrapping);
  // The height of the text's lines when wrapped at the width.
  int wrappedHeight(int width) const;
  // The text as painted now: shortened when the label is narrower than the text; a wrapping label
  // paints it whole when it is tall enough for its lines, else as a shortened line.
  QString shownText() const;

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::TextElideMode elide_;
  SystemColor color_;
  bool wrapping_ = false;
};

}  // namespace quarn
