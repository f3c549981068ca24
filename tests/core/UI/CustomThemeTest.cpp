/*
 * Checks how theme JSON becomes colours, how those colours are laid over a base palette, and how
 * the theme file is created and read on disk. The cases follow that path: single colour strings
 * first, then whole files passed to CustomTheme::parse, then palette(), which fills whatever the
 * file leaves out from the base it is given. The last three tests drive CustomThemeStore inside a
 * temporary directory, where the template must be written before load() has anything to return.
 * Failure is reported as an empty optional throughout parsing and loading.
 */
#include "UI/CustomTheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "support/TestColors.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::hexOf;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

// Lets the external sha256sum tool do the hashing, so the expected digest does not depend on
// project code. The path is put between single quotes for the shell and so must not contain one
// itself.
std::string sha256Of(const std::filesystem::path& file) {
  std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::array<char, 65> digest{};
  if (!pipe) return {};
  // The tool prints 64 hex digits followed by the file name; reading stops after the digits. A
  // failed command gives fewer characters, and the comparison in the test then fails.
  size_t n = std::fread(digest.data(), 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest.data(), n);
}

}  // namespace

TEST(CustomThemeTest, ColourStringsTakeSixOrEightDigitsWithSpacesAround) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: not a colour
  };
  // Six digits get full opacity, so #ff8000 reads as ff8000ff, and upper-case digits come back in
  // lower case. Trimming covers tabs and wide Unicode spaces, but only outside the text: a space
  // after the # makes it invalid. The +3a5fcd case rules out a number parser that accepts a sign.
  const Case cases[] = {
      {"#3a5fcd55", "3a5fcd55"},
      {"3a5fcd55", "3a5fcd55"},
      {" \t#3a5fcd55  ", "3a5fcd55"},
      {"\u00A0#3A5FCD55\u3000", "3a5fcd55"},
      {"#ff8000", "ff8000ff"},
      {"#3a5fcd5", nullptr},
      {"#fff", nullptr},
      {"", nullptr},
      {"#", nullptr},
      {"  ", nullptr},
      {"#3a5fcd55\n", nullptr},  // line breaks are not trimmed
      {"# 3a5fcd", nullptr},
      {"#3a5fcg", nullptr},
      {"+3a5fcd", nullptr},
      {"#3a5fcd5500", nullptr},
  };
  for (const Case& c : cases) {
    auto color = CustomTheme::color(c.text);
    if (c.expected) {
      // ASSERT rather than EXPECT, because the next line dereferences the optional.
      ASSERT_TRUE(color) << '"' << c.text << '"';
      EXPECT_EQ(hexOf(*color), c.expected) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(color, std::nullopt) << '"' << c.text << '"';
    }
  }
  // 0x55 is 85, so alpha is 85 / 255, about 0.333. The comparison is exact, which requires the
  // same division by 255 in the code under test.
  EXPECT_EQ(CustomTheme::color("#3a5fcd55")->resolved(Appearance::light).alpha, double(0x55) / 255);
}

TEST(CustomThemeTest, OneValueOfAnotherKindInvalidatesTheWholeFile) {
  // A member may hold a string or an object; a number, null, Boolean or array in its place rejects
  // the file, even beside a good colour. So do a top level that is not an object, cut-off JSON,
  // empty text and bytes that are not UTF-8.
  const char* invalid[] = {
      R"({"textColor": "#ffffff", "backgroundColor": 12})",
      R"({"textColor": "#ffffff", "string": null})",
      R"({"textColor": true})",
      R"({"textColor": ["#ffffff"]})",
      R"(["#ffffff"])",
      R"("#ffffff")",
      R"({"textColor": "#ffffff")",
      "",
      "not json",
      "{\"textColor\": \"\xff\xfe\"}",
  };
  for (const char* text : invalid) EXPECT_EQ(CustomTheme::parse(text), std::nullopt) << text;
}

TEST(CustomThemeTest, MembersBecomeColoursAndBadOnesAreSkippedOneByOne) {
  // In contrast to the test above, the wrong values here cost only their own member. A number
  // inside a light/dark object is ignored, and a string that is no colour drops that one entry.
  auto theme = CustomTheme::parse(R"({
    "_comment": "anything",
    "textColor": {"light": "#101010", "dark": "#f0f0f0", "note": 5},
    "backgroundColor": {"light": "#ffffff", "dark": "nope"},
    "gutterTextColor": {"dark": "#202020", "light": 7},
    "selectionColor": {},
    "subtleColor": {"light": "bad", "dark": "worse"},
    "infoColor": "#12345",
    "string": "#50fa7b",
    "stringColor": "#000000",
    "Keyword": "#000000"
  })");
  ASSERT_TRUE(theme);
  auto& colors = theme->colors;
  // textColor, backgroundColor, gutterTextColor, string, stringColor and Keyword.
  EXPECT_EQ(colors.size(), 6u);
  EXPECT_EQ(colors.at("textColor").name(), "custom.textColor");
  EXPECT_EQ(hexOf(colors.at("textColor"), Appearance::light), "101010ff");
  EXPECT_EQ(hexOf(colors.at("textColor"), Appearance::dark), "f0f0f0ff");
  // One good variant serves both appearances.
  EXPECT_EQ(colors.at("backgroundColor"), ThemeColor::hex("ffffff"));
  EXPECT_EQ(colors.at("gutterTextColor"), ThemeColor::hex("202020"));
  for (const char* skipped : {"selectionColor", "subtleColor", "infoColor", "_comment"})
    EXPECT_FALSE(colors.contains(skipped)) << skipped;

  // Only the 26 keys reach the palette: field names and other letter cases have no effect.
  ThemePalette palette = theme->palette(ThemePalette::system());
  // The file sets both "string" and "stringColor"; the palette field follows the former, so the
  // black of the latter must not show up here.
  EXPECT_EQ(palette.stringColor, ThemeColor::hex("50fa7b"));
  EXPECT_EQ(palette.keywordColor, ThemePalette::system().keywordColor);
  // The empty object gave no colour, so the base shows through.
  EXPECT_EQ(palette.selectionColor, ThemePalette::system().selectionColor);
  EXPECT_EQ(palette.textColor, colors.at("textColor"));
}

TEST(CustomThemeTest, PaletteTakesItsAppearanceFromTheResultingBackground) {
  ThemePalette base = ThemePalette::nightMoon();  // carries control colours and asks for dark
  struct Case {
    const char* file;
    std::optional<Appearance> appearance;
  };
  // The third column of reasoning is the background: a single light or dark colour names that
  // appearance, while a pair that is light in one and dark in the other names none.
  const Case cases[] = {
      {"{}", Appearance::dark},  // the base background
      {R"({"backgroundColor": "1e1e1e"})", Appearance::dark},
      {R"({"backgroundColor": "#ffffff"})", Appearance::light},
      {R"({"backgroundColor": {"light": "#ffffff", "dark": "#1e1e1e"}})", std::nullopt},
  };
  for (const Case& c : cases) {
    // "{}" parses to a theme without colours, not to nullopt, so the dereference holds for each
    // case.
    ThemePalette palette = CustomTheme::parse(c.file)->palette(base);
    EXPECT_EQ(palette.appearanceName, c.appearance) << c.file;
    // The base brings control colours of its own, and they are dropped even when the file is
    // empty.
    EXPECT_EQ(palette.controlBackgroundColor, std::nullopt);
    EXPECT_EQ(palette.chromeTextColor, std::nullopt);
  }
  // Over the system palette an empty file changes nothing: the system background differs between
  // the appearances, so no appearance is named.
  EXPECT_EQ(CustomTheme::parse("{}")->palette(ThemePalette::system()), ThemePalette::system());
  ThemePalette dark = CustomTheme::parse(R"({"backgroundColor": "1e1e1e"})")->palette(ThemePalette::system());
  EXPECT_EQ(dark.backgroundColor, ThemeColor::hex("1e1e1e"));
  EXPECT_EQ(dark.appearanceName, Appearance::dark);
  EXPECT_EQ(dark.textColor, ThemePalette::system().textColor);
}

TEST(CustomThemeTest, TemplateIsWrittenOnlyWhenMissingAndReadsBack) {
  TempDir dir;
  // Neither "support" nor "Quarn" exists yet, so writing the template has to create the parent
  // directories too.
  CustomThemeStore store(dir / "support" / "Quarn" / "theme.json");
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_EQ(store.writeTemplateIfNeeded(), store.fileURL);
  std::string written = readFile(store.fileURL);
  EXPECT_EQ(written, CustomThemeStore::templateText());
  // Size and digest pin the template byte for byte. Whoever edits the template has to update both,
  // and the colour count below if keys change.
  EXPECT_EQ(written.size(), 859u);
  EXPECT_EQ(sha256Of(store.fileURL), "5c17fb1e829c9a8c964d9b1f76472efc559d20f17c4f561fbdad4056c756ac18");
  // No staging file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store.fileURL.parent_path()), {}), 1);

  auto theme = store.load();
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->colors.size(), 18u);
  ThemePalette palette = theme->palette(ThemePalette::system());
  EXPECT_EQ(hexOf(palette.selectionColor), "3a5fcd55");
  EXPECT_EQ(hexOf(palette.backgroundColor, Appearance::dark), "1e1e1eff");
  EXPECT_EQ(palette.appearanceName, std::nullopt);

  // An existing file, even a broken one, is never overwritten; a deleted one is written anew.
  writeFile(store.fileURL, "{ broken");
  store.writeTemplateIfNeeded();
  EXPECT_EQ(readFile(store.fileURL), "{ broken");
  EXPECT_EQ(store.load(), std::nullopt);
  std::filesystem::remove(store.fileURL);
  store.writeTemplateIfNeeded();
  EXPECT_EQ(readFile(store.fileURL), CustomThemeStore::templateText());
}

TEST(CustomThemeTest, TemplateNeverFollowsALinkPlantedInItsPlace) {
  TempDir dir;
  CustomThemeStore store(dir / "theme.json");
  // The link dangles: its target does not exist. A plain open for writing would follow it and
  // create elsewhere.json.
  std::filesystem::create_symlink(dir / "elsewhere.json", store.fileURL);
  store.writeTemplateIfNeeded();
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.json"));
  // is_symlink looks at the link itself, so this shows it was not replaced by a regular file
  // either.
  EXPECT_TRUE(std::filesystem::is_symlink(store.fileURL));
}

TEST(CustomThemeTest, LoadReadsOnlyRegularFiles) {
  TempDir dir;
  CustomThemeStore folder(dir / "folder.json");
  std::filesystem::create_directory(folder.fileURL);
  EXPECT_EQ(folder.load(), std::nullopt);

  CustomThemeStore pipe(dir / "pipe.json");
  // Opening a FIFO for reading normally blocks until a writer appears, so a load() without a check
  // for the file type would hang the test.
  ASSERT_EQ(::mkfifo(pipe.fileURL.c_str(), 0600), 0);
  EXPECT_EQ(pipe.load(), std::nullopt);  // returns at once instead of waiting for a writer

  // Reading does follow links, unlike writing the template, as long as a regular file is at the
  // end.
  CustomThemeStore linked(dir / "linked.json");
  writeFile(dir / "real.json", R"({"keyword": "#ff79c6"})");
  std::filesystem::create_symlink(dir / "real.json", linked.fileURL);
  ASSERT_TRUE(linked.load());
  EXPECT_EQ(linked.load()->colors.at("keyword"), ThemeColor::hex("ff79c6"));
}
