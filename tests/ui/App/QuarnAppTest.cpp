/*
 * Checks how command-line arguments become files to open, and what the drawn icon looks like. A
 * first start takes one file, while a later start collects all that exist as absolute paths; both
 * skip options, folders and missing names. The icon is checked by sampling pixels and by comparing
 * the images that fall back to it.
 */
#include "ui/App/QuarnApp.h"

#include <gtest/gtest.h>

#include "App/ProgramMode.h"
#include "support/TestFiles.h"
#include "ui/Toolkit/QuarnIconImage.h"

using namespace quarn;
using quarn::test::TempDir;
using quarn::test::writeFile;

TEST(QuarnAppTest, TheFileOpenedAtStartIsTheFirstExistingFileArgument) {
  TempDir dir;
  writeFile(dir / "a.csv", "x");
  writeFile(dir / "b.csv", "y");
  std::string a = (dir / "a.csv").string(), b = (dir / "b.csv").string();
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> opened;
  };
  // In the third row the option, its value, the folder and the missing file are passed over, then
  // b.csv wins over a.csv because it comes first.
  for (const Case& c : std::vector<Case>{
           {{"quarn"}, std::nullopt},
           // The program's own path is never a document.
           {{a}, std::nullopt},
           {{"quarn", "-style", "fusion", dir.path().string(), (dir / "gone.txt").string(), b, a}, dir / "b.csv"},
           {{"quarn", "--wait", a}, dir / "a.csv"},
       }) {
    EXPECT_EQ(QuarnApp::fileToOpen(c.arguments), c.opened) << c.arguments.back();
  }
}

TEST(QuarnAppTest, ALaterStartHandsOverEveryExistingFileArgumentMadeAbsolute) {
  TempDir dir;
  writeFile(dir / "a.csv", "x");
  writeFile(dir / "b.csv", "y");
  // The current directory belongs to the whole process. It is moved so that the bare name b.csv
  // resolves inside the temporary folder, and put back before the check and before that folder is
  // removed.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::vector<std::filesystem::path> files =
      ProgramMode::filesToOpen({"quarn", "b.csv", "-x", "gone.txt", dir.path().string(), (dir / "a.csv").string()});
  std::filesystem::current_path(here);
  // Argument order is kept, not sorted: b.csv stays ahead of a.csv.
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{dir / "b.csv", dir / "a.csv"}));
}

TEST(QuarnAppTest, TheDrawnIconIsATileADiamondAndABar) {
  const QImage& icon = QuarnIcon::drawnFallback();
  // Fatal on failure, because the sample points below are coordinates in a 1024-pixel square.
  ASSERT_EQ(icon.size(), QSize(1024, 1024));
  EXPECT_EQ(icon.pixelColor(10, 10).alpha(), 0);                // outside the tile
  EXPECT_EQ(icon.pixelColor(100, 512), QColor(17, 17, 17));     // tile
  EXPECT_EQ(icon.pixelColor(400, 480), QColor(207, 207, 207));  // diamond
  EXPECT_EQ(icon.pixelColor(512, 480), QColor(79, 140, 255));   // bar
  EXPECT_EQ(icon.pixelColor(512, 900), QColor(17, 17, 17));     // below the diamond
  // The build's bundle has no icon image: the drawn one stands in, for the logo too.
  EXPECT_TRUE(QuarnIcon::bundledImage().isNull());
  EXPECT_EQ(QuarnIcon::image(), icon);
  EXPECT_EQ(QuarnIcon::aboutLogo(), icon);
  EXPECT_EQ(QuarnIcon::render(1024).size(), QSize(1024, 1024));
  EXPECT_EQ(QuarnIcon::render(64).size(), QSize(64, 64));
}
