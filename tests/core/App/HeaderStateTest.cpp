#include "App/HeaderState.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::HeaderState;

namespace {

// Gives the same two segments for any position and notes the position asked for, so a test can
// tell an empty breadcrumb that came without a query from one that followed a query.
struct FixedStructure final : StructureProvider {
  std::vector<StructureNode> foldableRegions() override { return {}; }
  std::vector<StructureNode> ancestors(int64_t) override { return {}; }
  std::vector<BreadcrumbSegment> breadcrumb(int64_t at) override {
    asked.push_back(at);
    return {{"root", 0}, {"items", 12}};
  }
  OutlineForest outline() override { return {}; }
  int64_t containerDepth(int64_t) override { return 0; }
  std::vector<int64_t> asked;
};

}  // namespace

// With neither a file nor a remote the state is newDocument, even when dirty. Otherwise a clean
// document is saved, and a dirty one is in conflict if that flag is set and modified if not. The
// second outcome value equals canSave in each row. The disk status is passed through, except that
// a remote document turns it into notWatched. The last value is false only for the user's lock.
TEST(HeaderStateTest, SaveStateAndDiskPillTable) {
  using W = FileWritability;
  const auto changed = DiskChangeStatus::changed();
  const auto inSync = DiskChangeStatus::inSync();
  const auto notWatched = DiskChangeStatus::notWatched();
  struct Case {
    const char* what;
    // Rows fill this by position, and seven of the values are adjacent bools. Swapping two of them
    // still compiles, so keep to the order given above the table.
    Inputs in;
    Outcome expected;
  };
  // Inputs: editor, dirty, conflict, file, remote, canSave, locked, writability, watched status.
  const std::vector<Case> cases = {
      {"clean untitled",
       {true, false, false, false, false, false, false, W::unknown, inSync},
       {SaveState::newDocument, false, inSync, true}},
      {"untitled without an editor",
       {false, true, false, false, false, false, false, W::unknown, inSync},
       {SaveState::newDocument, false, inSync, true}},
      {"clean file",
       {true, false, false, true, false, false, false, W::writable, inSync},
       {SaveState::saved, false, inSync, true}},
      {"clean remote without a local file",
       {true, false, false, false, true, false, false, W::unknown, inSync},
       {SaveState::saved, false, notWatched, true}},
      {"modified",
       {true, true, false, true, false, true, false, W::writable, changed},
       {SaveState::modified, true, changed, true}},
      {"conflict",
       {true, true, true, true, false, true, false, W::writable, changed},
       {SaveState::conflict, true, changed, true}},
      // A clean document is in no conflict, whatever the disk flow still has marked.
      {"clean after a conflict",
       {true, false, true, true, false, false, false, W::writable, inSync},
       {SaveState::saved, false, inSync, true}},
      // The user's lock takes the disk pill's action away; a file that cannot be written can still be
      // reloaded.
      {"locked and changed on disk",
       {true, true, false, true, false, false, true, W::writable, changed},
       {SaveState::modified, false, changed, false}},
      {"immutable",
       {true, false, false, true, false, false, false, W::immutable, changed},
       {SaveState::saved, false, changed, true}},
      {"read-only volume",
       {true, false, false, true, false, false, false, W::readOnlyVolume, changed},
       {SaveState::saved, false, changed, true}},
      {"no write access",
       {true, false, false, true, false, false, false, W::noWriteAccess, changed},
       {SaveState::saved, false, changed, true}},
      // A remote document is never watched, whatever the watcher last said.
      {"dirty remote",
       {true, true, false, true, true, true, false, W::unknown, changed},
       {SaveState::modified, true, notWatched, true}},
  };
  // Whole outcomes are compared, so a row also fails on a value it was not written for. For
  // "locked and changed on disk", the dirty flag gives modified, canSave gives false, the changed
  // status stays, and the lock makes the last value false.
  for (const Case& c : cases) EXPECT_EQ(derive(c.in), c.expected) << c.what;
}

TEST(HeaderStateTest, EncodingSuffixesAndConnectionHost) {
  // UTF-8 has no suffix, so the header names only the other encodings. The flag on the UTF-16 and
  // UTF-32 factories picks the byte order: true is BE and false is LE.
  const std::vector<std::pair<DetectedEncoding, std::optional<std::string>>> suffixes = {
      {DetectedEncoding::utf8(), std::nullopt},          {DetectedEncoding::utf16(true), "UTF-16 BE"},
      {DetectedEncoding::utf16(false), "UTF-16 LE"},     {DetectedEncoding::utf32(true), "UTF-32 BE"},
      {DetectedEncoding::utf32(false), "UTF-32 LE"},     {DetectedEncoding::latin1(), "Latin-1"},
      {DetectedEncoding::windows1252(), "Windows-1252"},
  };
  for (const auto& [encoding, suffix] : suffixes) EXPECT_EQ(encodingSuffix(encoding), suffix);
  EXPECT_EQ(connectionHost("build-01", false), "build-01");
  EXPECT_EQ(connectionHost("build-01", true), "build-01 · no agent");
}

TEST(HeaderStateTest, BreadcrumbOnlyInTheTextLensWithStructure) {
  FixedStructure structure;
  EXPECT_EQ(breadcrumb(DocumentViewMode::text, &structure, 40),
            (std::vector<BreadcrumbSegment>{{"root", 0}, {"items", 12}}));
  // The position must reach the structure unchanged, and exactly once.
  EXPECT_EQ(structure.asked, std::vector<int64_t>{40});
  for (DocumentViewMode mode : {DocumentViewMode::bytes, DocumentViewMode::table, DocumentViewMode::markdownReading,
                                DocumentViewMode::encoded}) {
    EXPECT_TRUE(breadcrumb(mode, &structure, 40).empty());
  }
  // Still the single query from the text lens: the four other modes return empty without asking
  // the structure.
  EXPECT_EQ(structure.asked.size(), 1u);
  EXPECT_TRUE(breadcrumb(DocumentViewMode::text, nullptr, 40).empty());
}
