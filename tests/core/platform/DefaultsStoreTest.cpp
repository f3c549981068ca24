#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "platform/XDGDirectories.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using nlohmann::json;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// An array holding an array ... `levels` deep, innermost `inner`.
json nested(int levels, json inner = json::array()) {
  json value = std::move(inner);
  for (int level = 1; level < levels; ++level) value = json::array({std::move(value)});
  return value;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(DefaultsStoreTest, TypedReadsKeepJSONKinds) {
  TempDir dir;
  JSONFileDefaultsStore store(dir / "defaults.json");
  struct Case {
    json value;
    std::optional<bool> boolean;
    std::optional<int64_t> integer;
    std::optional<double> number;
    std::optional<std::string> string;
  };
  const Case cases[] = {
      {true, true, {}, {}, {}},
      {"no", {}, {}, {}, "no"},
      {7, {}, 7, 7.0, {}},
      {-7, {}, -7, -7.0, {}},
      {7.0, {}, 7, 7.0, {}},
      {2.5, {}, {}, 2.5, {}},
      {uint64_t(1) << 63, {}, {}, 9.223372036854775808e18, {}},
      {9.3e18, {}, {}, 9.3e18, {}},
      {nullptr, {}, {}, {}, {}},
      {json::object(), {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    store.set("key", c.value);
    EXPECT_EQ(store.boolean("key"), c.boolean) << c.value.dump();
    EXPECT_EQ(store.integer("key"), c.integer) << c.value.dump();
    EXPECT_EQ(store.number("key"), c.number) << c.value.dump();
    EXPECT_EQ(store.string("key"), c.string) << c.value.dump();
  }
  EXPECT_EQ(store.value("missing"), std::nullopt);
  EXPECT_EQ(store.boolean("missing"), std::nullopt);
}

TEST(DefaultsStoreTest, WrittenValuesPersistAndShadowRegisteredOnes) {
  TempDir dir;
  const auto file = dir / "config" / "Quarn" / "defaults.json";
  {
    JSONFileDefaultsStore store(file);
    store.registerDefaults({{"a", 1}, {"b", "two"}});
    EXPECT_EQ(store.integer("a"), 1);
    store.set("a", 5);
    store.set("unicode", "\u25B8 caf\u00E9");
    EXPECT_EQ(store.integer("a"), 5);
    store.remove("a");
    EXPECT_EQ(store.integer("a"), 1);
    store.set("c", true);
    EXPECT_EQ(store.lastError(), std::nullopt);
  }
  // Only written values reach the file, which is private to the user.
  EXPECT_EQ(json::parse(readFile(file)), json::parse(R"({"c": true, "unicode": "\u25B8 caf\u00E9"})"));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"defaults.json"});

  JSONFileDefaultsStore reopened(file);
  EXPECT_EQ(reopened.boolean("c"), true);
  EXPECT_EQ(reopened.string("unicode"), "\u25B8 caf\u00E9");
  EXPECT_EQ(reopened.value("b"), std::nullopt);
}

// The leading elements come from the value the key reads as: the written one over the registered.
TEST(DefaultsStoreTest, LeadingElementsOfAnArrayValue) {
  TempDir dir;
  JSONFileDefaultsStore store(dir / "defaults.json");
  store.registerDefaults({{"list", {1, 2, 3}}, {"text", "abc"}});
  EXPECT_EQ(store.leadingElements("list", 2), json({1, 2}));
  EXPECT_EQ(store.leadingElements("list", 10), json({1, 2, 3}));
  EXPECT_EQ(store.leadingElements("list", 0), json::array());
  store.set("list", {"a", {{"b", 1}}, "c"});
  EXPECT_EQ(store.leadingElements("list", 2), json({"a", {{"b", 1}}}));
  EXPECT_EQ(store.leadingElements("text", 2), std::nullopt);
  EXPECT_EQ(store.leadingElements("missing", 2), std::nullopt);
}

TEST(DefaultsStoreTest, DamagedFileIsKeptAsideAndDefaultsApply) {
  struct Case {
    const char* name;
    std::string contents;
  };
  const Case cases[] = {
      {"not JSON", "{\"settings.tabWidth\": 8,"},
      {"not an object", "[1, 2, 3]"},
      {"not UTF-8 text", "\xFF\xFE\x00{"},
      // A million levels under one key (2 MB): parsed, a pretty-printed write of it would never end.
      {"nested a million deep", "{\"recentFiles\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}"},
      {"nested one level too deep", "{\"k\": " + std::string(64, '[') + std::string(64, ']') + "}"},
      {"larger than the bound", "{\"k\": \"" + std::string(DefaultsStore::kMaxFileBytes, 'x') + "\"}"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto file = dir / "defaults.json";
    writeFile(file, c.contents);
    JSONFileDefaultsStore store(file);
    store.registerDefaults({{"settings.tabWidth", 4}});
    EXPECT_EQ(store.integer("settings.tabWidth"), 4) << c.name;
    ASSERT_TRUE(store.keptAsidePath()) << c.name;
    EXPECT_EQ(readFile(*store.keptAsidePath()), c.contents) << c.name;
    EXPECT_EQ(store.keptAsidePath()->parent_path(), dir.path());
    EXPECT_EQ(store.keptAsidePath()->filename().string().rfind("defaults.json.corrupt-", 0), 0u);
    ASSERT_TRUE(store.lastError()) << c.name;
    EXPECT_NE(store.lastError()->find("The settings file \"defaults.json\" was set aside because "), std::string::npos)
        << *store.lastError();

    // Saving writes a new file and leaves the kept one alone.
    store.set("settings.tabWidth", 2);
    EXPECT_EQ(json::parse(readFile(file)), json::parse(R"({"settings.tabWidth": 2})"));
    EXPECT_EQ(readFile(*store.keptAsidePath()), c.contents);
  }

  // A second damaged file does not replace the first one kept aside.
  TempDir dir;
  writeFile(dir / "defaults.json", "first");
  JSONFileDefaultsStore first(dir / "defaults.json");
  writeFile(dir / "defaults.json", "second");
  JSONFileDefaultsStore second(dir / "defaults.json");
  ASSERT_TRUE(first.keptAsidePath() && second.keptAsidePath());
  EXPECT_NE(*first.keptAsidePath(), *second.keptAsidePath());
  EXPECT_EQ(readFile(*first.keptAsidePath()), "first");
  EXPECT_EQ(readFile(*second.keptAsidePath()), "second");
}

// The bounds a read applies: the deepest a file may nest, brackets in strings not counting, and the
// reasons a refused file is set aside for.
TEST(DefaultsStoreTest, FilesAtTheBoundsAreReadAndPastThemSetAside) {
  struct Case {
    const char* name;
    std::string contents;
    std::optional<std::string> reason;
  };
  const std::string deepest = std::string(63, '[') + "\"]]]{{{\\\"[[\"" + std::string(63, ']');
  const Case cases[] = {
      {"as deep as allowed, brackets in a string", "{\"k\": " + deepest + "}", std::nullopt},
      {"one level deeper", "{\"k\": [" + deepest + "]}", "it nests values deeper than 64 levels"},
      {"as large as allowed",
       "{\"k\": \"" + std::string(DefaultsStore::kMaxFileBytes - 9, 'x') + "\"}", std::nullopt},
      {"one byte larger",
       "{\"k\": \"" + std::string(DefaultsStore::kMaxFileBytes - 8, 'x') + "\"}", "it is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir / "defaults.json", c.contents);
    JSONFileDefaultsStore store(dir / "defaults.json");
    if (!c.reason) {
      EXPECT_EQ(store.lastError(), std::nullopt);
      EXPECT_TRUE(store.value("k"));
      continue;
    }
    EXPECT_EQ(store.value("k"), std::nullopt);
    ASSERT_TRUE(store.lastError());
    EXPECT_NE(store.lastError()->find("was set aside because " + *c.reason + ". It was kept as"), std::string::npos)
        << *store.lastError();
  }
}

// A write costs what the settings hold: one key a line, values compact, so a value as deep as
// allowed with many branches writes about its own size. Nothing the next read would refuse is
// stored: a value one level too deep, or one that makes the file too large, is refused with the
// reason, and the file and the values stay as they were.
TEST(DefaultsStoreTest, WritesCostWhatTheSettingsHoldAndStayReadable) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  JSONFileDefaultsStore store(file);
  json bushy = json::array();
  for (int branch = 0; branch < 2000; ++branch) bushy.push_back(nested(62));
  store.set("bushy", bushy);
  store.set("name", "caf\u00E9 \"quoted\"");
  ASSERT_EQ(store.lastError(), std::nullopt);
  const std::string written = readFile(file);
  EXPECT_LE(written.size(), bushy.dump().size() + 64);
  JSONFileDefaultsStore reread(file);
  EXPECT_EQ(reread.lastError(), std::nullopt);
  EXPECT_EQ(reread.value("bushy"), bushy);
  EXPECT_EQ(reread.string("name"), "caf\u00E9 \"quoted\"");

  store.set("deep", nested(64));
  ASSERT_TRUE(store.lastError());
  EXPECT_EQ(*store.lastError(), "Settings could not be saved: the value of \"deep\" nests deeper than 64 levels.");
  EXPECT_EQ(store.value("deep"), std::nullopt);

  store.set("name", std::string(DefaultsStore::kMaxFileBytes, 'x'));
  ASSERT_TRUE(store.lastError());
  EXPECT_EQ(*store.lastError(), "Settings could not be saved: they would be larger than 16 MiB.");
  EXPECT_EQ(store.string("name"), "caf\u00E9 \"quoted\"");
  EXPECT_EQ(readFile(file), written);

  store.set("later", 1);
  EXPECT_EQ(store.lastError(), std::nullopt);
  EXPECT_EQ(JSONFileDefaultsStore(file).integer("later"), 1);
}

TEST(DefaultsStoreTest, EmptyFileAndFolderInPlaceOfTheFile) {
  TempDir dir;
  writeFile(dir / "defaults.json", "  \n");
  JSONFileDefaultsStore blank(dir / "defaults.json");
  EXPECT_EQ(blank.keptAsidePath(), std::nullopt);
  EXPECT_EQ(blank.lastError(), std::nullopt);

  TempDir other;
  std::filesystem::create_directory(other / "defaults.json");
  writeFile(other / "defaults.json" / "inside", "x");
  JSONFileDefaultsStore folder(other / "defaults.json");
  ASSERT_TRUE(folder.keptAsidePath());
  EXPECT_EQ(readFile(*folder.keptAsidePath() / "inside"), "x");
  folder.set("k", 1);
  EXPECT_EQ(json::parse(readFile(other / "defaults.json")), json::parse(R"({"k": 1})"));

  // A pipe is set aside the same way, at once instead of waiting for a writer.
  TempDir third;
  ASSERT_EQ(::mkfifo((third / "defaults.json").c_str(), 0600), 0);
  JSONFileDefaultsStore pipe(third / "defaults.json");
  ASSERT_TRUE(pipe.keptAsidePath());
  EXPECT_TRUE(std::filesystem::is_fifo(*pipe.keptAsidePath()));
  EXPECT_FALSE(std::filesystem::exists(third / "defaults.json"));
}

TEST(DefaultsStoreTest, UnreadableFileIsKeptAsideOrLeftUntouched) {
  // Run as an unprivileged user, since root reads any file.
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  for (bool folderWritable : {true, false}) {
    auto folder = dir / (folderWritable ? "writable" : "fixed");
    std::filesystem::create_directory(folder);
    writeFile(folder / "defaults.json", R"({"settings.tabWidth": 8})");
    std::filesystem::permissions(folder / "defaults.json", std::filesystem::perms::none);
    std::filesystem::permissions(folder, std::filesystem::perms(folderWritable ? 0777 : 0555));

    auto result = quarn::test::runWithoutPrivileges([&] {
      JSONFileDefaultsStore store(folder / "defaults.json");
      store.set("settings.tabWidth", 2);
      return std::string(store.keptAsidePath() ? "kept" : "not kept") + "|" + store.lastError().value_or("") + "|" +
             std::to_string(store.integer("settings.tabWidth").value_or(-1));
    });
    ASSERT_TRUE(result);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    std::error_code kept;  // absent once the file was moved aside
    std::filesystem::permissions(folder / "defaults.json", std::filesystem::perms(0644), kept);
    if (folderWritable) {
      EXPECT_EQ(result->substr(0, 5), "kept|") << *result;
      EXPECT_NE(result->find("could not be read"), std::string::npos) << *result;
    } else {
      EXPECT_EQ(result->substr(0, 9), "not kept|") << *result;
      EXPECT_NE(result->find("changes are not saved"), std::string::npos) << *result;
      // The user's file is exactly as it was.
      EXPECT_EQ(readFile(folder / "defaults.json"), R"({"settings.tabWidth": 8})");
    }
    // The new value is still in effect for this run.
    EXPECT_EQ(result->substr(result->rfind('|') + 1), "2");
  }
}

TEST(DefaultsStoreTest, FailedSaveKeepsTheValueAndSaysWhy) {
  TempDir dir;
  writeFile(dir / "not-a-folder", "x");
  JSONFileDefaultsStore store(dir / "not-a-folder" / "Quarn" / "defaults.json");
  store.set("k", 3);
  EXPECT_EQ(store.integer("k"), 3);
  ASSERT_TRUE(store.lastError());
  // The message names the file that stands where a folder should be.
  EXPECT_EQ(store.lastError(),
            "Settings could not be saved: mkdir " + (dir / "not-a-folder").string() + " failed: File exists");

  // Once the folder can be made, the next write saves everything and the problem is gone.
  std::filesystem::remove(dir / "not-a-folder");
  store.set("other", 4);
  EXPECT_EQ(store.lastError(), std::nullopt);
  EXPECT_EQ(json::parse(readFile(dir / "not-a-folder" / "Quarn" / "defaults.json")),
            json::parse(R"({"k": 3, "other": 4})"));
}

TEST(DefaultsStoreTest, StandardLocationFollowsXDGConfigHome) {
  TempDir dir;
  quarn::test::ScopedEnvironment environment;
  environment.set("HOME", dir.path().string());
  environment.set("XDG_CONFIG_HOME", (dir / "conf").string());
  EXPECT_EQ(JSONFileDefaultsStore::standardLocation(), dir / "conf" / "Quarn" / "defaults.json");
  environment.set("XDG_CONFIG_HOME", "relative/conf");
  EXPECT_EQ(JSONFileDefaultsStore::standardLocation(), dir / ".config" / "Quarn" / "defaults.json");
  environment.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(JSONFileDefaultsStore::standardLocation(), dir / ".config" / "Quarn" / "defaults.json");
}

// Without a home folder the settings go to the process's fresh private folder in the temporary
// folder; a folder somebody else made there first under the user's old name is never used.
TEST(DefaultsStoreTest, WithoutAHomeTheSettingsStayInAPrivateFolderOrInMemory) {
  if (!quarn::test::runningAsRoot()) {
    GTEST_SKIP() << "needs root to run as a user without an account (the only way to have no home folder)";
  }
  const unsigned uid = 54321;  // no account: no home folder from the password database
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const auto shared = dir / "tmp";  // like /tmp: everybody may create, nobody may remove another's
  std::filesystem::create_directory(shared);
  std::filesystem::permissions(shared, std::filesystem::perms(01777));
  quarn::test::ScopedEnvironment environment;
  environment.set("HOME", std::nullopt);
  environment.set("XDG_CONFIG_HOME", std::nullopt);
  environment.set("TMPDIR", shared.string());
  const auto planted = shared / ("quarn-" + std::to_string(uid));
  std::filesystem::create_directory(planted);
  std::filesystem::permissions(planted, std::filesystem::perms(0777));
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  auto location = [&] {
    auto result = quarn::test::runWithoutPrivileges(
        [] {
          std::string problem;
          auto found = JSONFileDefaultsStore::standardLocation(&problem);
          return found ? found->string() : "none: " + problem;
        },
        uid);
    return result.value_or("the child failed");
  };

  const std::filesystem::path found = location();
  const std::filesystem::path folder = found.parent_path().parent_path();
  EXPECT_EQ(found, folder / "Quarn" / "defaults.json");
  EXPECT_EQ(folder.parent_path(), shared);
  EXPECT_TRUE(folder.filename().string().starts_with("quarn-" + std::to_string(uid) + "-")) << folder;
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_TRUE(namesIn(planted).empty());

  auto store = JSONFileDefaultsStore::memoryOnly("Settings cannot be saved: why");
  store->set("k", 1);
  EXPECT_EQ(store->integer("k"), 1);
  EXPECT_EQ(store->lastError(), "Settings cannot be saved: why");
}
