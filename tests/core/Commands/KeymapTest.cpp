/*
 * Checks how chords and command ids are paired when three layers meet: the chords that commands
 * register with, the entries of a bundled file and the entries of the user's file. The first tests
 * hand entries straight to bind and build, while the later ones go through parseFile, readFile and
 * load, so a failure in the later group alone points at text or file handling rather than at
 * merging. The last test reads the keymap from the build folder and holds it against a list of ids
 * and default chords kept in the test, which has to change together with the file.
 */
#include "Commands/Keymap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/CommandSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"

using namespace quarn;
using quarn::test::ScopedEnvironment;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

// The id doubles as the title. A chord text that does not parse is stored as no chord instead of
// being reported, so a typing error in a test shows up only in a later expectation.
Command commandWithChord(const char* id, const char* chord = nullptr) {
  Command command{.id = id, .title = id};
  if (chord) command.defaultChord = KeyChord::parse(chord);
  return command;
}

// "file.save" on cmd+s and "file.saveAs" on shift+cmd+s, as registered.
std::vector<Command> saveCommands() {
  return {commandWithChord("file.save", "cmd+s"), commandWithChord("file.saveAs", "shift+cmd+s")};
}

// Keeps the optional, so the result can be compared directly with Keymap::chord, which also
// answers nullopt for a missing chord. A caller that dereferences it must pass text that parses,
// because dereferencing an empty optional is undefined.
std::optional<KeyChord> chord(const char* text) { return KeyChord::parse(text); }

}  // namespace

TEST(KeymapTest, BindingMovesBothTheChordAndTheCommand) {
  Keymap keymap;
  keymap.bind(*chord("cmd+s"), "file.save");
  // Giving file.save a second chord has to remove its cmd+s entry as well, or the command would
  // answer to two chords while the keymap reports one.
  keymap.bind(*chord("ctrl+s"), "file.save");
  EXPECT_EQ(keymap.chord("file.save"), chord("ctrl+s"));
  EXPECT_EQ(keymap.command(*chord("cmd+s")), std::nullopt);

  // ctrl+s belongs to file.save at this point, so the new binding must evict that command. Three
  // binds therefore leave a single entry in chordToID.
  keymap.bind(*chord("ctrl+s"), "file.saveAs");
  EXPECT_EQ(keymap.chord("file.save"), std::nullopt);
  EXPECT_EQ(keymap.command(*chord("ctrl+s")), CommandID("file.saveAs"));
  EXPECT_EQ(keymap.chordToID.size(), 1u);
}

TEST(KeymapTest, WithoutFilesTheDefaultChordsAreTheKeymapAndALaterDuplicateWins) {
  std::vector<Command> commands = saveCommands();
  // A command without a default chord adds no entry. Five commands give three entries here:
  // file.print has no chord, and find.first loses cmd+f to find.second, which comes after it.
  commands.push_back(commandWithChord("file.print"));
  commands.push_back(commandWithChord("find.first", "cmd+f"));
  commands.push_back(commandWithChord("find.second", "cmd+f"));
  Keymap keymap = Keymap::build(commands, {}, {});
  EXPECT_EQ(keymap.chordToID, (std::unordered_map<KeyChord, CommandID>{{*chord("cmd+s"), "file.save"},
                                                                       {*chord("shift+cmd+s"), "file.saveAs"},
                                                                       {*chord("cmd+f"), "find.second"}}));
}

TEST(KeymapTest, TheFilesOverrideTheDefaultsInSortedOrderAndSkipBadEntries) {
  // The last two fields are the chords expected after merging, where nullopt means that the
  // command ends up without one.
  struct Case {
    const char* name;
    Keymap::FileEntries bundled;
    Keymap::FileEntries user;
    std::optional<KeyChord> save;
    std::optional<KeyChord> saveAs;
  };
  // Entries apply in sorted order, not in the order written in a row: "CMD+E" sorts before
  // "shift+cmd+e" because C (67) is below s (115), so the latter binds last and stays. In the row
  // with a shipped file, file.saveAs keeps the bundled cmd+e since the user's entries do not
  // mention it. In the last row, accepting "cmd +e" would give file.save the chord cmd+e, which
  // the next entry would take away again, so the expected cmd+s proves the skip.
  const Case cases[] = {
      {"no files", {}, {}, chord("cmd+s"), chord("shift+cmd+s")},
      {"the user takes save's chord for save as", {}, {{"cmd+s", "file.saveAs"}}, std::nullopt, chord("cmd+s")},
      {"of two chords of one command the later in sorted order stays",
       {},
       {{"cmd+s", "file.save"}, {"ctrl+s", "file.save"}},
       chord("ctrl+s"),
       chord("shift+cmd+s")},
      {"sorted by the strings as written, upper case first",
       {},
       {{"shift+cmd+e", "file.save"}, {"CMD+E", "file.save"}},
       chord("shift+cmd+e"),
       chord("shift+cmd+s")},
      {"the user file wins over the shipped one",
       {{"alt+cmd+s", "file.save"}, {"cmd+e", "file.saveAs"}},
       {{"ctrl+cmd+s", "file.save"}},
       chord("ctrl+cmd+s"),
       chord("cmd+e")},
      {"entries that do not parse or name no command are skipped",
       {},
       {{"a", "file.save"}, {"cmd+x", "no.such"}, {"cmd +e", "file.save"}, {"cmd+e", "file.saveAs"}},
       chord("cmd+s"),
       chord("cmd+e")},
  };
  for (const Case& c : cases) {
    Keymap keymap = Keymap::build(saveCommands(), c.bundled, c.user);
    EXPECT_EQ(keymap.chord("file.save"), c.save) << c.name;
    EXPECT_EQ(keymap.chord("file.saveAs"), c.saveAs) << c.name;
  }
  // The cases above only look up a chord by command. This looks the other way: cmd+s must stop
  // leading to file.save once the later ctrl+s has replaced it.
  Keymap moved = Keymap::build(saveCommands(), {}, {{"cmd+s", "file.save"}, {"ctrl+s", "file.save"}});
  EXPECT_EQ(moved.command(*chord("cmd+s")), std::nullopt);
}

TEST(KeymapTest, AFileIsAJSONObjectOfStringsOrNothing) {
  struct Case {
    const char* text;
    Keymap::FileEntries entries;
  };
  // A text is taken whole or not at all: in the row with a null for cmd+o, the well-formed cmd+s
  // entry is dropped too. The second row starts with the UTF-8 byte order mark, which is accepted,
  // while the byte FF can never occur in UTF-8 and voids its row.
  const Case cases[] = {
      {R"({"cmd+s": "file.save", "escape": "find.close"})", {{"cmd+s", "file.save"}, {"escape", "find.close"}}},
      {"\xEF\xBB\xBF{\"cmd+s\": \"file.save\"}", {{"cmd+s", "file.save"}}},
      {"{}", {}},
      {R"({"cmd+s": 1})", {}},
      {R"({"cmd+s": "file.save", "cmd+o": null})", {}},
      {R"({"cmd+s": {"id": "file.save"}})", {}},
      {R"(["cmd+s", "file.save"])", {}},
      {R"("file.save")", {}},
      {R"({"cmd+s": "file.save",})", {}},
      {R"({"cmd+s": "file.save"} trailing)", {}},
      {"{\"cmd+s\": \"file.\xFF\"}", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Keymap::parseFile(c.text), c.entries) << c.text;
}

TEST(KeymapTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  TempDir dir;
  const std::string object = R"({"cmd+s": "file.save"})";
  writeFile(dir / "keymap.json", object);
  // Spaces after the object keep the JSON valid, so size alone decides. This file is exactly
  // kMaxFileBytes long and the next one is a single byte longer.
  writeFile(dir / "fits.json", object + std::string(Keymap::kMaxFileBytes - object.size(), ' '));
  writeFile(dir / "large.json", object + std::string(Keymap::kMaxFileBytes - object.size() + 1, ' '));
  std::filesystem::create_directory(dir / "folder.json");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);  // nobody writes: opening must not wait
  std::filesystem::create_symlink(dir / "keymap.json", dir / "link.json");

  const Keymap::FileEntries entries{{"cmd+s", "file.save"}};
  EXPECT_EQ(Keymap::readFile(dir / "keymap.json"), entries);
  EXPECT_EQ(Keymap::readFile(dir / "fits.json"), entries);
  EXPECT_EQ(Keymap::readFile(dir / "link.json"), entries);
  // Each refusal gives the same empty result as a file holding {}, so a caller cannot tell a
  // missing file from a rejected one.
  for (const char* name : {"large.json", "folder.json", "fifo.json", "missing.json"})
    EXPECT_EQ(Keymap::readFile(dir / name), Keymap::FileEntries{}) << name;
}

TEST(KeymapTest, LaunchReadsTheBundlesFileAndTheUsersFileInTheSupportFolder) {
  TempDir dir;
  ScopedEnvironment environment;
  // Must be set before anything asks for userKeymapURL, so that the user's path falls inside the
  // temporary folder and not in the data folder of the person running the tests.
  environment.set("XDG_DATA_HOME", (dir / "data").string());
  EXPECT_EQ(Keymap::userKeymapURL(), dir / "data" / "Quarn" / "keymap.json");

  std::filesystem::create_directories(dir / "bundle");
  std::filesystem::create_directories(dir / "data" / "Quarn");
  writeFile(dir / "bundle" / "default-keymap.json", R"({"cmd+e": "file.saveAs", "alt+cmd+s": "file.save"})");
  writeFile(Keymap::userKeymapURL(), R"({"ctrl+cmd+s": "file.save"})");
  EXPECT_EQ(Keymap::defaultKeymapURL(dir / "bundle"), dir / "bundle" / "default-keymap.json");

  Keymap launched = Keymap::load(saveCommands(), dir / "bundle");
  EXPECT_EQ(launched.chord("file.save"), chord("ctrl+cmd+s"));
  EXPECT_EQ(launched.chord("file.saveAs"), chord("cmd+e"));

  // Without a bundle only the middle layer drops out: file.saveAs falls back to its registered
  // chord, while the user's file still applies.
  Keymap withoutBundle = Keymap::load(saveCommands(), std::nullopt);
  EXPECT_EQ(withoutBundle.chord("file.save"), chord("ctrl+cmd+s"));
  EXPECT_EQ(withoutBundle.chord("file.saveAs"), chord("shift+cmd+s"));

  // The number given for cmd+p voids the whole user file, including its valid ctrl+cmd+s entry, so
  // the result equals a keymap built from the defaults alone.
  writeFile(Keymap::userKeymapURL(), R"({"ctrl+cmd+s": "file.save", "cmd+p": 1})");
  EXPECT_EQ(Keymap::load(saveCommands(), std::nullopt), Keymap::build(saveCommands(), {}, {}));
}

// The shipped file moves every default chord that needs the Super key, which desktops keep for
// themselves, and adds the quit and settings keys of the missing application menu, without taking
// a chord any other command carries.
TEST(KeymapTest, TheShippedFileLeavesEveryCommandAChordAndNoneOnSuperOrDesktopKeys) {
  // A null chord marks a command that has no default and depends on the file for one, as app.quit
  // and app.preferences do.
  const std::vector<std::pair<const char*, const char*>> defaults = {
      {"file.new", "cmd+n"},
      {"window.newTab", "cmd+t"},
      {"terminal.new", "ctrl+cmd+t"},
      {"file.open", "cmd+o"},
      {"workspace.openFolder", "alt+shift+cmd+o"},
      {"file.save", "cmd+s"},
      {"file.saveAs", "shift+cmd+s"},
      {"file.toggleLock", "ctrl+cmd+l"},
      {"file.print", "alt+cmd+p"},
      {"window.close", "cmd+w"},
      {"window.nextTab", "ctrl+tab"},
      {"window.previousTab", "ctrl+shift+tab"},
      {"find.show", "cmd+f"},
      {"replace.toggle", "opt+cmd+f"},
      {"find.next", "cmd+g"},
      {"find.previous", "shift+cmd+g"},
      {"find.close", "escape"},
      {"view.goToLine", "cmd+l"},
      {"nav.gotoByte", "ctrl+cmd+g"},
      {"nav.quickOpen", "cmd+p"},
      {"nav.gotoSymbol", "shift+cmd+o"},
      {"selection.addNextOccurrence", "cmd+d"},
      {"command.palette", "shift+cmd+p"},
      {"app.preferences", nullptr},
      {"app.quit", nullptr},
      {"view.toggleWrap", "opt+z"},
      {"view.outline", "alt+cmd+o"},
      {"ai.toggleChat", "shift+cmd+a"},
      {"view.inspector", "ctrl+cmd+i"},
      {"view.toggleMinimap", "alt+cmd+m"},
      {"fold.toggle", "opt+cmd+."},
      {"format.document", "shift+opt+f"},
  };
  std::vector<Command> commands;
  for (const auto& [id, defaultChord] : defaults) commands.push_back(commandWithChord(id, defaultChord));

  Keymap::FileEntries shipped =
      Keymap::readFile(Keymap::defaultKeymapURL(quarn::test::buildFolder() / "Quarn_Quarn.bundle"));
  // readFile answers a failure with no entries, and the loop over them would then check nothing.
  // Stopping here names the cause before the later expectations fail for it.
  ASSERT_FALSE(shipped.empty());
  std::set<std::string> known;
  // build skips an unknown id silently, so a misspelt id in the file has to be caught by this set.
  for (const Command& command : commands) known.insert(command.id.rawValue);
  for (const auto& [text, id] : shipped) {
    EXPECT_TRUE(KeyChord::parse(text)) << text;
    EXPECT_TRUE(known.contains(id)) << id;
  }

  Keymap keymap = Keymap::build(commands, shipped, {});
  // A chord leads to one command and a command keeps at most one chord, so equal counts mean that
  // each command has exactly one.
  EXPECT_EQ(keymap.chordToID.size(), commands.size());  // nothing lost its chord
  for (const auto& [bound, id] : keymap.chordToID) {
    // The control modifier is what the defaults with ctrl carry, and here it means the Super key.
    // A default such as ctrl+tab passes only because the file replaces it, in that case with
    // cmd+tab.
    EXPECT_FALSE(contains(bound.modifiers, KeyModifiers::control)) << id.rawValue;
    for (const char* desktop : {"alt+cmd+t", "alt+cmd+l", "alt+cmd+delete"})
      EXPECT_NE(bound, *KeyChord::parse(desktop)) << id.rawValue;
  }
  EXPECT_EQ(keymap.chord("app.quit"), chord("cmd+q"));
  EXPECT_EQ(keymap.chord("app.preferences"), chord("cmd+,"));
  EXPECT_EQ(keymap.chord("window.nextTab"), chord("cmd+tab"));
  EXPECT_EQ(keymap.chord("window.previousTab"), chord("shift+cmd+tab"));
}
