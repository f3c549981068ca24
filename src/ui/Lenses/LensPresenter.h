#pragma once
// The one object through which a document window works with its lenses: one controller of each
// kind in a registry, the window's current kind, the context of the current document (its sample
// taken once per installed document) and the window's requests forwarded to the current kind's
// lens. Every forwarding looks the lens up by the current kind at the time of the call. Main
// thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/RibbonModel.h"
#include "Encoding/DetectedEncoding.h"
#include "Model/DocumentViewMode.h"
#include "ui/Lenses/LensMode.h"

class QWidget;

namespace quarn {

class AppSettings;
class ByteLensMode;
class EditorView;
class EncodedLensMode;
class LogLensMode;
class MarkdownLensMode;
class StatusBarView;
class TableLensMode;
class TabularSource;
class TerminalLensMode;
class TerminalLoader;
class TextLensMode;

// What the presenter obtains from its window about the open document.
struct LensDocument {
  std::shared_ptr<PieceTableBuffer> buffer;
  std::optional<std::filesystem::path> fileURL;
  std::shared_ptr<EditController> editController;
  DetectedEncoding encoding = DetectedEncoding::utf8();
  int64_t bomLength = 0;
};

class LensPresenter {
 public:
  // The kinds asked whether they are offered, in the order the lens switch lists them.
  static const std::vector<DocumentViewMode>& offeredOrder();

  // The editor view is the window's and outlives the presenter; the settings keep the byte lens's
  // and the terminal's choices; the loader finds the terminal library.
  LensPresenter(EditorView& editorView, std::shared_ptr<AppSettings> settings, TerminalLoader& terminalLoader);
  ~LensPresenter();
  LensPresenter(const LensPresenter&) = delete;
  LensPresenter& operator=(const LensPresenter&) = delete;

  const LensModeRegistry& registry() const { return registry_; }
  ByteLensMode& byteLens() const { return *byteLens_; }
  MarkdownLensMode& markdownLens() const { return *markdownLens_; }
  TableLensMode& tableLens() const { return *tableLens_; }
  LogLensMode& logLens() const { return *logLens_; }
  EncodedLensMode& encodedLens() const { return *encodedLens_; }
  TerminalLensMode& terminalLens() const { return *terminalLens_; }
  TextLensMode& textLens() const { return *textLens_; }

  // The window's current kind: it sets it before activating; the presenter never changes it.
  DocumentViewMode viewMode = DocumentViewMode::text;
  // The lens most recently activated.
  LensMode* activeLens() const { return activeLens_; }
  // The table lens's query source while the table lens is current; none otherwise.
  std::shared_ptr<TabularSource> currentTableQuerySource() const;
  // Set once by the window: the open document, or nothing when there is none.
  std::function<std::optional<LensDocument>()> document;

  // Makes the lens of the current kind current: deactivates a different previous lens, activates
  // this one (also when it was current already), shows its view, applies its readout and gives it
  // the keyboard in the window (none leaves the keyboard where it is). Without a lens or a document
  // nothing changes. Hides no view.
  void activateCurrent(QWidget* window, StatusBarView& statusBar);
  // Gives the current kind's view the keyboard in the window, as activating it does.
  void focusCurrent(QWidget* window);
  void applyStatusReadout(StatusBarView& statusBar) const;
  std::optional<int64_t> caretByteOffset() const;
  // The current kind's go-to; a line it does not handle goes to the text lens's editor, the
  // current kind staying as it is. Whether something handled it.
  bool goTo(const LensGoTo& target, PieceTableBuffer& buffer);
  // The current kind's reading position, and bringing a byte to the top of its view.
  std::optional<int64_t> readingOffset() const;
  bool showReadingOffset(int64_t offset, PieceTableBuffer& buffer);
  void insertText(const std::string& text, EditController& editController);
  void contentDidChange(EditController* editController);
  std::optional<std::string> activeFilter() const;
  void restoreFilter(const std::optional<std::string>& filter);

  // The kinds offered for the current document: in the terminal lens exactly terminal and text;
  // otherwise those of offeredOrder() that apply, with the current kind appended when missing.
  std::vector<DocumentViewMode> availableLenses();
  // Offered, or able to render the document.
  bool canSwitch(DocumentViewMode mode);
  std::vector<RibbonLens> availableRibbonLenses();
  // Hides every lens view but the editor view.
  void hideAllViewsExceptText();

  // The next context samples the document afresh; the window calls it whenever it installs one.
  void invalidateSample() { cachedSample_.reset(); }
  // The first bytes of the document as first sampled since the last invalidation, whatever buffer
  // is passed.
  const std::vector<uint8_t>& sample(const PieceTableBuffer& buffer);
  std::optional<LensContext> makeContext();

 private:
  LensMode* currentLens() const { return registry_.lens(viewMode); }

  LensModeRegistry registry_;
  std::shared_ptr<ByteLensMode> byteLens_;
  std::shared_ptr<MarkdownLensMode> markdownLens_;
  std::shared_ptr<TableLensMode> tableLens_;
  std::shared_ptr<LogLensMode> logLens_;
  std::shared_ptr<EncodedLensMode> encodedLens_;
  std::shared_ptr<TerminalLensMode> terminalLens_;
  std::shared_ptr<TextLensMode> textLens_;
  LensMode* activeLens_ = nullptr;
  std::optional<std::vector<uint8_t>> cachedSample_;
};

}  // namespace quarn
