/*
 * The ribbon is computed as a flat list of entries that refer to commands by id. resolve lays out
 * the frame of lens switch, lens controls, font size, lock and panel toggles, and modeActions
 * supplies the group in the middle, handing the text and Markdown reading lenses to
 * appendTextActions. Entries appear in the order they are pushed, and nothing is kept between
 * calls, so a change of state shows only after resolve is called again. commandSymbols is a
 * separate lookup from command id to symbol name.
 */
#include "Commands/RibbonModel.h"

#include <array>
#include <utility>

namespace quarn::RibbonModel {

namespace {

// The actions of the text and Markdown reading lenses.
void appendTextActions(std::vector<RibbonEntry>& entries, DocumentViewMode viewMode, RibbonDocType docType,
                       const RibbonState& state) {
  entries.push_back(RibbonEntry::command("find.show"));
  // Both entries depend on unsaved changes, so a clean document has neither and the later entries
  // move up.
  if (state.isDirty) {
    entries.push_back(RibbonEntry::command("file.save"));
    entries.push_back(RibbonEntry::command("view.showChanges"));
  }
  // JSON gets formatting, minifying and validation; XML and TOML get formatting only; other types
  // add nothing here.
  switch (docType) {
    case RibbonDocType::json:
      entries.push_back(RibbonEntry::command("format.document"));
      entries.push_back(RibbonEntry::command("format.minify"));
      entries.push_back(RibbonEntry::command("schema.validate"));
      break;
    case RibbonDocType::xml:
    case RibbonDocType::toml: entries.push_back(RibbonEntry::command("format.document")); break;
    default: break;
  }
  entries.push_back(RibbonEntry::toggle("view.toggleWrap"));
  if (docType == RibbonDocType::markdown || docType == RibbonDocType::plainText)
    entries.push_back(RibbonEntry::toggle("view.toggleOutlineMode"));
  if (state.canFold) entries.push_back(RibbonEntry::command("fold.toggle"));
  // The view mode is tested because the reading lens also comes through this function, and these
  // actions are for the text lens only. The separator is pushed inside the condition so that it
  // never stands without the group it introduces.
  if (state.hasSelection && viewMode == DocumentViewMode::text) {
    entries.push_back(RibbonEntry::separator());
    for (const char* id : {"lines.sort", "lines.dedup", "transform.trimTrailing", "transform.collapseWhitespace",
                           "transform.joinLines", "file.exportSelection", "ai.editSelection"})
      entries.push_back(RibbonEntry::command(id));
  }
}

// The result may be empty, as it is for the terminal, and resolve relies on that to leave out the
// group's separator.
std::vector<RibbonEntry> modeActions(DocumentViewMode viewMode, RibbonDocType docType, const RibbonState& state) {
  std::vector<RibbonEntry> actions;
  // With no default case, compilers that check enum switches can warn when a new view mode is not
  // handled here.
  switch (viewMode) {
    case DocumentViewMode::text:
    case DocumentViewMode::markdownReading: appendTextActions(actions, viewMode, docType, state); break;
    case DocumentViewMode::bytes:
      actions.push_back(RibbonEntry::command("find.show"));
      if (state.isDirty) actions.push_back(RibbonEntry::command("file.save"));
      break;
    case DocumentViewMode::table: actions.push_back(RibbonEntry::command("table.query")); break;
    case DocumentViewMode::log: actions.push_back(RibbonEntry::toggle("log.toggleFollow")); break;
    case DocumentViewMode::encoded:
      actions.push_back(RibbonEntry::command("encoding.convertToUTF8"));
      actions.push_back(RibbonEntry::command("encoding.reopen"));
      break;
    case DocumentViewMode::terminal: break;
  }
  return actions;
}

}  // namespace

// A terminal with one available lens gives 11 entries: lens controls, separator, two font sizes,
// flexible space, lock, separator and four panel toggles.
std::vector<RibbonEntry> resolve(DocumentViewMode viewMode, RibbonDocType docType, const RibbonState& state,
                                 const std::vector<RibbonLens>& availableLenses) {
  std::vector<RibbonEntry> entries;
  // With fewer than two lenses there is nothing to switch between, so the switch and its separator
  // are left out together.
  if (availableLenses.size() >= 2) {
    entries.push_back(RibbonEntry::lensSwitch(availableLenses));
    entries.push_back(RibbonEntry::separator());
  }
  entries.push_back(RibbonEntry::lensControls());
  entries.push_back(RibbonEntry::separator());
  entries.push_back(RibbonEntry::command("view.decreaseFontSize"));
  entries.push_back(RibbonEntry::command("view.increaseFontSize"));
  std::vector<RibbonEntry> actions = modeActions(viewMode, docType, state);
  // The test prevents a separator directly before the flexible space when the lens has no actions.
  if (!actions.empty()) {
    entries.push_back(RibbonEntry::separator());
    for (RibbonEntry& action : actions) entries.push_back(std::move(action));
  }
  // From here on the entries are the same for every lens, document type and state.
  entries.push_back(RibbonEntry::flexibleSpace());
  entries.push_back(RibbonEntry::toggle("file.toggleLock"));
  entries.push_back(RibbonEntry::separator());
  // These ids must match the ones the panel commands are registered under, since an entry carries
  // nothing but the id to find its command.
  for (const char* id : {"view.outline", "view.shell", "view.inspector", "ai.toggleChat"})
    entries.push_back(RibbonEntry::toggle(id));
  return entries;
}

// The table is built on the first call, which C++ makes thread-safe for a local static, and the
// returned reference stays valid afterwards. Not every command has a row, so look ids up with
// find; at() throws for an absent one.
const std::unordered_map<std::string, std::string>& commandSymbols() {
  static const std::unordered_map<std::string, std::string> symbols = [] {
    // The size must equal the number of rows. Extra rows do not compile, but missing ones would
    // leave null pointers, from which no std::string may be built.
    constexpr std::array<std::pair<const char*, const char*>, 29> kPairs = {{
        {"file.save", "square.and.arrow.down"},
        {"view.showChanges", "plusminus"},
        {"find.show", "magnifyingglass"},
        {"view.decreaseFontSize", "textformat.size.smaller"},
        {"view.increaseFontSize", "textformat.size.larger"},
        {"format.document", "wand.and.stars"},
        {"format.minify", "arrow.down.right.and.arrow.up.left"},
        {"schema.validate", "checkmark.seal"},
        {"view.toggleWrap", "arrow.turn.down.left"},
        {"view.toggleOutlineMode", "list.triangle"},
        {"fold.toggle", "chevron.up.chevron.down"},
        {"view.outline", "sidebar.left"},
        {"view.inspector", "info.circle"},
        {"view.shell", "terminal"},
        {"ai.toggleChat", "sparkles"},
        {"file.toggleLock", "lock"},
        {"view.markdownReading", "doc.richtext"},
        {"bytes.toggleInsertMode", "pencil"},
        {"table.query", "cylinder.split.1x2"},
        {"log.toggleFollow", "arrow.down.to.line"},
        {"encoding.convertToUTF8", "textformat"},
        {"encoding.reopen", "arrow.clockwise"},
        {"lines.sort", "arrow.up.arrow.down"},
        {"lines.dedup", "line.3.horizontal.decrease"},
        {"transform.trimTrailing", "scissors"},
        {"transform.collapseWhitespace", "arrow.right.to.line.compact"},
        {"transform.joinLines", "arrow.triangle.merge"},
        {"file.exportSelection", "square.and.arrow.up"},
        {"ai.editSelection", "sparkles"},
    }};
    std::unordered_map<std::string, std::string> table;
    // emplace keeps the first row if an id is repeated. Different ids may share a symbol, as the
    // two "sparkles" rows do.
    for (const auto& [id, symbol] : kPairs) table.emplace(id, symbol);
    return table;
  }();
  return symbols;
}

}  // namespace quarn::RibbonModel
