#pragma once
// The text lens bound to the window's editor: the editor's settings and command context, the view
// preferences as they apply to it (wrapping, the minimap), the document's highlight provider and
// decorations, the change bars with their revert and the minimap's change marks, the review of
// unsaved changes, the user's highlight rules, sticky header lines, the foldable regions and fold
// commands, and outline mode. The binding owns these objects for the editor and is the one writer
// of what its owner sets on it; the text lens owns the binding, the window reaches it through the
// operations below and is reached through a narrow host. Everything acts in the text lens only,
// except leaving outline mode, a sticky line's click and the editor's settings. Main thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/OutlineModeController.h"
#include "App/WindowStructure.h"
#include "Model/DocumentViewMode.h"
#include "Outline/FlatOutline.h"

class QWidget;

namespace quarn {

class AppSettings;
class CommandRegistry;
class DocumentSession;
class EditingPreferences;
class EditorView;
class PieceTableBuffer;
class RuleModel;
class ViewPreferences;
class WindowPrompter;
struct DecorationRule;
struct Keymap;

// What the binding needs of its window.
class TextLensHost {
 public:
  virtual ~TextLensHost() = default;
  // The lens the window shows now.
  virtual DocumentViewMode viewMode() const = 0;
  // The view preferences: the toggles every window shares and the minimap's switch.
  virtual ViewPreferences& viewPreferences() const = 0;
  // Where outline mode reads its indentation and glyphs.
  virtual std::shared_ptr<AppSettings> settings() const = 0;
  virtual WindowPrompter& prompter() = 0;
  // The window the rule editor and the changes review open over.
  virtual QWidget* sheetParent() = 0;
  // A parse arrived: the breadcrumb is read again from the structure under the caret.
  virtual void refreshBreadcrumb() = 0;
  // The structure changed and the folds were recomputed: the structure views follow.
  virtual void structureDidChange() = 0;
  virtual void refreshRibbon() = 0;
};

class TextLensBinding {
 public:
  // The window owns the editor, the session and the host, and outlives the binding.
  TextLensBinding(EditorView& editor, DocumentSession& session, TextLensHost& host);
  ~TextLensBinding();
  TextLensBinding(const TextLensBinding&) = delete;
  TextLensBinding& operator=(const TextLensBinding&) = delete;

  // Where highlight queries are found (the program's bundle) and when parses run (the main queue).
  static TreeSitterHighlighter::Services defaultHighlighterServices();
  TreeSitterHighlighter::Services highlighterServices = defaultHighlighterServices();
  // The user's rules; nothing: RuleModel::shared().
  std::shared_ptr<RuleModel> highlightRules;

  // MARK: The editor's settings (the binding is the one writer of what its owner gives the editor)

  // The application's editing settings (nothing keeps the editor's own), where the clipboard's size
  // alert is shown, and the minimap's switch of the view preferences.
  void configureEditor(std::shared_ptr<const EditingPreferences> editing, std::weak_ptr<WindowPrompter> prompter);
  // The command context: the registry and keymap the editor's keys run, and its context menu,
  // which lists the registry's commands after Cut, Copy and Paste.
  void installCommands(std::shared_ptr<const CommandRegistry> registry, std::shared_ptr<const Keymap> keymap);

  // MARK: Highlighting and decorations

  // The highlight provider of the document under `url` (the plain one for a binary start or
  // without a file), whose every invalidation redraws and refreshes sticky lines, folds, the
  // breadcrumb and the structure views; then the decorations.
  void installHighlightProvider(const std::optional<std::filesystem::path>& url);
  // Bracket colours, recognised values and the user's rules as the settings are now; no provider
  // at all when none applies.
  void installDecorationProvider();
  // The view preferences changed: decorations, sticky lines, change bars, wrapping and the
  // minimap as they say now. The one way they reach the editor.
  void applyViewPreferences();
  // The editor wraps as "wrapEnabled" says now; every installed document follows it.
  void applyWrapPreference();

  // MARK: Change bars

  // Change bars, their revert and the minimap's change marks: only in the text lens, the bars only
  // with "changeBarsEnabled".
  void applyChangeBarState();
  // Reverts the change holding the line as one step "Revert Change"; nothing outside every change.
  void revertChange(int64_t line);
  // The review of unsaved changes against the saved file, in the text lens.
  void showChangesWindow();
  // The document differs from its saved file. Menus and every palette keystroke ask: the walk over
  // the pieces runs once per document state.
  bool hasChangesAgainstSavedFile() const;

  // MARK: Highlight rules

  // The document's first 64 KiB as text, for the rule editor's live count.
  std::string highlightRuleSample() const;
  // The rule editor over the window, its pattern offered from the selection.
  void promptAddHighlightRule();
  // A rule whose pattern does not compile is dropped without a message; a failed save is shown.
  void addHighlightRule(const DecorationRule& rule);
  void clearHighlightRules();

  // MARK: Structure

  // Outline mode's provider while it is on, else the highlighter when it answers structure.
  std::shared_ptr<StructureProvider> currentStructureProvider() const;
  // The current structure's outline in the text lens, flattened once per structure change.
  const std::vector<FlatSymbol>& symbolOutline() const;
  // The next question flattens the outline anew.
  void invalidateSymbolOutline() { symbolOutline_.invalidate(); }
  // The caret at the offset and the editor focused, in any lens (a sticky line's click).
  void placeCaret(int64_t offset);
  // In the text lens: the caret at the offset and the editor focused.
  void jumpToOffset(int64_t offset);
  // The containers around the top line pinned above the text: in the text lens, without wrapping,
  // with "stickyScrollEnabled". The editor keeps its caret below them.
  void updateSticky();
  bool showsStickyLines() const;
  std::vector<WindowStructure::StickyHeader> stickyHeaders(int64_t topLine) const;
  // How many rows they take while the line is at the top.
  int64_t stickyRowCount(int64_t topLine) const;
  // The editor's foldable regions from the current structure; none outside the text lens.
  void updateFoldableRegions();
  bool hasFoldableRegions() const;
  // The text lens shows foldable regions without wrapping.
  bool canFold() const;
  // Folds or unfolds the innermost region around the caret's line.
  void toggleFoldAtCaret();
  // Every region, not while wrapping.
  void foldAll();
  // The regions stay foldable; nothing is recorded for undo.
  void unfoldAll();

  // MARK: Outline mode

  // The document type outline mode is decided by.
  RibbonDocType docTypeForOutline() const;
  // Markdown and plain text may be edited as an outline.
  bool allowsOutlineMode() const;
  bool isOutlineModeOn() const;
  // Entered only for Markdown and plain text in the text lens; always left.
  void toggleOutlineMode();
  // Made on first use, over the host's settings.
  OutlineModeController& outlineMode();
  // A new document: outline mode off, nothing pending.
  void resetOutlineMode();
  // After an edit: outline mode refreshes its structure once the edits pause.
  void scheduleOutlineStructureRefresh();
  // The theme or settings changed: outline mode takes the new indentation and glyphs while on.
  void outlineSettingsDidChange();

 private:
  class OutlineHost;
  // The binding's callbacks on the editor and its providers hold this weakly: a host call may
  // close the window, and the binding with it.
  using Handle = std::weak_ptr<TextLensBinding*>;
  static TextLensBinding* live(const Handle& handle);

  bool isTextLens() const { return host_.viewMode() == DocumentViewMode::text; }
  std::shared_ptr<RuleModel> highlightRuleModel();
  void setOutlineModeEnabled(bool enabled);
  void applyOutlineModeStyle(const OutlineModeStyle& style);
  void outlineStructureDidChange();

  // The document state the answer about changes against the saved file was for.
  struct ChangesAsked {
    std::weak_ptr<PieceTableBuffer> buffer;
    int64_t revision;
    int64_t byteCount;
    int64_t pieceCount;
    bool sameState(const ChangesAsked& other) const;
  };

  EditorView& editor_;
  DocumentSession& session_;
  TextLensHost& host_;
  mutable FlatOutlineCache symbolOutline_;
  mutable std::optional<std::pair<ChangesAsked, bool>> changes_;
  std::shared_ptr<OutlineHost> outlineHost_;
  std::unique_ptr<OutlineModeController> outlineMode_;
  const std::shared_ptr<TextLensBinding*> self_ = std::make_shared<TextLensBinding*>(this);
};

}  // namespace quarn
