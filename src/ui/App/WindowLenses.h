#pragma once
// The window's lenses: the presenter's views over the editor in the centre, switching between them
// with the reading position kept, the lenses' readouts in the status bar, their filters and the
// terminal tab. Main thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "App/DocumentSession.h"
#include "Lenses/FilterReadout.h"
#include "Model/DocumentViewMode.h"
#include "Rendering/ByteGridTypes.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/Lenses/LensPresenter.h"

class QWidget;

namespace quarn {

class AppSettings;
class TerminalLoader;
class WindowCommandContext;
class WindowSaving;

class WindowLenses final : public WindowDocumentListener {
 public:
  // Without the program's settings the lenses keep their choices for this window only. The lens
  // views lie over the editor in the layout's centre container; the ribbon over them shows the
  // current lens's controls and the commands of the command context, enabled by the saving's state.
  WindowLenses(WindowContext& context, WindowLayout& layout, WindowChrome& chrome, WindowSaving& saving,
               WindowCommandContext& commands, std::shared_ptr<AppSettings> settings, TerminalLoader& loader);
  WindowLenses(const WindowLenses&) = delete;
  WindowLenses& operator=(const WindowLenses&) = delete;

  // WindowDocumentListener: the new document's lenses start over: the table's record index stops,
  // the sample is taken anew.
  void documentWillInstall() override;
  // A save is about to open the document again on the file written, whose lines are then counted
  // anew: the text keeps its top line and caret through the count, and a switch meanwhile carries
  // the line read.
  void documentWillBeRecounted();
  // WindowDocumentListener: the readouts follow the text.
  void documentEdited(const DocumentEdit&) override { applyStatusReadout(); }
  // Shows the current lens (the empty editor without a document), then the header and readouts.
  void apply();
  // Every switch keeps the reading position: the byte that starts the top line or row of the lens
  // shown starts the top one of the next, once that lens's index has counted it. Leaving the
  // terminal lens for text makes its transcript the document (one undo step).
  void setViewMode(DocumentViewMode mode);
  // The current lens's position, the caret's byte and the filter's matches in the status bar.
  void applyStatusReadout();
  // The text goes into the lens's filter field and filters its rows.
  void logFilter(const std::optional<std::string>& text);
  void tableFilter(const std::optional<std::string>& text);
  // The running filter's readout of the table or log lens while that lens is current.
  std::optional<FilterReadout> activeFilterReadout() const;
  // The byte lens's unit, kept under "settings.byteUnit".
  void setByteUnit(ByteUnit unit);

  std::unique_ptr<LensPresenter> presenter;

 private:
  void connectViews();

  WindowContext& context_;
  WindowLayout& layout_;
  WindowChrome& chrome_;
};

}  // namespace quarn
