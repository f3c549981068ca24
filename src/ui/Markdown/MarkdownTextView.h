#pragma once
// The read-only rich-text view inside MarkdownView. It paints the Markdown decorations under the
// text (selection and text go over them), never loads anything by itself (images are put into the
// document by the builder), and opens only web and mail links, in the desktop's own programs.
#include <QTextBrowser>

namespace quarn {

class MarkdownTextView : public QTextBrowser {
  Q_OBJECT

 public:
  explicit MarkdownTextView(QWidget* parent = nullptr);

  // The display scale of the decorations (editor font point size / 13).
  void setScale(double scale);
  // Copy applies only to a selection.
  bool canCopy() const;
  // What a click on a link does: http, https and mailto open outside; everything else is ignored.
  static bool openLink(const QUrl& url);

  QVariant loadResource(int type, const QUrl& name) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double scale_ = 1;
};

}  // namespace quarn
