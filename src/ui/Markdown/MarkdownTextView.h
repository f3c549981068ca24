#pragma once
// The read-only text view inside MarkdownView. It shows a document that is already laid out and
// never lays one out itself: a document is built and laid out on a worker, at the width this view
// asks for (layoutWidth), and handed over whole; when the width changes the view says so and keeps
// showing the old layout until a new one arrives. It paints the Markdown decorations under the
// text (selection and text go over them), selects with the mouse and the keyboard's select-all,
// copies, never loads anything by itself (images are put into the document by the builder), and
// opens only web and mail links, in the desktop's own programs. Keys that only scroll go on to the
// view around it when its text has nothing to scroll. Views that show the pieces of one text may
// share their selection through a Group.
#include <QAbstractScrollArea>
#include <QTextCursor>
#include <QUrl>
#include <QVariant>

class QMenu;
class QTextDocument;

namespace quarn {

class MarkdownTextView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // A text shown in several views, one under another (a reply of the chat in pieces): a selection
  // runs from one view into the others, Select All takes in all of them, and a copy holds what
  // each shows of the selection as one text. The views tell the group what the user does; the group
  // gives each view its part of the selection (setTextCursor).
  class Group {
   public:
    virtual ~Group() = default;
    // A press or a double-click in `view` made `cursor`: a selection begins there, or (`extends`)
    // the group's selection now ends at the cursor's position.
    virtual void selected(MarkdownTextView& view, const QTextCursor& cursor, bool extends) = 0;
    // The mouse is at `globalPoint` with its button held.
    virtual void dragged(const QPoint& globalPoint) = 0;
    virtual void released() = 0;
    virtual void selectAll() = 0;
    virtual bool canCopy() const = 0;
    virtual void copy() const = 0;
  };

  explicit MarkdownTextView(QWidget* parent = nullptr);

  // The group whose selection the view shows a part of; none by default.
  void setGroup(Group* group) { group_ = group; }

  QTextDocument* document() const { return document_; }
  // Shows `document`, laid out to its end; the caller keeps owning it. The selection is dropped.
  void setDocument(QTextDocument* document);
  // The document was laid out again (at a new width): its size is taken in, the selection kept.
  void documentLaidOut();
  // The width documents are laid out at: the viewport's, less room for the vertical scroll bar
  // unless there never is one, so that the bar coming and going never asks for a new layout. A
  // view resized while hidden answers for the size it will be shown at.
  double layoutWidth() const;
  // Whether the document was laid out at layoutWidth() (within half a point).
  bool isLaidOutAtLayoutWidth() const;
  // Whether the document has been painted at the width it was laid out for. Until then a
  // document laid out for another width is not painted at all: a text is never first seen in a
  // column that is not the view's. Once seen, it stays painted while a new width is laid out.
  bool hasShownDocument() const { return shownDocument_; }

  // The display scale of the decorations (editor font point size / 13).
  void setScale(double scale);

  QTextCursor textCursor() const { return cursor_; }
  void setTextCursor(const QTextCursor& cursor);
  // Selects from `anchor` to `position` without asking the layout where they stand: Qt measures
  // where a cursor stands on its line at every move, which shapes that whole line of text.
  void setSelection(int anchor, int position);
  void selectAll();
  void copy() const;
  // Copy applies only to a selection.
  bool canCopy() const;
  // The caret rectangle of the cursor's position, in viewport coordinates.
  QRect cursorRect(const QTextCursor& cursor) const;
  // The text position nearest to a point of the viewport.
  int positionAt(const QPointF& viewportPoint) const;
  // Copy and Select All, as the view's context menu offers them ("edit-copy", "select-all").
  QMenu* createStandardContextMenu();

  // What a click on a link does: http, https and mailto open outside; everything else is ignored.
  static bool openLink(const QUrl& url);

  // The document asks its parent for resources it does not hold; the answer is always none, so
  // relative links and images never reach the file system or the network through Qt.
  Q_INVOKABLE QVariant loadResource(int type, const QUrl& name);

 Q_SIGNALS:
  void anchorClicked(const QUrl& url);
  // The viewport's width changed: the document should be laid out again at layoutWidth().
  void layoutWidthChanged(double width);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void updateScrollBars();
  QPointF documentPoint(const QPointF& viewportPoint) const;
  QString anchorAt(const QPointF& viewportPoint) const;
  // Makes `cursor` the selection, through the group when there is one.
  void select(const QTextCursor& cursor, bool extends);

  QTextDocument* document_ = nullptr;
  Group* group_ = nullptr;
  QTextCursor cursor_;
  double scale_ = 1;
  double lastLayoutWidth_ = -1;
  bool shownDocument_ = false;
  // The link under the press, followed if the release is over it too and nothing was dragged.
  QString pressedAnchor_;
  bool selecting_ = false;
};

}  // namespace quarn
