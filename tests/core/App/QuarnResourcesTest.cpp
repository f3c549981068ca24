/*
 * Checks how a program's path leads to its resource bundle and to the ordered list of folders
 * searched for native libraries, and how grammar loading uses such folders. Several tests lay out
 * a small installation in a temporary folder and pass in a program path at which no file needs to
 * exist; others use the built program or the running test itself. findBundle() comes first, and
 * its result goes into nativeLibraryDirectories() and url(). Tests of the shared grammar loader
 * and catalog run in a child process, because what they settle lasts as long as the process.
 */
#include "App/QuarnResources.h"

#include <gtest/gtest.h>

#include "App/GrammarLoadMetrics.h"
#include "Language/TreeSitter/GrammarCatalog.h"
#include "TestProgramPaths.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

TEST(QuarnResourcesTest, TheBundleBesideTheProgramComesFirst) {
  test::TempDir root;
  fs::create_directories(root / "bin" / "Quarn_Quarn.bundle");
  // A second bundle, where an installation has it, shows that the one beside the program wins.
  fs::create_directories(root / "share" / "quarn" / "Quarn_Quarn.bundle");
  fs::path program = root / "bin" / "quarn";

  std::optional<fs::path> bundle = QuarnResources::findBundle(program);
  ASSERT_EQ(bundle, root / "bin" / "Quarn_Quarn.bundle");
  // The bundle's folder is the program's: listed once, as first found.
  EXPECT_EQ(QuarnResources::nativeLibraryDirectories(program, bundle),
            (std::vector<fs::path>{root / "bin", root / "bin" / ".." / "lib" / "quarn"}));
}

TEST(QuarnResourcesTest, AnInstalledProgramFindsItsSharedBundle) {
  test::TempDir root;
  fs::create_directories(root / "share" / "quarn" / "Quarn_Quarn.bundle");
  test::writeFile(root / "share" / "quarn" / "Quarn_Quarn.bundle" / "default-keymap.json", "{}");
  fs::create_directories(root / "bin");
  fs::path program = root / "bin" / "quarn";

  std::optional<fs::path> bundle = QuarnResources::findBundle(program);
  ASSERT_TRUE(bundle);
  // The found path may be spelled through "..", so both sides are normalized before they are
  // compared.
  EXPECT_EQ(bundle->lexically_normal(), (root / "share" / "quarn" / "Quarn_Quarn.bundle").lexically_normal());
  // The bundle's folder leads the list. Here it is share/quarn and not the program's bin, so there
  // are three folders where a bundle beside the program gives two.
  EXPECT_EQ(QuarnResources::nativeLibraryDirectories(program, bundle),
            (std::vector<fs::path>{bundle->parent_path(), root / "bin", root / "bin" / ".." / "lib" / "quarn"}));
  EXPECT_EQ(QuarnResources::url(*bundle, "default-keymap", "json"), *bundle / "default-keymap.json");
  // Only the .json was written, so the same name with another extension finds nothing: url()
  // answers for files that exist, not for any path it could build.
  EXPECT_EQ(QuarnResources::url(*bundle, "default-keymap", "md"), std::nullopt);
  EXPECT_EQ(QuarnResources::url(*bundle, "missing", "json"), std::nullopt);
}

TEST(QuarnResourcesTest, WithoutABundleOnlyTheProgramsFoldersAreSearched) {
  test::TempDir root;
  fs::create_directories(root / "bin");
  // A file of the bundle's name is no bundle.
  test::writeFile(root / "bin" / "Quarn_Quarn.bundle", "");
  fs::path program = root / "bin" / "quarn";
  EXPECT_EQ(QuarnResources::findBundle(program), std::nullopt);
  EXPECT_EQ(QuarnResources::nativeLibraryDirectories(program, std::nullopt),
            (std::vector<fs::path>{root / "bin", root / "bin" / ".." / "lib" / "quarn"}));
}

TEST(QuarnResourcesTest, TheBuildPutsBundleAndGrammarsBesideTheProgram) {
  fs::path program = QUARN_BINARY;
  std::optional<fs::path> bundle = QuarnResources::findBundle(program);
  ASSERT_EQ(bundle, program.parent_path() / "Quarn_Quarn.bundle");
  std::vector<fs::path> folders = QuarnResources::nativeLibraryDirectories(program, bundle);
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), program.parent_path());

  GrammarLoader loader([folders] { return folders; });
  GrammarPacks packs(loader);
  // Each run-time pack must load from the build's folders, and the highlights file it names must
  // be in the bundle. The JSON pack is checked after the loop, through its own accessor.
  for (size_t i = 0; i < GrammarPacks::kRunTimeCount; ++i) {
    const GrammarPack* pack = packs.pack(GrammarPacks::RunTime(i));
    ASSERT_NE(pack, nullptr) << i;
    EXPECT_TRUE(QuarnResources::url(*bundle, pack->highlightsResource, "scm")) << pack->highlightsResource;
  }
  EXPECT_TRUE(QuarnResources::url(*bundle, GrammarPacks::json().highlightsResource, "scm"));
}

TEST(QuarnResourcesTest, FoldersThatAreOneByTheirCanonicalPathAreSearchedOnce) {
  test::TempDir root;
  fs::create_directories(root / "bin");
  fs::create_directories(root / "lib");
  // An installation that links its library folder to the program's.
  fs::create_directory_symlink(root / "bin", root / "lib" / "quarn");
  fs::path program = root / "bin" / "quarn";
  // bin/../lib/quarn leads back to bin through the link, so it is dropped and the earlier spelling
  // stays.
  EXPECT_EQ(QuarnResources::nativeLibraryDirectories(program, std::nullopt), (std::vector<fs::path>{root / "bin"}));

  // A program started through a link to its folder keeps the path it was given.
  fs::create_directory_symlink(root / "bin", root / "linked");
  fs::create_directories(root / "bin" / "Quarn_Quarn.bundle");
  fs::path linked = root / "linked" / "quarn";
  std::optional<fs::path> bundle = QuarnResources::findBundle(linked);
  ASSERT_EQ(bundle, root / "linked" / "Quarn_Quarn.bundle");
  // linked/../lib/quarn resolves in steps: linked to bin, up to the root, then lib/quarn to bin
  // again. That folder is already listed, so one entry remains, spelled as the caller gave it.
  EXPECT_EQ(QuarnResources::nativeLibraryDirectories(linked, bundle), (std::vector<fs::path>{root / "linked"}));
}

TEST(QuarnResourcesTest, TheRunningProgramIsFoundFromTheSystem) {
  std::optional<fs::path> self = QuarnResources::executablePath();
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->is_absolute());
  EXPECT_TRUE(fs::exists(*self));
  // The form without arguments must equal the explicit steps taken on the running program's path.
  EXPECT_EQ(QuarnResources::nativeLibraryDirectories(),
            QuarnResources::nativeLibraryDirectories(*self, QuarnResources::findBundle(*self)));
  // The test program has no bundle beside it: its own folder stands in, and holds no resources.
  ASSERT_EQ(QuarnResources::findBundle(*self), std::nullopt);
  EXPECT_EQ(QuarnResources::bundle(), self->parent_path());
  EXPECT_EQ(QuarnResources::url("default-keymap", "json"), std::nullopt);
}

TEST(GrammarLoadMetricsTest, KeepsTheLastLoad) {
  GrammarLoadMetrics metrics;
  EXPECT_EQ(metrics.last(), std::nullopt);
  metrics.record({"CGrammarYAML", 1.5});
  metrics.record({"CGrammarTOML", 0.25});
  EXPECT_EQ(metrics.last(), (GrammarLoad{"CGrammarTOML", 0.25}));
}

// The order inside matters: connecting comes first so that the shared metrics observe the load,
// and the folder source is replaced before yaml() is first asked, since a pack's first use settles
// it. The second yaml() call must return the same pack. The child reports through its exit status,
// 0 when everything held.
TEST(GrammarLoadMetricsTest, LaunchConnectsTheSharedLoaderToTheProgramsFoldersAndTheMetrics) {
  // The catalog's packs are built once per process, so this runs in a child.
  EXPECT_EXIT(
      {
        connectGrammarLoader(GrammarLoader::shared());
        bool connected = GrammarLoader::shared().observer() == GrammarLoadMetrics::shared();
        // The test program has no grammars beside it; give the loader the build's folder instead.
        GrammarLoader::shared().setFolderSource([] { return std::vector<fs::path>{test::buildFolder()}; });
        const GrammarPack* yaml = GrammarCatalog::yaml();
        std::optional<GrammarLoad> last = GrammarLoadMetrics::shared()->last();
        bool loaded = yaml && GrammarCatalog::yaml() == yaml && last && last->name == "CGrammarYAML";
        std::exit(connected && loaded ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// toml() is asked before the loader has a folder and gets null, and still gets null once the
// build's folder is set. go() and json() are first asked after that and do load, so a failure is
// remembered for its own pack, not for the whole loader.
TEST(GrammarLoadMetricsTest, AbsentPacksStayAbsentForTheRun) {
  EXPECT_EXIT(
      {
        // No folders yet: the first use settles the pack.
        bool absent = GrammarCatalog::toml() == nullptr;
        GrammarLoader::shared().setFolderSource([] { return std::vector<fs::path>{test::buildFolder()}; });
        bool stillAbsent = GrammarCatalog::toml() == nullptr;
        bool othersLoad = GrammarCatalog::go() != nullptr && GrammarCatalog::json().language != nullptr;
        std::exit(absent && stillAbsent && othersLoad ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarn
