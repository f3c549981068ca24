/*
 * Signs app bundles in temporary folders, alters them and compares the text with which
 * UpdateReplacement refuses them. A thrown error becomes a plain string, and an empty string means
 * acceptance, so one table can hold both the change and the expected words. Whether a case signs
 * the bundle again after its change decides which check it reaches: a stale signature tests the
 * comparison with the manifest, a fresh one tests the rules that apply even to signed content. The
 * last tests leave bundles aside and run real programs to pin down exit status, output limit,
 * environment and text decoding.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "BundleManifest.h"
#include "UpdateFixtures.h"
#include "UpdateReplacement.h"

namespace quarn::updater::test {
namespace {

using UpdateReplacement::Failure;

// Returns the refusal as text so that tests can compare it. An empty string means that
// validateBundle returned without throwing. With no signer given, nullopt is passed on and no
// particular signing identity is asked for.
std::string validationError(const fs::path& bundle, const std::optional<std::string>& signer = std::nullopt) {
  try {
    UpdateReplacement::validateBundle(bundle, signer);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// The team that signingTeam returns is dropped here, because callers of this helper look only at
// the failure text. An empty result therefore means that a team was found.
std::string teamError(const fs::path& bundle) {
  try {
    UpdateReplacement::signingTeam(bundle);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// A signed bundle of its own folder, made afresh for each case of a table.
struct SignedBundle {
  // The body runs after the members below are initialised, so the path and the key are ready here.
  // Signing comes last because the manifest has to describe the files just written.
  SignedBundle() {
    writeBundle(bundle, "1.0", folder / "launches.log");
    signBundle(bundle, key);
  }
  // Signs again after the write. Without that, a case meant for the content of the information
  // file could be refused for a signature that no longer matches.
  void writeInfo(std::string_view json) {
    writeFile(bundle / "Contents/Info.json", json);
    signBundle(bundle, key);
  }

  // Must stay declared before bundle, whose initialiser uses it: members are initialised in the
  // order of their declaration.
  TempFolder folder;
  SigningKey key;
  const fs::path bundle = folder / "Quarn.app";
};

// GoogleTest builds a new fixture for each test, so each one starts with its own signed bundle and
// reaches folder, key and bundle by their plain names.
class BundleValidationTest : public ::testing::Test, public SignedBundle {};

TEST_F(BundleValidationTest, ASignedBundlePassesAndItsTeamIsTheKeysHash) {
  EXPECT_EQ(validationError(bundle), "");
  EXPECT_EQ(UpdateReplacement::signingTeam(bundle), key.team());
  EXPECT_EQ(key.team().size(), 64u);
}

// Each case breaks one thing and leaves the others in order, so the message tells which check
// refused the bundle. The cases that remove or move the information file do not sign again, yet
// expect the metadata message: that check comes before the signature is compared.
TEST_F(BundleValidationTest, LayoutInformationFileAndExecutableAreCheckedInOrder) {
  const std::string metadata = "The update's bundle metadata is missing or too large.";
  const std::string notValid = "The update is not a valid Quarn app bundle.";
  const std::string executable = "The update's Quarn executable is missing or invalid.";
  // Left open after a comma so that cases can append their own executable name and version. The
  // line for prefix closes it with valid values.
  const std::string info = R"({"CFBundleIdentifier":"org.quarn.Quarn","CFBundlePackageType":"APPL",)";
  struct Case {
    const char* name;
    std::function<void(SignedBundle&)> change;
    std::string expected;
  };
  const std::string prefix = info + R"("CFBundleExecutable":"Quarn","CFBundleShortVersionString":"1"})";
  // The oversized case pads valid JSON with spaces to 1048577 bytes, one more than 1024 * 1024.
  // Trailing spaces are legal in JSON, so the size is the one thing left to refuse.
  std::vector<Case> cases = {
      {"no information file", [&](auto& t) { fs::remove(t.bundle / "Contents/Info.json"); }, metadata},
      {"empty information file", [&](auto& t) { t.writeInfo(""); }, metadata},
      {"information file is a link",
       [&](auto& t) {
         // The file moves out of the bundle and a link takes its place. Reading through the link
         // would still give valid JSON, so the refusal rests on the entry being a link.
         fs::rename(t.bundle / "Contents/Info.json", t.folder / "Info.json");
         fs::create_symlink(t.folder / "Info.json", t.bundle / "Contents/Info.json");
       },
       metadata},
      {"information file one byte over 1 MiB",
       [&](auto& t) { t.writeInfo(prefix + std::string(1048577 - prefix.size(), ' ')); }, metadata},
      {"another identifier",
       [&](auto& t) {
         // Differs from the accepted identifier in a single letter, the lower-case q of the last
         // part, which shows that the comparison respects case.
         t.writeInfo(
             R"({"CFBundleIdentifier":"org.quarn.quarn","CFBundlePackageType":"APPL","CFBundleExecutable":"Quarn","CFBundleShortVersionString":"1"})");
       },
       notValid},
      {"executable named in lower case",
       [&](auto& t) { t.writeInfo(info + R"("CFBundleExecutable":"quarn","CFBundleShortVersionString":"1"})"); },
       notValid},
      {"empty version",
       [&](auto& t) { t.writeInfo(info + R"("CFBundleExecutable":"Quarn","CFBundleShortVersionString":""})"); },
       notValid},
      {"version as a number",
       [&](auto& t) { t.writeInfo(info + R"("CFBundleExecutable":"Quarn","CFBundleShortVersionString":2})"); },
       notValid},
      {"root is an array", [&](auto& t) { t.writeInfo("[1]"); }, notValid},
      {"no executable",
       [&](auto& t) {
         // Signed again without the executable, so the manifest and the files agree and the
         // missing program itself has to be noticed.
         fs::remove(t.bundle / "Contents/MacOS/Quarn");
         signBundle(t.bundle, t.key);
       },
       executable},
      {"executable without execute permission",
       [&](auto& t) {
         ::chmod((t.bundle / "Contents/MacOS/Quarn").c_str(), 0644);
         signBundle(t.bundle, t.key);
       },
       executable},
      {"executable is a link",
       [&](auto& t) {
         // The link points to a sibling that is a real executable inside the bundle. It neither
         // dangles nor leaves the bundle, so being a link is enough for the refusal.
         fs::rename(t.bundle / "Contents/MacOS/Quarn", t.bundle / "Contents/MacOS/Quarn-real");
         fs::create_symlink("Quarn-real", t.bundle / "Contents/MacOS/Quarn");
         signBundle(t.bundle, t.key);
       },
       executable},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // The changes delete, rename and relabel files, so a bundle shared between cases would carry
    // the damage of one into the next.
    SignedBundle fresh;
    testCase.change(fresh);
    EXPECT_EQ(validationError(fresh.bundle), testCase.expected);
  }
}

TEST_F(BundleValidationTest, ABundlePathThatIsALinkIsRefused) {
  // The link leads to the valid bundle of the fixture and also ends in .app, so nothing but the
  // link itself can be at fault. The message names the link, not the folder behind it.
  const fs::path link = folder / "Link.app";
  fs::create_directory_symlink(bundle, link);
  EXPECT_EQ(validationError(link), "Expected a real app directory, not a missing path or symlink: " + link.string());
}

TEST_F(BundleValidationTest, AnInformationFileOfExactly1MiBPasses) {
  std::string info =
      R"({"CFBundleIdentifier":"org.quarn.Quarn","CFBundlePackageType":"APPL","CFBundleExecutable":"Quarn","CFBundleShortVersionString":"1"})";
  // Pads with spaces to 1048576 bytes, the largest accepted size. Together with the case of
  // 1048577 bytes above, this fixes the limit to the byte.
  writeInfo(info + std::string(1048576 - info.size(), ' '));
  // Confirms the size on disk first, so that a pass below really speaks for the limit.
  EXPECT_EQ(fs::file_size(bundle / "Contents/Info.json"), 1048576u);
  EXPECT_EQ(validationError(bundle), "");
}

TEST_F(BundleValidationTest, AnUnparsableInformationFileEndsWithTheParsersWords) {
  // The JSON stops after a colon. Because writeInfo signs it, the broken text gets as far as the
  // parser; the unsigned counterpart in the next test is refused for its size instead.
  writeInfo("{\"CFBundleIdentifier\":");
  EXPECT_TRUE(validationError(bundle).starts_with("Could not read " + (bundle / "Contents/Info.json").string() + ": "))
      << validationError(bundle);
}

// Cases without a new signature expect a difference from the manifest. Those marked "signed as
// such" sign after the change, so manifest and files agree and a rule about permissions or links
// must refuse them.
TEST_F(BundleValidationTest, TheSignatureNamesTheFirstEntryThatDiffers) {
  struct Case {
    const char* name;
    std::function<void(SignedBundle&)> change;
    std::string detail;
  };
  // The two edits of notes.txt separate the size check from the content check: "Quarn 1.1\n" has
  // 10 bytes and is reported for its contents, while "Quarn 1.0.1\n" has 12 and is reported for
  // its size.
  std::vector<Case> cases = {
      {"unsigned", [](auto& t) { fs::remove_all(t.bundle / "Contents/_CodeSignature"); }, "the bundle is not signed"},
      {"one byte changed", [&](auto& t) { writeFile(t.bundle / "Contents/Resources/notes.txt", "Quarn 1.1\n"); },
       "Contents/Resources/notes.txt: contents differ"},
      {"size changed", [&](auto& t) { writeFile(t.bundle / "Contents/Resources/notes.txt", "Quarn 1.0.1\n"); },
       "Contents/Resources/notes.txt: size differs"},
      {"extra file", [](auto& t) { writeFile(t.bundle / "Contents/Resources/extra.txt", "x"); },
       "Contents/Resources/extra.txt: not listed in the signature"},
      {"missing file", [](auto& t) { fs::remove(t.bundle / "Contents/Resources/notes.txt"); },
       "Contents/Resources/notes.txt: missing"},
      {"FIFO", [](auto& t) { ::mkfifo((t.bundle / "Contents/Resources/pipe").c_str(), 0644); },
       "Contents/Resources/pipe: not listed in the signature"},
      {"owner-execute bit", [](auto& t) { ::chmod((t.bundle / "Contents/Resources/notes.txt").c_str(), 0744); },
       "Contents/Resources/notes.txt: owner-execute bit differs"},
      {"setuid bit, signed as such",
       [](auto& t) {
         ::chmod((t.bundle / "Contents/MacOS/Quarn").c_str(), 04755);
         signBundle(t.bundle, t.key);
       },
       "Contents/MacOS/Quarn: has a setuid, setgid or sticky bit"},
      {"group-writable folder", [](auto& t) { ::chmod((t.bundle / "Contents/Resources").c_str(), 0775); },
       "Contents/Resources: is writable by group or others"},
      {"file turned into a folder",
       [](auto& t) {
         // The folder takes the exact name of the file, so the path is still present and still
         // listed. The entry is reported for its type, neither as missing nor as extra.
         fs::remove(t.bundle / "Contents/Resources/notes.txt");
         makeFolder(t.bundle / "Contents/Resources/notes.txt");
       },
       "Contents/Resources/notes.txt: type differs"},
      {"link target changed",
       [](auto& t) {
         // The link is signed with one target and then made again with another. Both targets lie
         // inside the bundle, so the changed target is reported rather than a link that leaves.
         fs::create_symlink("notes.txt", t.bundle / "Contents/Resources/readme");
         signBundle(t.bundle, t.key);
         fs::remove(t.bundle / "Contents/Resources/readme");
         fs::create_symlink("../Info.json", t.bundle / "Contents/Resources/readme");
       },
       "Contents/Resources/readme: link target differs"},
      {"absolute link, signed as such",
       [](auto& t) {
         fs::create_symlink("/etc/passwd", t.bundle / "Contents/Resources/readme");
         signBundle(t.bundle, t.key);
       },
       "Contents/Resources/readme: link leaves the bundle"},
      {"relative link climbing out, signed as such",
       [](auto& t) {
         // From Contents/Resources the three steps up lead to Contents, to the bundle and then to
         // the folder that holds the bundle, so "outside" would be a neighbour of the app.
         fs::create_symlink("../../../outside", t.bundle / "Contents/Resources/readme");
         signBundle(t.bundle, t.key);
       },
       "Contents/Resources/readme: link leaves the bundle"},
      {"link climbing out through another link, signed as such",
       [](auto& t) {
         // Each target stays inside when read alone; resolved, "up" is the bundle and ".." leaves it.
         fs::create_symlink("../..", t.bundle / "Contents/Resources/up");
         // The report names this link and not "up": "up" resolves to the bundle itself, which
         // still counts as inside.
         fs::create_symlink("Resources/up/..", t.bundle / "Contents/away");
         signBundle(t.bundle, t.key);
       },
       "Contents/away: link leaves the bundle"},
      {"signature byte flipped",
       [](auto& t) {
         std::string signature = readFile(t.bundle / BundleManifest::signaturePath);
         // Flips the lowest bit of one byte and keeps the length. The size check therefore passes
         // and the verification itself has to fail.
         signature[10] = char(signature[10] ^ 1);
         writeFile(t.bundle / BundleManifest::signaturePath, signature);
       },
       "Contents/_CodeSignature/manifest.sig: does not match the manifest"},
      {"manifest naming another key",
       [](auto& t) {
         SigningKey other;
         std::string manifest = readFile(t.bundle / BundleManifest::manifestPath);
         std::string key = t.key.publicKeyHex();
         // Swaps the key inside the manifest but keeps the old signature, which was made with
         // t.key over the earlier text.
         manifest.replace(manifest.find(key), key.size(), other.publicKeyHex());
         writeFile(t.bundle / BundleManifest::manifestPath, manifest);
       },
       "Contents/_CodeSignature/manifest.sig: does not match the manifest"},
      {"signature of the wrong size", [](auto& t) { writeFile(t.bundle / BundleManifest::signaturePath, "short"); },
       "Contents/_CodeSignature/manifest.sig: not a 64-byte signature"},
      // Read as JSON it would fail with the parser's words; unsigned, it is never read as JSON.
      {"information file replaced, not signed", [](auto& t) { writeFile(t.bundle / "Contents/Info.json", "{\"a\":"); },
       "Contents/Info.json: size differs"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    SignedBundle fresh;
    testCase.change(fresh);
    // The fixed opening is joined here, so the table holds just the part that differs: a path and
    // its fault, or a sentence about the whole bundle.
    EXPECT_EQ(validationError(fresh.bundle), "The update's code signature is invalid: " + testCase.detail);
  }
}

// The order of checks shows in the messages: the opening with the key comes first, then the
// comparison with the requested signer, then the signature, and the JSON parser last. A manifest
// that would break the parser must be refused earlier, with other words.
TEST_F(BundleValidationTest, AHugeManifestIsNotReadAsJSONBeforeItsSignatureVerifies) {
  const std::string invalid = "The update's code signature is invalid: Contents/_CodeSignature/manifest.";
  // Almost 16 MiB of entries in an array that never closes: parsed, it would be "malformed".
  const std::string entry = R"({"path":"Contents/x","type":"dir","mode":"0755"},)";
  // Grows until one more entry would reach the limit less 200 bytes. That margin leaves room for
  // the opening and the key, so the size limit is not what refuses these manifests.
  std::string entries;
  while (entries.size() + entry.size() < BundleManifest::manifestLimit - 200) entries += entry;
  // Builds the start that a manifest must have, byte for byte. It ends with the closing quote of
  // the key and a comma, so a case can continue with further members.
  auto opening = [](const SigningKey& signer) {
    return std::string(BundleManifest::manifestOpening) + signer.publicKeyHex() + "\",";
  };
  SigningKey other;
  struct Case {
    const char* name;
    std::string manifest;
    bool signedByKey;                   // else the signature of the bundle's real manifest stays
    std::optional<std::string> signer;  // the installed app's signing identity, when one is asked for
    std::string expected;
  };
  // The third case has no matching signature either, yet expects the message about a different
  // developer, so the signer is compared before the signature. The fourth is properly signed and
  // repeats publicKey, which a parser could resolve to the second value.
  std::vector<Case> cases = {
      {"the bundle's key, not signed", opening(key) + R"("entries":[)" + entries, false, std::nullopt,
       invalid + "sig: does not match the manifest"},
      {"no opening with the key", R"({"entries":[)" + entries, false, std::nullopt,
       invalid + "json: does not open with its format and public key"},
      {"another key than the installed app's", opening(other) + R"("entries":[)" + entries, false, key.team(),
       UpdateReplacement::differentDeveloper},
      {"a second key further on, signed", opening(key) + R"("entries":[],"publicKey":")" + other.publicKeyHex() + "\"}",
       true, std::nullopt, invalid + "json: names more than one public key"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // The cases share one bundle. Signing afresh brings back a genuine manifest and signature
    // before the next manifest is written over them.
    signBundle(bundle, key);
    writeFile(bundle / BundleManifest::manifestPath, testCase.manifest);
    // The signature covers the exact bytes of the manifest just written, so this case passes
    // verification and reaches the check for a second key.
    if (testCase.signedByKey) writeFile(bundle / BundleManifest::signaturePath, key.sign(testCase.manifest));
    EXPECT_EQ(validationError(bundle, testCase.signer), testCase.expected);
  }
  // Signed by the installed app's own key, the bundle passes.
  signBundle(bundle, key);
  EXPECT_EQ(validationError(bundle, key.team()), "");
}

TEST_F(BundleValidationTest, LinksThatStayInsideAndFoldersWithoutWriteBitsPass) {
  // The first link climbs from Contents/Resources to Contents and stays inside; the second reaches
  // the same file through the first. A chain of links is accepted as long as its end is in the
  // bundle.
  fs::create_symlink("../Info.json", bundle / "Contents/Resources/info");
  fs::create_symlink("info", bundle / "Contents/Resources/info-again");
  ::chmod((bundle / "Contents/Resources").c_str(), 0555);
  // Signing follows the change to 0555 so that the manifest describes the final state. The links
  // had to come before it, since an ordinary user cannot add entries to a folder without write
  // permission.
  signBundle(bundle, key);
  EXPECT_EQ(validationError(bundle), "");
}

TEST_F(BundleValidationTest, TheSigningTeamComesOnlyFromAWellFormedManifest) {
  struct Case {
    const char* name;
    std::string manifest;  // empty: no manifest at all
    std::string expected;
  };
  const std::string unreadable = "Could not inspect the app's signing identity.";
  // A manifest that reads well but has no key gets its own message; a missing, broken or
  // ill-formed one shares the general message. The last case has the right length of 64
  // characters, but "g" is not a hex digit.
  std::vector<Case> cases = {
      {"no manifest", "", unreadable},
      {"not JSON", "{\"format\":", unreadable},
      {"not an object", "[]", unreadable},
      {"no key", R"({"format":1,"entries":[]})", "The app's signing identity was not reported."},
      {"key too short", R"({"format":1,"publicKey":"abcd","entries":[]})", unreadable},
      {"key not hex", R"({"format":1,"publicKey":")" + std::string(64, 'g') + R"(","entries":[]})", unreadable},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Removes what the previous case left. fs::remove returns false for a missing file instead of
    // throwing, so it also works after the case that has no manifest.
    fs::remove(bundle / BundleManifest::manifestPath);
    if (!testCase.manifest.empty()) writeFile(bundle / BundleManifest::manifestPath, testCase.manifest);
    EXPECT_EQ(teamError(bundle), testCase.expected);
  }
}

// The shell writes 8 bytes of text and then 3000000 zeros, far above the limit. A reader that
// stopped there with the pipe still open would leave head blocked, and "exit 3" would never be
// reached.
TEST(ProcessRunnerTest, KeepsTheFirstMiBOfBothStreamsAndReadsToTheEnd) {
  UpdateReplacement::ProcessResult result =
      UpdateReplacement::runProcess("/bin/sh", {"-c", "echo out; echo err >&2; head -c 3000000 /dev/zero; exit 3"});
  EXPECT_EQ(result.status, 3);
  // An assertion that stops the test, because back() below needs a string that is not empty.
  ASSERT_EQ(result.output.size(), UpdateReplacement::processOutputLimit);
  EXPECT_TRUE(result.output.starts_with("out\nerr\n")) << result.output.substr(0, 16);
  EXPECT_EQ(result.output.back(), '\0');
}

TEST(ProcessRunnerTest, APassedEnvironmentReplacesTheInheritedOne) {
  UpdateReplacement::ProcessResult result =
      UpdateReplacement::runProcess("/bin/sh", {"-c", "printf '%s' \"$ONLY\""}, std::vector<std::string>{"ONLY=this"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "this");
}

// The failure to start must arrive as an exception with the system's text for a missing file, not
// as an exit status of the child.
TEST(ProcessRunnerTest, AProgramThatCannotStartFailsWithTheSystemsWords) {
  try {
    UpdateReplacement::runProcess("/nonexistent/tool", {});
    FAIL() << "started";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Could not run /nonexistent/tool: No such file or directory");
  }
}

TEST(ProcessRunnerTest, OutputIsDecodedWithOneReplacementPerInvalidSequence) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The UTF-8 form of U+FFFD, the replacement character.
  const std::string replacement = "\xEF\xBF\xBD";
  // Some literals are split because a hex escape takes in as many hex digits as follow: "\xFFb"
  // would be read as one escape. A cut but valid beginning such as E2 82 gives one replacement. In
  // ED A0 80 the second byte cannot follow the first, so each of the three bytes gets its own.
  std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + replacement + "b"},
      {"\xE2\x82", replacement},  // cut three-byte sequence: one maximal subpart
      {"\xE2\x82"
       "A",
       replacement + "A"},
      {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", replacement + replacement},  // overlong
  };
  for (const Case& testCase : cases) EXPECT_EQ(UpdateReplacement::replacingInvalidUTF8(testCase.bytes), testCase.text);
}

}  // namespace
}  // namespace quarn::updater::test
