#include "Commands/LensCommands.h"

#include <array>

#include "Commands/CommandClosures.h"

namespace quarn::LensCommands {

namespace {

using CommandClosures::ask;
using CommandClosures::perform;

const std::vector<std::string> kShowAsMenu{"View", "Show as"};

// The window shows this lens over a document.
bool inLens(const CommandScope& scope, DocumentViewMode mode) {
  CommandTarget* window = scope.current();
  return window && window->hasDocument() && window->viewMode() == mode;
}

std::function<bool()> whileIn(const CommandScope& scope, DocumentViewMode mode) {
  return [scope, mode] { return inLens(scope, mode) && scope.lens(); };
}

std::function<bool()> shows(const CommandScope& scope, DocumentViewMode mode) {
  return [scope, mode] {
    CommandTarget* window = scope.current();
    return window && window->viewMode() == mode;
  };
}

void setViewMode(const CommandScope& scope, DocumentViewMode mode) {
  if (LensCommandActions* lens = scope.lens()) lens->setViewMode(mode);
}

struct ViewMode {
  const char* id;
  const char* title;
  const char* subtitle;
  DocumentViewMode mode;
};

constexpr std::array<ViewMode, 5> kViewModes{{
    {"view.showAsText", "Text", "Editable source view", DocumentViewMode::text},
    {"view.markdownReading", "Markdown", "Rendered .md (toggle to/from source)", DocumentViewMode::markdownReading},
    {"view.showAsBytes", "Hex", "Hex / decimal / octal / binary editor", DocumentViewMode::bytes},
    {"view.showAsTable", "Table", "CSV / TSV / NDJSON as a table", DocumentViewMode::table},
    {"view.showAsLog", "Log", "Log view with follow + filter", DocumentViewMode::log},
}};

constexpr std::array<std::pair<ByteRadix, const char*>, 4> kRadixes{{{ByteRadix::hexadecimal, "Hexadecimal"},
                                                                    {ByteRadix::decimal, "Decimal"},
                                                                    {ByteRadix::octal, "Octal"},
                                                                    {ByteRadix::binary, "Binary"}}};
constexpr std::array<std::pair<ByteUnit, const char*>, 4> kUnits{{{ByteUnit::byte, "Byte (1)"},
                                                                 {ByteUnit::word, "Word (2)"},
                                                                 {ByteUnit::dword, "DWord (4)"},
                                                                 {ByteUnit::qword, "QWord (8)"}}};
constexpr std::array<std::pair<ByteEndianness, const char*>, 2> kEndiannesses{
    {{ByteEndianness::little, "Little-Endian (LSB first)"}, {ByteEndianness::big, "Big-Endian (MSB first)"}}};

// A member of a byte option family: on while the lens holds its value, run sets it.
template <class Value>
Command byteOption(const CommandScope& scope, std::string id, std::string title, Value value,
                   std::optional<Value> (LensCommandActions::*current)() const,
                   void (LensCommandActions::*set)(Value)) {
  return {.id = CommandID(std::move(id)),
          .title = std::move(title),
          .isEnabled = whileIn(scope, DocumentViewMode::bytes),
          .isOn =
              [scope, value, current] {
                const LensCommandActions* lens = scope.lens();
                return lens && (lens->*current)() == value;
              },
          .run =
              [scope, value, set] {
                if (LensCommandActions* lens = scope.lens()) (lens->*set)(value);
              },
          .runsAtOnce = true};
}

}  // namespace

void registerViewModes(CommandRegistry& registry, const CommandScope& scope) {
  for (const ViewMode& row : kViewModes) {
    const DocumentViewMode mode = row.mode;
    std::function<void()> run = [scope, mode] { setViewMode(scope, mode); };
    // Markdown is a toggle: from its reading lens back to the source.
    if (mode == DocumentViewMode::markdownReading) {
      run = [scope, mode] {
        setViewMode(scope, inLens(scope, mode) ? DocumentViewMode::text : mode);
      };
    }
    registry.registerCommand({.id = CommandID(row.id),
                              .title = row.title,
                              .subtitle = row.subtitle,
                              .menuPath = kShowAsMenu,
                              .isEnabled =
                                  [scope, mode] {
                                    const LensCommandActions* lens = scope.lens();
                                    return lens && lens->canSwitch(mode);
                                  },
                              .isOn = shows(scope, mode),
                              .run = std::move(run),
                              .runsAtOnce = true});
  }
}

void registerTableCommands(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "table.filter",
                            .title = "Filter Table…",
                            .subtitle = "Show only rows containing text (table view)",
                            .isEnabled = whileIn(scope, DocumentViewMode::table),
                            .run = perform(scope, &CommandScope::lens, &LensCommandActions::promptTableFilter),
                            .runsAtOnce = true});
  // The SQL panel is the application's: its check mark is the dock's flag, whichever window shows.
  auto sqlVisible = [scope] {
    if (!scope.hasWindow()) return false;
    std::shared_ptr<CommandApplication> application = scope.app.lock();
    const DockCommandActions* dock = application ? application->dockActions() : nullptr;
    return dock && dock->isPanelVisible(DockPanel::sql);
  };
  registry.registerCommand({.id = "table.query",
                            .title = "Query Table…",
                            .subtitle = "Run SQL over the CSV/NDJSON rows (docks below)",
                            .isEnabled = whileIn(scope, DocumentViewMode::table),
                            .isOn = sqlVisible,
                            .run =
                                [app = scope.app] {
                                  std::shared_ptr<CommandApplication> application = app.lock();
                                  DockCommandActions* dock = application ? application->dockActions() : nullptr;
                                  if (!dock) return;
                                  if (dock->isPanelVisible(DockPanel::sql))
                                    dock->hidePanel(DockPanel::sql);
                                  else
                                    dock->showPanel(DockPanel::sql);
                                },
                            .runsAtOnce = true});
}

void registerLogCommands(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "log.toggleFollow",
                            .title = "Follow (Tail)",
                            .subtitle = "Stick to the bottom as the file grows (log view)",
                            .isEnabled = whileIn(scope, DocumentViewMode::log),
                            .isOn = ask(scope, &CommandScope::lens, &LensCommandActions::isFollowingLog),
                            .run =
                                [scope] {
                                  if (LensCommandActions* lens = scope.lens())
                                    lens->setFollowingLog(!lens->isFollowingLog());
                                },
                            .runsAtOnce = true});
  registry.registerCommand({.id = "log.setFilter",
                            .title = "Filter Log…",
                            .subtitle = "Show only matching lines (log view)",
                            .isEnabled = whileIn(scope, DocumentViewMode::log),
                            .run = perform(scope, &CommandScope::lens, &LensCommandActions::promptLogFilter),
                            .runsAtOnce = true});
  registry.registerCommand({.id = "log.clearFilter",
                            .title = "Clear Log Filter",
                            .subtitle = "Back to all lines (log view)",
                            .isEnabled = whileIn(scope, DocumentViewMode::log),
                            .run = perform(scope, &CommandScope::lens, &LensCommandActions::clearLogFilter),
                            .runsAtOnce = true});
}

void registerByteOptions(CommandRegistry& registry, const CommandScope& scope) {
  for (const auto& [radix, name] : kRadixes) {
    registry.registerCommand(byteOption(scope, "view.radix." + std::string(toString(radix)),
                                        "Bytes: " + std::string(name), radix, &LensCommandActions::byteRadix,
                                        &LensCommandActions::setByteRadix));
  }
  registry.registerCommand({.id = "bytes.toggleInsertMode",
                            .title = "Byte Insert Mode",
                            .subtitle = "Insert vs overwrite (byte view)",
                            .isEnabled = whileIn(scope, DocumentViewMode::bytes),
                            .isOn = ask(scope, &CommandScope::lens, &LensCommandActions::isByteInsertMode),
                            .run = perform(scope, &CommandScope::lens, &LensCommandActions::toggleByteInsertMode),
                            .runsAtOnce = true});
  for (const auto& [unit, label] : kUnits) {
    registry.registerCommand(byteOption(scope, "view.byteUnit." + std::to_string(rawValue(unit)),
                                        "Group: " + std::string(label), unit, &LensCommandActions::byteUnit,
                                        &LensCommandActions::setByteUnit));
  }
  for (const auto& [endianness, title] : kEndiannesses) {
    registry.registerCommand(byteOption(scope, "view.byteEndian." + std::string(toString(endianness)), title,
                                        endianness, &LensCommandActions::byteEndianness,
                                        &LensCommandActions::setByteEndianness));
  }
}

}  // namespace quarn::LensCommands
