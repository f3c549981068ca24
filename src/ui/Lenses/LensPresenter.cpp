/*
 * Routes a window's requests to the lens registered under viewMode. Activation and the questions
 * of which lenses are offered or can be switched to work from a context built out of the document
 * callback, whose sample is cached until invalidateSample(). The typed lens pointers and the
 * registry share the same objects, so a lens has one state whichever way it is reached. The window
 * sets viewMode and document before activating, and hides the other views itself.
 */
#include "ui/Lenses/LensPresenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "Model/PieceTableBuffer.h"
#include "Settings/AppSettings.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/EncodedLensMode.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/MarkdownLensMode.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Lenses/TextLensMode.h"
#include "ui/Markdown/MarkdownView.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/EncodedTextView.h"

namespace quarn {

const std::vector<DocumentViewMode>& LensPresenter::offeredOrder() {
  // The terminal kind is left out, so availableLenses() lists it only while it is the current
  // kind.
  static const std::vector<DocumentViewMode> order = {DocumentViewMode::text,    DocumentViewMode::table,
                                                      DocumentViewMode::log,     DocumentViewMode::markdownReading,
                                                      DocumentViewMode::encoded, DocumentViewMode::bytes};
  return order;
}

// The byte lens gets a copy of the settings pointer and the terminal lens the moved original. This
// relies on byteLens_ being declared before terminalLens_, because members are initialised in
// declaration order; the other way round the byte lens would receive a null pointer.
LensPresenter::LensPresenter(EditorView& editorView, std::shared_ptr<AppSettings> settings,
                             TerminalLoader& terminalLoader)
    : byteLens_(std::make_shared<ByteLensMode>(settings)),
      markdownLens_(std::make_shared<MarkdownLensMode>(
          MarkdownRenderPolicy{.maxReadingBytes = 8'388'608, .maxRenderedBlocks = 3'000, .maxBlockChars = 20'000})),
      tableLens_(std::make_shared<TableLensMode>()),
      logLens_(std::make_shared<LogLensMode>()),
      encodedLens_(std::make_shared<EncodedLensMode>()),
      terminalLens_(std::make_shared<TerminalLensMode>(terminalLoader, std::move(settings))),
      textLens_(std::make_shared<TextLensMode>(editorView)) {
  registry_.add(DocumentViewMode::text, textLens_);
  registry_.add(DocumentViewMode::bytes, byteLens_);
  registry_.add(DocumentViewMode::markdownReading, markdownLens_);
  registry_.add(DocumentViewMode::table, tableLens_);
  registry_.add(DocumentViewMode::log, logLens_);
  registry_.add(DocumentViewMode::encoded, encodedLens_);
  registry_.add(DocumentViewMode::terminal, terminalLens_);
}

LensPresenter::~LensPresenter() = default;

std::shared_ptr<TabularSource> LensPresenter::currentTableQuerySource() const {
  return viewMode == DocumentViewMode::table ? tableLens_->tableView()->lazyQuerySource() : nullptr;
}

const std::vector<uint8_t>& LensPresenter::sample(const PieceTableBuffer& buffer) {
  // An empty vector counts as a sample too: a document that was empty when first sampled keeps the
  // empty sample, even after text is inserted, until invalidateSample().
  if (!cachedSample_) {
    const int64_t count = std::min<int64_t>(buffer.byteCount(), int64_t(LensContext::kSampleLimit));
    cachedSample_ = count > 0 ? buffer.bytes({0, count}) : std::vector<uint8_t>();
  }
  return *cachedSample_;
}

std::optional<LensContext> LensPresenter::makeContext() {
  // Calling an unset std::function throws, so a presenter whose callback is not set yet is treated
  // as having no document.
  if (!document) return std::nullopt;
  std::optional<LensDocument> current = document();
  if (!current || !current->buffer) return std::nullopt;
  return LensContext{current->buffer,   current->fileURL,   current->editController,
                     current->encoding, current->bomLength, sample(*current->buffer)};
}

void LensPresenter::activateCurrent(QWidget* window, StatusBarView& statusBar) {
  LensMode* lens = currentLens();
  if (!lens) return;
  // Built before the previous lens is touched, so that a missing document does not leave that lens
  // deactivated with nothing in its place.
  std::optional<LensContext> context = makeContext();
  if (!context) return;
  // Activating the current lens again skips deactivate(), so each activate() has to replace its
  // own earlier state, as EncodedLensMode does by cancelling its source first.
  if (activeLens_ && activeLens_ != lens) activeLens_->deactivate();
  activeLens_ = lens;
  lens->activate(*context);
  // The view is shown before it is asked to take the keyboard, since Qt does not give focus to a
  // widget while it is hidden.
  if (QWidget* view = lens->view()) view->setVisible(true);
  // The qualified name picks the free function; plain lookup would stop at the member of the same
  // name, which takes only the status bar.
  quarn::applyStatusReadout(lens->statusReadout(), statusBar);
  lens->makeFirstResponder(window);
}

void LensPresenter::focusCurrent(QWidget* window) {
  if (LensMode* lens = currentLens()) lens->makeFirstResponder(window);
}

void LensPresenter::applyStatusReadout(StatusBarView& statusBar) const {
  if (LensMode* lens = currentLens()) quarn::applyStatusReadout(lens->statusReadout(), statusBar);
}

std::optional<int64_t> LensPresenter::caretByteOffset() const {
  LensMode* lens = currentLens();
  return lens ? lens->caretByteOffset() : std::nullopt;
}

bool LensPresenter::goTo(const LensGoTo& target, PieceTableBuffer& buffer) {
  LensMode* lens = currentLens();
  if (!lens) return false;
  if (lens->goTo(target, buffer)) return true;
  // Lines the current lens cannot show are shown by the editor underneath.
  if (target.kind != LensGoTo::Kind::line) return false;
  LensMode* text = registry_.lens(DocumentViewMode::text);
  return text && text->goTo(target, buffer);
}

std::optional<int64_t> LensPresenter::readingOffset() const {
  LensMode* lens = currentLens();
  return lens ? lens->readingOffset() : std::nullopt;
}

bool LensPresenter::showReadingOffset(int64_t offset, PieceTableBuffer& buffer) {
  LensMode* lens = currentLens();
  return lens && lens->showReadingOffset(offset, buffer);
}

void LensPresenter::insertText(const std::string& text, EditController& editController) {
  if (LensMode* lens = currentLens()) lens->insertText(text, editController);
}

void LensPresenter::contentDidChange(EditController* editController) {
  if (LensMode* lens = currentLens()) lens->contentDidChange(editController);
}

std::optional<std::string> LensPresenter::activeFilter() const {
  LensMode* lens = currentLens();
  return lens ? lens->activeFilter() : std::nullopt;
}

void LensPresenter::restoreFilter(const std::optional<std::string>& filter) {
  if (LensMode* lens = currentLens()) lens->restoreFilter(filter);
}

std::vector<DocumentViewMode> LensPresenter::availableLenses() {
  std::optional<LensContext> context = makeContext();
  if (!context) return {};
  // Returned without asking isApplicable(), so the terminal can be left for the text lens whatever
  // the document holds.
  if (viewMode == DocumentViewMode::terminal) return {DocumentViewMode::terminal, DocumentViewMode::text};
  std::vector<DocumentViewMode> offered;
  for (DocumentViewMode mode : offeredOrder()) {
    LensMode* lens = registry_.lens(mode);
    if (lens && lens->isApplicable(*context)) offered.push_back(mode);
  }
  // The current kind may not apply to the document, for instance when it was reached through
  // canRender(). It is appended so that the list still contains it: with text and bytes offered
  // and viewMode at log, the result is text, bytes, log.
  if (std::find(offered.begin(), offered.end(), viewMode) == offered.end()) offered.push_back(viewMode);
  return offered;
}

bool LensPresenter::canSwitch(DocumentViewMode mode) {
  LensMode* lens = registry_.lens(mode);
  if (!lens) return false;
  std::optional<LensContext> context = makeContext();
  if (!context) return false;
  const std::vector<DocumentViewMode> offered = availableLenses();
  if (std::find(offered.begin(), offered.end(), mode) != offered.end()) return true;
  // Reached by kinds that are not offered. A lens that keeps the default canRender() repeats
  // isApplicable() here, while LogLensMode has a separate test. While the terminal is current, the
  // kinds other than terminal and text are decided by this call alone.
  return lens->canRender(*context);
}

std::vector<RibbonLens> LensPresenter::availableRibbonLenses() {
  std::vector<RibbonLens> lenses;
  for (DocumentViewMode mode : availableLenses()) {
    if (LensMode* lens = registry_.lens(mode)) lenses.push_back({mode, lens->displayName(), lens->symbolName()});
  }
  return lenses;
}

void LensPresenter::hideAllViewsExceptText() {
  for (QWidget* view : registry_.allViews()) {
    // A lens that holds its view in a QPointer returns null once the widget has been deleted, for
    // example along with its window.
    if (view && view != textLens_->view()) view->setVisible(false);
  }
}

}  // namespace quarn
