// The Quarn.app that the build lays out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "FileTree.h"
#include "TestProgramPaths.h"
#include "UpdateFixtures.h"
#include "UpdateReplacement.h"

namespace quarn::updater::test {
namespace {

const fs::path bundle = QUARN_APP_BUNDLE;

// The version comes from running the program itself, so the information file cannot drift away
// from the binary unnoticed.
TEST(AppBundleLayoutTest, InfoJSONCarriesTheProgramsOwnVersion) {
  nlohmann::json info = nlohmann::json::parse(readFile(bundle / "Contents/Info.json"));
  UpdateReplacement::ProcessResult version =
      UpdateReplacement::runProcess((bundle / "Contents/MacOS/Quarn").string(), {"--version"});
  ASSERT_EQ(version.status, 0) << version.output;
  ASSERT_TRUE(version.output.starts_with("Quarn ")) << version.output;
  // Takes the text after "Quarn " up to the next space or line end. For "Quarn 1.2\n" the search
  // finds index 9, and 9 - 6 gives the three characters of "1.2".
  std::string programVersion = version.output.substr(6, version.output.find_first_of(" \n", 6) - 6);
  // The whole object is compared, so an extra key fails as much as a missing one.
  EXPECT_EQ(info, nlohmann::json({{"CFBundleIdentifier", "org.quarn.Quarn"},
                                  {"CFBundlePackageType", "APPL"},
                                  {"CFBundleExecutable", "Quarn"},
                                  {"CFBundleShortVersionString", programVersion}}));
  EXPECT_EQ(::access((bundle / "Contents/Helpers/QuarnUpdater").c_str(), X_OK), 0);
}

TEST(AppBundleLayoutTest, TheBuildIsUnsignedAndPassesOnceSigned) {
  try {
    UpdateReplacement::validateBundle(bundle);
    ADD_FAILURE() << "an unsigned build passed";
  } catch (const UpdateReplacement::Failure& failure) {
    EXPECT_EQ(failure.message, "The update's code signature is invalid: the bundle is not signed");
  }
  // Signing happens on a copy with a key made for this test, so the build's own bundle stays
  // unsigned for other tests and later runs.
  TempFolder folder;
  fs::path copy = folder / "Quarn.app";
  copyTree(bundle, copy);
  SigningKey key;
  signBundle(copy, key);
  EXPECT_NO_THROW(UpdateReplacement::validateBundle(copy));
}

}  // namespace
}  // namespace quarn::updater::test
