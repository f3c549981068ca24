#include "App/RecentFiles.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::TempDir;

namespace fs = std::filesystem;

TEST(RecentFilesTest, MostRecentFirstEachOnceAtMostTen) {
  TempDir dir;
  auto defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  RecentFiles recent(defaults);
  EXPECT_TRUE(recent.urls().empty());
  for (int i = 1; i <= 11; ++i) recent.add("/data/file" + std::to_string(i) + ".log");
  std::vector<fs::path> urls = recent.urls();
  ASSERT_EQ(urls.size(), 10u);
  EXPECT_EQ(urls.front(), "/data/file11.log");
  EXPECT_EQ(urls.back(), "/data/file2.log");  // the oldest dropped

  // The third moves to the front without a duplicate.
  recent.add("/data/file9.log");
  urls = recent.urls();
  ASSERT_EQ(urls.size(), 10u);
  EXPECT_EQ(urls[0], "/data/file9.log");
  EXPECT_EQ(urls[1], "/data/file11.log");
  EXPECT_EQ(urls[2], "/data/file10.log");
  EXPECT_EQ(std::count(urls.begin(), urls.end(), fs::path("/data/file9.log")), 1);
  // Exact strings: another spelling of the same file is another entry.
  recent.add("/data/./file9.log");
  EXPECT_EQ(recent.urls()[1], "/data/file9.log");

  // Stored under "recentFiles" as strings, and read back by another store over the same file.
  EXPECT_EQ(defaults->value("recentFiles")->at(0), "/data/./file9.log");
  RecentFiles reopened(std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json"));
  EXPECT_EQ(reopened.urls(), recent.urls());

  recent.clear();
  EXPECT_FALSE(defaults->value("recentFiles"));
  EXPECT_TRUE(recent.urls().empty());
}

TEST(RecentFilesTest, AValueOfAnotherKindReadsAsEmpty) {
  TempDir dir;
  auto defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  defaults->set("recentFiles", "not a list");
  RecentFiles recent(defaults);
  EXPECT_TRUE(recent.urls().empty());
  defaults->set("recentFiles", nlohmann::json::array({"/a", 3, "/b"}));
  EXPECT_EQ(recent.urls(), (std::vector<fs::path>{"/a", "/b"}));
  recent.add("/c");
  EXPECT_EQ(recent.urls(), (std::vector<fs::path>{"/c", "/a", "/b"}));
}

// A settings file may list any number of paths; only the ten kept are read, by the menu and by an
// add alike, and an add leaves the list at ten.
TEST(RecentFilesTest, ALongPlantedListIsReadOnlyAsFarAsTheTenKept) {
  TempDir dir;
  nlohmann::json planted = nlohmann::json::array();
  for (int i = 0; i < 300000; ++i) planted.push_back("/data/file" + std::to_string(i) + ".log");
  quarn::test::writeFile(dir / "defaults.json", nlohmann::json{{"recentFiles", planted}}.dump());
  auto defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  RecentFiles recent(defaults);

  std::vector<fs::path> urls = recent.urls();
  ASSERT_EQ(urls.size(), 10u);
  EXPECT_EQ(urls.front(), "/data/file0.log");
  EXPECT_EQ(urls.back(), "/data/file9.log");

  // Listed fifth and far down: each moves to the front, the rest keep their order.
  recent.add("/data/file4.log");
  recent.add("/data/file123456.log");
  urls = recent.urls();
  EXPECT_EQ(urls, (std::vector<fs::path>{"/data/file123456.log", "/data/file4.log", "/data/file0.log",
                                         "/data/file1.log", "/data/file2.log", "/data/file3.log", "/data/file5.log",
                                         "/data/file6.log", "/data/file7.log", "/data/file8.log"}));
  EXPECT_EQ(defaults->value("recentFiles")->size(), 10u);
}
