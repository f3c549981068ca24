#pragma once
// The changes-vs-saved window of one document window: a sheet on it (a free window when there is
// none) showing the review of every change against the saved file, or a notice that there is
// nothing to review or too much. At most one is open per document window; asking again brings it
// forward. Its content is decided once, when it opens. Apply reverts the ticked hunks as one undo
// step; a document that cannot take the edit keeps the window open and says so. Main thread.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Edits/SelfDiffReview.h"

namespace quarn {

class EditController;
class PieceTableBuffer;
class SelfDiffReviewView;

class SelfDiffWindowController final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWidth = 680;
  static constexpr int kHeight = 520;
  static constexpr const char* kTitle = "Changes vs Saved";

  // `parent` is the document window, or nothing. `spans` is asked only while presenting;
  // `onApplied` runs after a revert was offered to the document.
  static void present(const PieceTableBuffer& buffer, std::shared_ptr<EditController> controller, QWidget* parent,
                      const SelfDiffReview::SpanLookup& spans, std::function<void()> onApplied);

  // The controllers whose windows are open, in the order they opened.
  static const std::vector<SelfDiffWindowController*>& retained();

  QDialog* window() const { return window_; }
  QWidget* parentWindow() const { return parentWindow_; }
  // Nothing while a notice is shown.
  SelfDiffReviewView* reviewView() const { return reviewView_; }

  // Ends the sheet, closes the window and leaves retained().
  void close();

 private:
  SelfDiffWindowController(std::function<void()> onApplied, QDialog* window, QWidget* parentWindow,
                           std::weak_ptr<EditController> editController, SelfDiffReview::Content content);

  QWidget* notice(const QString& text);
  SelfDiffReviewView* makeReviewView();
  void apply(const std::set<int64_t>& accepting);
  void revert(const std::set<int64_t>& accepting);
  void show();
  void leave(bool windowGone);

  std::function<void()> onApplied_;
  QPointer<QDialog> window_;
  QPointer<QWidget> parentWindow_;
  std::weak_ptr<EditController> editController_;
  // The hunks move into the review view; the reverts stay for Apply.
  SelfDiffReview::Content content_;
  QPointer<SelfDiffReviewView> reviewView_;
  bool left_ = false;
};

}  // namespace quarn
