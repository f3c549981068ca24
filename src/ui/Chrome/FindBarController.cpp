/*
 * Turns typing and clicks in the find bar into calls on a FindBarModel, and the model's reports
 * back into button states and the count text. A change to the search field or a toggle replaces
 * the model's query and schedules a search; the model answers through onChange, and
 * updateIndicator then reads its indicator. The bar holds no matches itself. It asks for its
 * height through onRequestHeight and tells of its closing through onClose, and either callback may
 * be unset.
 */
#include "ui/Chrome/FindBarController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

#include "ui/Chrome/ChromeStyle.h"
#include "ui/Chrome/DeferredClearButton.h"
#include "ui/Toolkit/SymbolImages.h"

namespace quarn {

namespace {

QPushButton* makeButton(const QString& title, const QString& tooltip, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setToolTip(tooltip);
  button->setAutoDefault(false);
  return button;
}

QPushButton* makeToggle(const QString& title, const QString& tooltip, QWidget* parent) {
  QPushButton* toggle = makeButton(title, tooltip, parent);
  toggle->setCheckable(true);
  return toggle;
}

}  // namespace

FindBarController::FindBarController(QWidget* parent, FindBarModel::Scheduler scheduler)
    : QWidget(parent), model_(FindBarModel::create(std::move(scheduler))) {
  // updateIndicator uses the controls that build makes, so the model must not report a change
  // before build has run.
  model_->onChange = [this] { updateIndicator(); };
  build();
  hide();
}

// The callback captures this widget; clearing it keeps a later report of the model from reaching a
// destroyed bar.
FindBarController::~FindBarController() { model_->onChange = nullptr; }

void FindBarController::build() {
  searchField_ = new QLineEdit(this);
  searchField_->setPlaceholderText("Find");
  enableClearButtonWhenShown(searchField_);
  searchField_->setMinimumWidth(220);
  // Return and Escape are caught for this field alone; the replace field has no filter.
  searchField_->installEventFilter(this);
  prevButton_ = makeButton({}, "Find Previous — jump to the match before the current one", this);
  nextButton_ = makeButton({}, "Find Next — jump to the match after the current one", this);
  // Stepping and replacing stay disabled until the model's first report says what is possible.
  prevButton_->setEnabled(false);
  nextButton_->setEnabled(false);
  caseToggle_ = makeToggle("Aa", "Case sensitive", this);
  wordToggle_ = makeToggle("Word", "Whole word", this);
  countLabel_ = new QLabel(this);
  countLabel_->setTextFormat(Qt::PlainText);
  countLabel_->setFont(ChromeStyle::font(11));
  countLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  countLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  closeButton_ = makeButton("Done", "Close the find bar and return to the editor", this);
  replaceField_ = new QLineEdit(this);
  replaceField_->setPlaceholderText("Replace");
  replaceButton_ = makeButton("Replace", "Replace the current match, then move to the next one", this);
  replaceAllButton_ = makeButton("All", "Replace every match in the document (waits for the full scan)", this);
  replaceButton_->setEnabled(false);
  replaceAllButton_->setEnabled(false);
  applySymbols();

  // textChanged also fires for changes made by code and by the clear button, so these start a
  // search just as typing does.
  connect(searchField_, &QLineEdit::textChanged, this, [this] { queryChanged(); });
  connect(caseToggle_, &QPushButton::toggled, this, [this] { queryChanged(); });
  connect(wordToggle_, &QPushButton::toggled, this, [this] { queryChanged(); });
  connect(prevButton_, &QPushButton::clicked, this, [this] { findPrevious(); });
  connect(nextButton_, &QPushButton::clicked, this, [this] { findNext(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });
  connect(replaceButton_, &QPushButton::clicked, this, [this] { replaceCurrent(); });
  connect(replaceAllButton_, &QPushButton::clicked, this, [this] { replaceAllMatches(); });

  auto* findRow = new QHBoxLayout;
  findRow->setSpacing(6);
  findRow->addWidget(searchField_, 1);
  for (QWidget* control : std::initializer_list<QWidget*>{prevButton_, nextButton_, caseToggle_, wordToggle_}) {
    findRow->addWidget(control);
  }
  findRow->addWidget(countLabel_);
  findRow->addWidget(closeButton_);

  replaceRow_ = new QWidget(this);
  auto* replaceLayout = new QHBoxLayout(replaceRow_);
  replaceLayout->setContentsMargins(0, 0, 0, 0);
  replaceLayout->setSpacing(6);
  // Adding the controls to this layout moves them from the bar into replaceRow_, so hiding the row
  // hides them too.
  replaceLayout->addWidget(replaceField_);
  replaceLayout->addWidget(replaceButton_);
  replaceLayout->addWidget(replaceAllButton_);
  replaceLayout->addStretch(1);
  // Hidden explicitly, or showing the bar would show the row along with it.
  replaceRow_->hide();

  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(8, 4, 8, 4);
  rows->setSpacing(4);
  rows->addLayout(findRow);
  rows->addWidget(replaceRow_);
  // Takes up spare height, so the rows stay at the top when the bar is higher than they need.
  rows->addStretch(1);

  // Tab goes from what is searched for to what replaces it, then to the buttons: the replacement
  // typed after a Tab lands in its field. A hidden replace row is skipped.
  QWidget* chain[] = {searchField_, replaceField_, replaceButton_, replaceAllButton_, prevButton_,
                      nextButton_,  caseToggle_,   wordToggle_,    closeButton_};
  // Links neighbours from front to back, nine widgets in eight calls: search to replace field
  // first, word toggle to close button last. Each call builds on the one before, so the order
  // matters.
  for (size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
}

// The tint is painted into the pixmap, so an icon does not follow the palette by itself;
// changeEvent calls this again after a palette or style change.
void FindBarController::applySymbols() {
  const QSize size(12, 12);
  for (auto [button, name] : {std::pair{prevButton_, "chevron.up"}, std::pair{nextButton_, "chevron.down"}}) {
    const QColor tint = button->palette().color(QPalette::ButtonText);
    button->setIcon(QIcon(QPixmap::fromImage(SymbolImages::image(name, size, tint, devicePixelRatioF()))));
    button->setIconSize(size);
  }
}

void FindBarController::setEditor(const std::shared_ptr<SearchTarget>& editor) { model_->setTarget(editor); }

void FindBarController::setSearchProvider(const std::shared_ptr<ContentProvider>& provider, int64_t bomLength) {
  model_->setSearchProvider(provider, bomLength);
}

// Without showReplace the replace row stays as it was left, shown or hidden, and no height is
// requested. Text from an earlier use is selected, so typing replaces it, and it is searched again
// because the document may have changed meanwhile.
void FindBarController::open(bool showReplace) {
  show();
  model_->setOpen(true);
  if (showReplace) {
    isReplaceShown_ = true;
    replaceRow_->show();
    requestHeight(kWithReplaceHeight);
  }
  searchField_->setFocus(Qt::ShortcutFocusReason);
  searchField_->selectAll();
  if (!searchField_->text().isEmpty()) model_->scheduleSearch();
}

void FindBarController::toggleReplace() {
  // On a hidden bar the command means opening with the replace row, whatever isReplaceShown_ was
  // left at; flipping it there could open the bar without the row.
  if (isHidden()) {
    open(true);
    return;
  }
  isReplaceShown_ = !isReplaceShown_;
  replaceRow_->setVisible(isReplaceShown_);
  requestHeight(isReplaceShown_ ? kWithReplaceHeight : kFindRowHeight);
}

// onClose comes last, so its receiver finds the model closed and the bar already hidden.
void FindBarController::close() {
  model_->close();
  model_->setOpen(false);
  hide();
  if (onClose) onClose();
}

void FindBarController::findNext() { model_->findNext(); }

void FindBarController::findPrevious() { model_->findPrevious(); }

void FindBarController::replaceCurrent() { model_->replaceCurrent(replaceField_->text().toStdString()); }

void FindBarController::replaceAllMatches() {
  // The button serves two purposes: a click during a running replacement cancels it and starts no
  // second one.
  if (model_->indicator().isReplacingAll) return model_->cancelReplaceAll();
  model_->replaceAll(replaceField_->text().toStdString());
}

void FindBarController::documentDidEdit() { model_->documentDidEdit(); }

void FindBarController::queryChanged() {
  // Text and both toggles are read together, so the query matches the controls whichever of them
  // changed. The text goes over as UTF-8.
  model_->query = SearchQuery{searchField_->text().toStdString(), caseToggle_->isChecked(), wordToggle_->isChecked()};
  model_->scheduleSearch();
}

void FindBarController::updateIndicator() {
  // One copy serves the whole update, so the label and the buttons describe the same state.
  const FindIndicator indicator = model_->indicator();
  countLabel_->setText(QString::fromStdString(indicator.countText));
  prevButton_->setEnabled(indicator.canStep);
  nextButton_->setEnabled(indicator.canStep);
  replaceButton_->setEnabled(indicator.canReplace);
  // This governs the button as Cancel too, so a running replacement can be stopped here only while
  // the model reports canReplaceAll.
  replaceAllButton_->setEnabled(indicator.canReplaceAll);
  // While the replacement is being built the button stops it.
  replaceAllButton_->setText(indicator.isReplacingAll ? "Cancel" : "All");
}

void FindBarController::requestHeight(int height) {
  // The bar does not resize itself; without a receiver the request is dropped.
  if (onRequestHeight) onRequestHeight(height);
}

bool FindBarController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == searchField_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      findNext();
      // Returning true consumes the key, so neither the field nor a parent acts on it as well.
      return true;
    }
    if (key == Qt::Key_Escape) {
      close();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FindBarController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The replace field lines up with the search field above it.
  replaceField_->setFixedWidth(searchField_->width());
}

void FindBarController::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applySymbols();
}

}  // namespace quarn
