#pragma once
// Throw-away bundles for the update helper's tests: an Ed25519 key made in the test, a bundle
// whose Contents/MacOS/Quarn is a script that records its start, the signature over the bundle as
// it is on disk, and the gzip tar package holding it. Also the helper program run as a child.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::updater::test {

namespace fs = std::filesystem;

// A private temporary folder, removed with everything in it (read-only folders too) afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Files and folders with the given modes, whatever the umask.
void writeFile(const fs::path& path, std::string_view contents, mode_t mode = 0644);
std::string readFile(const fs::path& path);
void makeFolder(const fs::path& path, mode_t mode = 0755);
// The names in a folder that start with the prefix.
std::vector<std::string> namesStartingWith(const fs::path& folder, std::string_view prefix);
uint64_t inodeOf(const fs::path& path);

// An Ed25519 key pair made for one test; its private half never leaves memory.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string publicKeyHex() const;
  std::string sign(std::string_view message) const;
  // The signing identity a bundle signed with this key has.
  std::string team() const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

// Contents/Info.json with the version, Contents/MacOS/Quarn a script that appends its own path to
// `launchLog` when started, and a resource file.
void writeBundle(const fs::path& bundle, const std::string& version, const fs::path& launchLog);
// The bundle's Contents/Info.json version.
std::string bundleVersion(const fs::path& bundle);
// Writes Contents/_CodeSignature/manifest.json and manifest.sig for the bundle as it is on disk.
void signBundle(const fs::path& bundle, const SigningKey& key);
// Packs the bundle as the top-level "Quarn.app/" of a gzip tar.
void packBundle(const fs::path& bundle, const fs::path& package);

// An installed bundle (version 1.0) in its own folder and an update (2.0), both signed with one key.
struct UpdateFixture {
  UpdateFixture();

  TempFolder root;
  SigningKey key;
  const fs::path apps = root / "apps";
  const fs::path installed = apps / "Quarn.app";
  const fs::path update = root / "update" / "Quarn.app";
  const fs::path launchLog = root / "launches.log";

  // The programs started so far, as the paths they were started by.
  std::vector<std::string> launches() const;
  // The staging folders beside the installed bundle.
  std::vector<std::string> stagingFolders() const { return namesStartingWith(apps, ".Quarn.update-"); }
};

// Whether the file system of the folder swaps two directories with RENAME_EXCHANGE.
bool exchangeSupported(const fs::path& folder);

// Orphans of this process's children (the relaunched app outlives the helper) become its own, so
// that a test can wait for every program started on its behalf.
void adoptOrphans();
// Waits for every child and adopted orphan to end; returns how many there were.
int reapChildren();
// The identifier of a child that has already exited and been reaped.
pid_t exitedProcessID();

// The helper program run with the arguments and TMPDIR set to `temporaryFolder`; as the user
// "nobody" when `unprivileged`. Its output is what it wrote to standard error.
struct HelperRun {
  int status = -1;
  std::string output;
};
HelperRun runHelper(const std::vector<std::string>& arguments, const fs::path& temporaryFolder,
                    bool unprivileged = false);

}  // namespace quarn::updater::test
