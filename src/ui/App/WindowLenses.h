#pragma once
// The window's lenses: the presenter's views over the editor in the centre, switching between them
// with the reading position kept, the lenses' readouts in the status bar, their filters and the
// terminal tab. It answers the window's lens commands. Main thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/DocumentSession.h"
#include "Commands/CommandScope.h"
#include "Lenses/FilterReadout.h"
#include "Model/DocumentViewMode.h"
#include "Rendering/ByteGridTypes.h"
#include "platform/NotificationCenter.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowGroup.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowServices.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"

class QWidget;

namespace quarn {

struct TextPromptRequest;
class WindowCommandContext;
class WindowSaving;

class WindowLenses final : public WindowDocumentListener,
                           public LensCommandActions,
                           public TextLensHost,
                           public std::enable_shared_from_this<WindowLenses> {
 public:
  // Without the program's settings the lenses keep their choices for this window only. The lens
  // views lie over the editor in the layout's centre container; the ribbon over them shows the
  // current lens's controls and the commands of the command context, enabled by the saving's state.
  // The lenses are the host of the text lens's binding of the editor.
  WindowLenses(WindowContext& context, WindowLayout& layout, WindowChrome& chrome, WindowSaving& saving,
               WindowCommandContext& commands, const WindowServices& services);
  WindowLenses(const WindowLenses&) = delete;
  WindowLenses& operator=(const WindowLenses&) = delete;

  // WindowDocumentListener: the new document's lenses start over: the table's record index stops,
  // the sample is taken anew.
  void documentWillInstall() override;
  // TextLensHost
  DocumentViewMode viewMode() const override { return presenter->viewMode; }
  ViewPreferences& viewPreferences() const override { return chrome_.viewPreferences; }
  std::shared_ptr<AppSettings> settings() const override;
  WindowPrompter& prompter() override { return context_.prompter(); }
  QWidget* sheetParent() override { return &context_.widget(); }
  void refreshBreadcrumb() override { chrome_.updateBreadcrumb(); }
  void structureDidChange() override { context_.group().structureChanged(); }
  void refreshRibbon() override { layout_.refreshRibbon(); }
  // A save is about to open the document again on the file written, whose lines are then counted
  // anew: the text keeps its top line and caret through the count, and a switch meanwhile carries
  // the line read.
  void documentWillBeRecounted();
  // The save moved the document onto the file written. A lens shown from a snapshot still reads the
  // storage the document left (closed on a host after a remote save, or the host's new bytes at the
  // old offsets): it takes the document anew, keeping its filter and the row read.
  void documentRebased();
  // WindowDocumentListener: the readouts and outline mode follow the text.
  void documentEdited(const DocumentEdit&) override;
  // A write ended (or began, or the lock turned): keys the editor held for it go on, or are refused.
  void saveStateDidChange() override;
  // The document takes edits now: the caret it starts with is read out at once, not at its first
  // move (the file opened at start, a reload).
  void editableDidChange() override { applyStatusReadout(); }
  // Shows the current lens (the empty editor without a document), then the header and readouts.
  void apply();
  // Every switch keeps the reading position: the byte that starts the top line or row of the lens
  // shown starts the top one of the next, once that lens's index has counted it. Leaving the
  // terminal lens for text makes its transcript the document (one undo step). A switch takes its
  // turn after what the user did before it that waits (keys typed while a save's file is counted),
  // so it carries the place they went to.
  void setViewMode(DocumentViewMode mode) override;
  // Shows the lens, when it is not shown and can show the document, without carrying the place of
  // the lens shown now: a reload puts the user's place back itself.
  void showLens(DocumentViewMode mode);
  // The current lens's position, the caret's byte and the filter's matches in the status bar.
  void applyStatusReadout();
  // The text goes into the lens's filter field and filters its rows.
  void logFilter(const std::optional<std::string>& text);
  void tableFilter(const std::optional<std::string>& text);
  // The running filter's readout of the table or log lens while that lens is current.
  std::optional<FilterReadout> activeFilterReadout() const;
  // The byte lens's unit, kept under "settings.byteUnit".
  void setByteUnit(ByteUnit unit) override;

  // LensCommandActions
  bool canSwitch(DocumentViewMode mode) const override;
  // The entry as typed; an empty one clears the filter.
  void promptTableFilter() override;
  bool isFollowingLog() const override;
  void setFollowingLog(bool following) override;
  void promptLogFilter() override;
  void clearLogFilter() override;
  std::optional<ByteRadix> byteRadix() const override;
  void setByteRadix(ByteRadix radix) override;
  bool isByteInsertMode() const override;
  void toggleByteInsertMode() override;
  std::optional<ByteUnit> byteUnit() const override;
  std::optional<ByteEndianness> byteEndianness() const override;
  void setByteEndianness(ByteEndianness endianness) override;

  std::unique_ptr<LensPresenter> presenter;

 private:
  void connectViews();
  void switchViewMode(DocumentViewMode mode);
  using FilterSetter = void (WindowLenses::*)(const std::optional<std::string>&);
  void promptFilter(const TextPromptRequest& prompt, FilterSetter apply);

  WindowContext& context_;
  WindowLayout& layout_;
  WindowChrome& chrome_;
  const WindowServices& services_;
  // Last, so no handler outlives the presenter it reaches.
  std::vector<NotificationCenter::Token> observers_;
};

}  // namespace quarn
