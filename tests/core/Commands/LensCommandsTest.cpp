/*
 * Checks the commands that switch lenses and set table, log and byte options, using a window and a
 * dock that record the calls they receive. Each test sets fields of the window, the dock or the
 * application and then asks the registry which commands are enabled or checked, or runs one and
 * compares the recorded calls. Enabling and checks are tested apart because they follow different
 * state: a stored byte option stays checked in a lens where its command is disabled.
 */
#include "Commands/LensCommands.h"

#include <gtest/gtest.h>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::ScopedRegistry;

namespace {

// The expected lists below are compared in order, and they follow the order of the four functions
// passed here: view modes, table, log, bytes. A new command therefore has to be added to them at
// its registered place.
struct LensRegistry : ScopedRegistry {
  LensRegistry()
      : ScopedRegistry({LensCommands::registerViewModes, LensCommands::registerTableCommands,
                        LensCommands::registerLogCommands, LensCommands::registerByteOptions}) {}

  // Not every command has an isOn, so its presence is tested before the call. Whether a command is
  // enabled plays no part, so a disabled command is listed too if its check is on.
  std::vector<std::string> checked() const {
    std::vector<std::string> list;
    for (const Command& command : registry.allCommands())
      if (command.isOn && command.isOn()) list.push_back(command.id.rawValue);
    return list;
  }
};

// The enum is written as its underlying number, and the text has to match what the window records
// to the letter.
std::string modeCall(DocumentViewMode mode) { return "setViewMode " + std::to_string(int(mode)); }

// Kept in registry order, because the bytes case appends it unsorted to its expected list.
const std::vector<std::string> kByteOptions{"view.radix.hexadecimal", "view.radix.decimal",  "view.radix.octal",
                                            "view.radix.binary",      "bytes.toggleInsertMode", "view.byteUnit.1",
                                            "view.byteUnit.2",        "view.byteUnit.4",     "view.byteUnit.8",
                                            "view.byteEndian.little", "view.byteEndian.big"};

}  // namespace

TEST(LensCommandsTest, EachLensEnablesItsOwnCommandsAndNothingWithoutAWindowOrDocument) {
  struct Case {
    const char* name;
    bool window;
    bool document;
    DocumentViewMode mode;
    std::vector<std::string> enabled;
  };
  // The bytes lens adds all eleven byte options behind the switch to text.
  std::vector<std::string> bytes{"view.showAsText"};
  bytes.insert(bytes.end(), kByteOptions.begin(), kByteOptions.end());
  const Case cases[] = {
      {"no window", false, true, DocumentViewMode::table, {}},
      {"a window without a document", true, false, DocumentViewMode::table, {"view.showAsText"}},
      {"text", true, true, DocumentViewMode::text, {"view.showAsText"}},
      {"table", true, true, DocumentViewMode::table, {"view.showAsText", "table.filter", "table.query"}},
      {"log", true, true, DocumentViewMode::log,
       {"view.showAsText", "log.toggleFollow", "log.setFilter", "log.clearFilter"}},
      {"bytes", true, true, DocumentViewMode::bytes, bytes},
      {"markdown", true, true, DocumentViewMode::markdownReading, {"view.showAsText"}},
      {"terminal", true, true, DocumentViewMode::terminal, {"view.showAsText"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LensRegistry lenses;
    // Only the pointer to the current window is cleared. The window object keeps its document and
    // table mode, so a command that reached it by another way would show up as enabled.
    if (!c.window) lenses.current = nullptr;
    lenses.window.document = c.document;
    lenses.window.mode = c.mode;
    // Only text is on offer here; the lens switches follow what the window says it can show.
    lenses.window.switchable = {DocumentViewMode::text};
    // Turning on everything that could carry a check matters for the case without a window: its
    // empty list of checks then cannot come from options that were off anyway.
    lenses.window.following = lenses.window.insertMode = true;
    lenses.window.radix = ByteRadix::octal;
    lenses.window.unit = ByteUnit::qword;
    lenses.window.endianness = ByteEndianness::big;
    lenses.app->dock->visible = {DockPanel::sql};
    EXPECT_EQ(lenses.enabled(), c.enabled);
    // A disabled command is not run.
    for (const Command& command : lenses.registry.allCommands()) {
      if (command.isEnabled()) continue;
      // The call lists are not cleared between commands, so a stray call also fails the commands
      // checked after it. The first id reported is the one to look at.
      EXPECT_FALSE(lenses.registry.run(command.id));
      EXPECT_TRUE(lenses.window.calls.empty()) << command.id.rawValue;
      EXPECT_TRUE(lenses.app->dock->calls.empty()) << command.id.rawValue;
    }
    // Without a window nothing is checked, not even the application's SQL panel.
    if (!c.window) {
      EXPECT_TRUE(lenses.checked().empty());
    }
  }
}

TEST(LensCommandsTest, TheChecksFollowTheLensAndItsStoredOptions) {
  LensRegistry lenses;
  lenses.window.mode = DocumentViewMode::bytes;
  lenses.window.radix = ByteRadix::binary;
  lenses.window.unit = ByteUnit::word;
  lenses.window.endianness = ByteEndianness::little;
  // One check for each family: lens, radix, unit and byte order. Insert mode is not among them
  // because the test leaves it untouched.
  EXPECT_EQ(lenses.checked(), (std::vector<std::string>{"view.showAsBytes", "view.radix.binary", "view.byteUnit.2",
                                                        "view.byteEndian.little"}));
  // The registry is kept while the state changes, so the checks have to be worked out each time
  // they are asked for. The three byte options stay checked although the log lens disables their
  // commands.
  lenses.window.mode = DocumentViewMode::log;
  lenses.window.following = true;
  lenses.app->dock->visible = {DockPanel::sql};
  EXPECT_EQ(lenses.checked(), (std::vector<std::string>{"view.showAsLog", "table.query", "log.toggleFollow",
                                                        "view.radix.binary", "view.byteUnit.2",
                                                        "view.byteEndian.little"}));
}

TEST(LensCommandsTest, EachCommandRunsTheLensOperationItNames) {
  // The two lists are the calls expected on the window and on the dock. An empty list states that
  // this side must not be touched.
  struct Case {
    const char* id;
    DocumentViewMode mode;
    std::vector<std::string> window;
    std::vector<std::string> dock;
  };
  using Mode = DocumentViewMode;
  const Case cases[] = {
      {"view.showAsText", Mode::bytes, {modeCall(Mode::text)}, {}},
      {"view.showAsBytes", Mode::text, {modeCall(Mode::bytes)}, {}},
      {"view.showAsTable", Mode::text, {modeCall(Mode::table)}, {}},
      {"view.showAsLog", Mode::text, {modeCall(Mode::log)}, {}},
      // Markdown toggles: to the reading lens, and from it back to the source.
      {"view.markdownReading", Mode::text, {modeCall(Mode::markdownReading)}, {}},
      {"view.markdownReading", Mode::markdownReading, {modeCall(Mode::text)}, {}},
      {"table.filter", Mode::table, {"promptTableFilter"}, {}},
      {"table.query", Mode::table, {}, {"show sql"}},
      {"log.toggleFollow", Mode::log, {"setFollowingLog on"}, {}},
      {"log.setFilter", Mode::log, {"promptLogFilter"}, {}},
      {"log.clearFilter", Mode::log, {"clearLogFilter"}, {}},
      // A radix already shown is set all the same (stored, the controls refreshed).
      {"view.radix.octal", Mode::bytes, {"setByteRadix octal"}, {}},
      {"view.radix.hexadecimal", Mode::bytes, {"setByteRadix hexadecimal"}, {}},
      {"bytes.toggleInsertMode", Mode::bytes, {"toggleByteInsertMode"}, {}},
      {"view.byteUnit.8", Mode::bytes, {"setByteUnit 8"}, {}},
      {"view.byteEndian.big", Mode::bytes, {"setByteEndianness big"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " from mode " + std::to_string(int(c.mode)));
    LensRegistry lenses;
    lenses.window.mode = c.mode;
    lenses.window.radix = ByteRadix::octal;
    // The registry refuses to run a disabled command, and the lens switches are enabled by this
    // set, so it has to hold each mode that a case switches to.
    lenses.window.switchable = {Mode::text, Mode::bytes, Mode::markdownReading, Mode::table, Mode::log};
    EXPECT_TRUE(lenses.registry.run(CommandID(c.id)));
    EXPECT_EQ(lenses.window.calls, c.window);
    EXPECT_EQ(lenses.app->dock->calls, c.dock);
  }

  // Follow and the SQL panel turn off again from their current state.
  LensRegistry lenses;
  // A fresh registry starts with empty call lists. The query command touches only the dock and the
  // follow command only the window, which is why each list holds a single call although two
  // commands run.
  lenses.window.mode = Mode::table;
  lenses.app->dock->visible = {DockPanel::sql};
  EXPECT_TRUE(lenses.registry.run("table.query"));
  EXPECT_EQ(lenses.app->dock->calls, std::vector<std::string>{"hide sql"});
  lenses.window.mode = Mode::log;
  lenses.window.following = true;
  EXPECT_TRUE(lenses.registry.run("log.toggleFollow"));
  EXPECT_EQ(lenses.window.calls, std::vector<std::string>{"setFollowingLog off"});
  // Without the application the SQL panel's check is off and its run does nothing.
  lenses.window.mode = Mode::table;
  // The commands stay registered after the application is gone and must cope with that. run still
  // returns true because the table lens, not the application, enables table.query.
  lenses.app.reset();
  EXPECT_FALSE(lenses.registry.command("table.query")->isOn());
  EXPECT_TRUE(lenses.registry.run("table.query"));
}

TEST(LensCommandsTest, TheByteFamiliesAreTitledAndOrderedByTheirValues) {
  LensRegistry lenses;
  // Titles are gathered in registry order and kByteOptions serves only as a filter, so the
  // comparison covers order, ids and titles at once. The unit of 4 bytes, for example, gives
  // "view.byteUnit.4 Group: DWord (4)".
  std::vector<std::string> titles;
  for (const Command& command : lenses.registry.allCommands())
    if (std::find(kByteOptions.begin(), kByteOptions.end(), command.id.rawValue) != kByteOptions.end())
      titles.push_back(command.id.rawValue + " " + command.title);
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "view.radix.hexadecimal Bytes: Hexadecimal", "view.radix.decimal Bytes: Decimal",
                        "view.radix.octal Bytes: Octal", "view.radix.binary Bytes: Binary",
                        "bytes.toggleInsertMode Byte Insert Mode", "view.byteUnit.1 Group: Byte (1)",
                        "view.byteUnit.2 Group: Word (2)", "view.byteUnit.4 Group: DWord (4)",
                        "view.byteUnit.8 Group: QWord (8)", "view.byteEndian.little Little-Endian (LSB first)",
                        "view.byteEndian.big Big-Endian (MSB first)"}));
}
