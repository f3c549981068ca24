/*
 * Builds bundles on disk, signs and packs them, and starts the helper program against them. A
 * test's data runs from writeBundle through signBundle, which records the tree as it stands at
 * that moment, to packBundle, so a change made after signing is covered only by signing again.
 * Each launched script appends a line to the shared launch log, which UpdateFixture::launches
 * reads back. To wait for programs that outlive the helper, adoptOrphans has to come before the
 * launch and reapChildren after it. Setup steps that go through require throw std::runtime_error
 * on failure.
 */
#include "UpdateFixtures.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "BundleManifest.h"
#include "FileTree.h"
#include "TestProgramPaths.h"
#include "UpdateReplacement.h"

extern char** environ;

namespace quarn::updater::test {

namespace {

// The mask drops the file type bits and leaves at most four octal digits, so the text fits the
// buffer: 0100755 becomes "0755".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

void require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

}  // namespace

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the X characters in place, so the pattern
  // must be a writable string; the folder it makes has mode 0700, closed to other users such as
  // "nobody" until a test opens it.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quarn-updater-test-XXXXXX";
  require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() { (void)removeTree(path_); }

void writeFile(const fs::path& path, std::string_view contents, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), std::streamsize(contents.size()));
    require(bool(out), "could not write " + path.string());
  }
  // Truncating an existing file keeps its old mode, so the mode is set here for new and old files
  // alike.
  require(::chmod(path.c_str(), mode) == 0, "chmod failed on " + path.string());
}

// A file that cannot be opened reads as an empty string instead of throwing; launches relies on
// this before the first launch has created the log.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void makeFolder(const fs::path& path, mode_t mode) {
  // Missing parents are created too, but with modes subject to the umask; only the last folder
  // gets the requested mode.
  fs::create_directories(path);
  require(::chmod(path.c_str(), mode) == 0, "chmod failed on " + path.string());
}

// The order of the names is whatever the file system yields, so sort them before comparing
// several. A missing folder throws.
std::vector<std::string> namesStartingWith(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

// lstat does not follow a symbolic link, so a link yields its own inode and not its target's.
uint64_t inodeOf(const fs::path& path) {
  struct stat seen;
  require(::lstat(path.c_str(), &seen) == 0, "lstat failed on " + path.string());
  return seen.st_ino;
}

// Owns the OpenSSL key. EVP_PKEY_free accepts null, so cleanup also works when key generation
// fails and the constructor throws.
struct SigningKey::Key {
  EVP_PKEY* pair = nullptr;
  ~Key() { EVP_PKEY_free(pair); }
};

SigningKey::SigningKey() : key_(std::make_unique<Key>()) {
  key_->pair = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  require(key_->pair != nullptr, "Ed25519 key generation failed");
}

// Defined here because destroying the unique_ptr needs the complete Key type.
SigningKey::~SigningKey() = default;

std::string SigningKey::publicKeyHex() const {
  unsigned char raw[BundleManifest::publicKeySize];
  size_t size = sizeof raw;
  require(EVP_PKEY_get_raw_public_key(key_->pair, raw, &size) == 1, "no raw public key");
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    // The high half of the byte goes first: 0xAF gives "af".
    text.push_back(digits[raw[i] >> 4]);
    text.push_back(digits[raw[i] & 0x0F]);
  }
  return text;
}

std::string SigningKey::sign(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string signature(BundleManifest::signatureSize, '\0');
  size_t size = signature.size();
  // Ed25519 does its own hashing, so no digest is named and the message is signed in a single
  // call.
  bool signedOK = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->pair) == 1 &&
                  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // Freed before the check, so a throw does not leak the context.
  EVP_MD_CTX_free(context);
  require(signedOK && size == signature.size(), "Ed25519 signing failed");
  return signature;
}

// Hashes the raw key bytes, not their hex text: each pair of digits is turned back into one byte
// first, "1f" into 31.
std::string SigningKey::team() const {
  std::string hex = publicKeyHex();
  std::string raw;
  for (size_t i = 0; i < hex.size(); i += 2) raw.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return BundleManifest::sha256Hex(raw);
}

void writeBundle(const fs::path& bundle, const std::string& version, const fs::path& launchLog) {
  // Parents come first, each through makeFolder, so that every level gets mode 0755 and none is
  // left to the umask.
  makeFolder(bundle);
  makeFolder(bundle / "Contents");
  makeFolder(bundle / "Contents/MacOS");
  makeFolder(bundle / "Contents/Resources");
  nlohmann::ordered_json info = {{"CFBundleIdentifier", UpdateReplacement::bundleIdentifier},
                                 {"CFBundlePackageType", "APPL"},
                                 {"CFBundleExecutable", "Quarn"},
                                 {"CFBundleShortVersionString", version}};
  writeFile(bundle / "Contents/Info.json", info.dump());
  // The shell sets $0 to the path the script was started by, which is what lands in the log.
  // Appending keeps earlier launches, and the quotes let the log path contain spaces.
  writeFile(bundle / "Contents/MacOS/Quarn", "#!/bin/sh\nprintf '%s\\n' \"$0\" >> '" + launchLog.string() + "'\n",
            0755);
  writeFile(bundle / "Contents/Resources/notes.txt", "Quarn " + version + "\n");
}

std::string bundleVersion(const fs::path& bundle) {
  return nlohmann::json::parse(readFile(bundle / "Contents/Info.json"))
      .at("CFBundleShortVersionString")
      .get<std::string>();
}

void signBundle(const fs::path& bundle, const SigningKey& key) {
  const fs::path signatureFolder = bundle / "Contents/_CodeSignature";
  if (!fs::exists(signatureFolder)) makeFolder(signatureFolder);
  // Files from an earlier signing go before the scan, so that signing again does not list them as
  // bundle content.
  fs::remove(bundle / BundleManifest::manifestPath);
  fs::remove(bundle / BundleManifest::signaturePath);
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const BundleManifest::Entry& entry : BundleManifest::scan(bundle)) {
    nlohmann::ordered_json item = {{"path", entry.path}};
    switch (entry.type) {
      case BundleManifest::EntryType::file:
        item["type"] = "file";
        item["mode"] = octal(entry.mode);
        item["size"] = entry.size;
        item["sha256"] = BundleManifest::fileSHA256(bundle / entry.path);
        break;
      case BundleManifest::EntryType::dir:
        item["type"] = "dir";
        item["mode"] = octal(entry.mode);
        break;
      case BundleManifest::EntryType::link:
        item["type"] = "link";
        item["target"] = entry.target;
        break;
      // This continues the for loop, skipping the push_back below, so such an entry is left out of
      // the manifest.
      case BundleManifest::EntryType::other: continue;
    }
    entries.push_back(std::move(item));
  }
  nlohmann::ordered_json manifest = {{"format", 1}, {"publicKey", key.publicKeyHex()}, {"entries", entries}};
  // The same string is written and signed. The signature covers these exact bytes, so serializing
  // or formatting the file anew would invalidate it.
  std::string bytes = manifest.dump();
  writeFile(bundle / BundleManifest::manifestPath, bytes);
  writeFile(bundle / BundleManifest::signaturePath, key.sign(bytes));
}

void packBundle(const fs::path& bundle, const fs::path& package) {
  require(bundle.filename() == "Quarn.app", "a package holds a bundle named Quarn.app");
  // With -C tar starts in the parent folder, so the archived names begin with "Quarn.app/" and not
  // with the temporary path.
  UpdateReplacement::ProcessResult result = UpdateReplacement::runProcess(
      "/bin/tar", {"-c", "-z", "-f", package.string(), "-C", bundle.parent_path().string(), "Quarn.app"});
  require(result.status == 0, "tar failed: " + result.output);
}

// The paths are ready here because members initialize in declaration order, root first. The update
// is left as a signed folder; packing it is up to the test.
UpdateFixture::UpdateFixture() {
  makeFolder(apps);
  makeFolder(update.parent_path());
  writeBundle(installed, "1.0", launchLog);
  signBundle(installed, key);
  writeBundle(update, "2.0", launchLog);
  signBundle(update, key);
}

std::vector<std::string> UpdateFixture::launches() const {
  std::vector<std::string> lines;
  std::istringstream log(readFile(launchLog));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

// The probe runs inside the folder itself, since support depends on its file system. Both names
// exist whether or not the swap worked, so the cleanup is the same; any failure of the call counts
// as unsupported.
bool exchangeSupported(const fs::path& folder) {
  const fs::path a = folder / ".exchange-a";
  const fs::path b = folder / ".exchange-b";
  makeFolder(a);
  makeFolder(b);
  bool swapped = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
  fs::remove(a);
  fs::remove(b);
  return swapped;
}

void adoptOrphans() { require(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0, "prctl failed"); }

// Blocks while any child is still running, and also counts orphans adopted during the wait. The
// loop ends when waitpid fails for a reason other than an interrupting signal, normally because no
// children remain.
int reapChildren() {
  int count = 0;
  for (;;) {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, 0);
    if (pid > 0) {
      ++count;
      continue;
    }
    if (errno == EINTR) continue;
    return count;
  }
}

pid_t exitedProcessID() {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be flushed twice.
  if (pid == 0) ::_exit(0);
  require(pid > 0, "fork failed");
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

HelperRun runHelper(const std::vector<std::string>& arguments, const fs::path& temporaryFolder, bool unprivileged) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    // The inherited TMPDIR is dropped so that the list holds just one. The comparison includes the
    // equals sign, so a name such as TMPDIR_OLD is kept.
    if (std::strncmp(*entry, "TMPDIR=", 7) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("TMPDIR=" + temporaryFolder.string());
  std::string executable = QUARN_UPDATER_BINARY;
  std::vector<std::string> commandLine = arguments;
  if (unprivileged) {
    // setpriv switches user and group, drops the supplementary groups and then runs the helper,
    // whose path is copied into the list before executable is overwritten. The test process needs
    // the privilege to change ids, as root has.
    commandLine.insert(commandLine.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", executable});
    executable = "/usr/bin/setpriv";
  }
  UpdateReplacement::ProcessResult result = UpdateReplacement::runProcess(executable, commandLine, environment);
  return {result.status, result.output};
}

}  // namespace quarn::updater::test
