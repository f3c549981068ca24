#pragma once
// The find bar above the editor: a search field, previous and next, the case and whole-word
// toggles, the match count and "Done", and a replace row that can be shown under it. The widget
// is the bar itself; what it does is FindBarModel's, which it keeps told of the field and the
// toggles. The window places it, sizes it from onRequestHeight and the find commands, and gives
// the editor the focus back in onClose. Main thread only.
#include <QWidget>
#include <functional>
#include <memory>

#include "Model/ContentProvider.h"
#include "Search/FindBarModel.h"
#include "Search/SearchTarget.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quarn {

class FindBarController : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFindRowHeight = 36;
  static constexpr int kWithReplaceHeight = 68;

  explicit FindBarController(QWidget* parent = nullptr, FindBarModel::Scheduler scheduler = MainQueue::asyncAfter);
  ~FindBarController() override;

  // The window's editor; none detaches the bar.
  void setEditor(const std::shared_ptr<SearchTarget>& editor);
  // A document was installed; the caller closes the bar afterwards.
  void setSearchProvider(const std::shared_ptr<ContentProvider>& provider, int64_t bomLength);

  // Shows the bar with the field focused and its text selected, searching again when it holds
  // text. With showReplace the replace row shows too and 68 is requested; without, the row keeps
  // its state and no height is requested (the find command sets it).
  void open(bool showReplace);
  // On a hidden bar, opens it with the replace row; otherwise shows or hides the row.
  void toggleReplace();
  // Hides the bar and forgets the results; the replace row keeps its state for the next opening.
  void close();
  void findNext();
  void findPrevious();
  void replaceCurrent();
  void replaceAllMatches();
  // After every edit of the document and every save that rewrote it.
  void documentDidEdit();

  bool isReplaceShown() const { return isReplaceShown_; }
  // Called at the end of close().
  std::function<void()> onClose;
  // The bar's height once the replace row shows or hides.
  std::function<void(int)> onRequestHeight;

  QLineEdit* searchField() const { return searchField_; }
  QPushButton* caseToggle() const { return caseToggle_; }
  QPushButton* wordToggle() const { return wordToggle_; }
  QLabel* countLabel() const { return countLabel_; }
  QPushButton* prevButton() const { return prevButton_; }
  QPushButton* nextButton() const { return nextButton_; }
  QPushButton* closeButton() const { return closeButton_; }
  QLineEdit* replaceField() const { return replaceField_; }
  QPushButton* replaceButton() const { return replaceButton_; }
  QPushButton* replaceAllButton() const { return replaceAllButton_; }
  QWidget* replaceRow() const { return replaceRow_; }
  FindBarModel& model() const { return *model_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void build();
  void applySymbols();
  void queryChanged();
  void updateIndicator();
  void requestHeight(int height);

  std::shared_ptr<FindBarModel> model_;
  QLineEdit* searchField_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QPushButton* prevButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QPushButton* caseToggle_ = nullptr;
  QPushButton* wordToggle_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QLineEdit* replaceField_ = nullptr;
  QPushButton* replaceButton_ = nullptr;
  QPushButton* replaceAllButton_ = nullptr;
  QWidget* replaceRow_ = nullptr;
  bool isReplaceShown_ = false;
};

}  // namespace quarn
