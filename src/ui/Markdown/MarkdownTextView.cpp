#include "ui/Markdown/MarkdownTextView.h"

#include <QDesktopServices>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "UI/Theme.h"
#include "ui/Markdown/MarkdownDecorations.h"
#include "ui/UI/ThemeColors.h"

namespace quarn {

MarkdownTextView::MarkdownTextView(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
  setFrameShape(QFrame::NoFrame);
  document()->setUndoRedoEnabled(false);
  connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openLink(url); });
}

void MarkdownTextView::setScale(double scale) {
  if (scale_ == scale) return;
  scale_ = scale;
  viewport()->update();
}

bool MarkdownTextView::canCopy() const { return textCursor().hasSelection(); }

bool MarkdownTextView::openLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
    return false;
  }
  return QDesktopServices::openUrl(url);
}

// Relative links and images must never reach the file system or the network through Qt.
QVariant MarkdownTextView::loadResource(int, const QUrl&) { return {}; }

void MarkdownTextView::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(viewport());
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    QColor bar = ThemeColors::resolve(Theme::palette().gutterTextColor, parentWidget() ? parentWidget() : this);
    MarkdownDecorations::paint(painter, *document(), QRectF(event->rect()).translated(offset), scale_, bar);
  }
  QTextBrowser::paintEvent(event);
}

}  // namespace quarn
