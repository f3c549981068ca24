/*
 * Checks a bundle on disk against a signed JSON manifest stored inside it. The key is first read
 * from a fixed place at the start of the manifest, the signature is verified over the raw bytes,
 * and only then is the JSON parsed into a sorted list of entries. The folder is scanned into a
 * second list with the same ordering, and the two are walked side by side to find missing, extra
 * or changed entries. Finally each link is resolved on paper to make sure it stays inside the
 * bundle. Problems are returned as text, and an empty result means that the bundle matches.
 */
#include "BundleManifest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "FileTree.h"

namespace quarn::BundleManifest {

namespace fs = std::filesystem;
using updater::FileDescriptor;
using updater::systemError;

namespace {

// Files are hashed in pieces of 1 << 20 = 1048576 bytes, so memory use does not grow with the
// file.
constexpr size_t hashChunk = 1 << 20;
// Link chains deeper than this count as leaving the bundle, as the kernel would give up on them.
constexpr int linkHopLimit = 40;

// Lets unique_ptr release the OpenSSL object on early returns and exceptions too.
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// Writes the high half of each byte first, so 0xAF becomes "af". The digits are lower case, which
// the string comparisons of digests rely on.
std::string hex(const unsigned char* bytes, size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

// Takes both cases and returns -1 for any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Upper case is refused because digests are compared as plain strings with the output of hex(),
// which is lower case.
bool isLowercaseHex(const std::string& text, size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The raw bytes of a key written as 64 hex digits.
std::optional<std::string> decodeKey(std::string_view text) {
  // The exact length, checked first, also keeps text[i + 1] below within range.
  if (text.size() != publicKeySize * 2) return std::nullopt;
  std::string raw;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = hexDigit(text[i]);
    int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example "1f" gives 1 * 16 + 15 = 31.
    raw.push_back(char(high * 16 + low));
  }
  return raw;
}

// Ed25519 does its own hashing, so no digest is named and the whole message is passed in one call.
// A key that cannot be loaded counts as a mismatch.
bool signatureMatches(const std::string& key, std::string_view message, std::string_view signature) {
  std::unique_ptr<EVP_PKEY, KeyFree> publicKey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size()));
  DigestContext context(EVP_MD_CTX_new());
  if (!publicKey || !context) return false;
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
  // OpenSSL may return negative values for errors, so only exactly 1 means a match.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

EntryType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::file;
  if (S_ISDIR(mode)) return EntryType::dir;
  if (S_ISLNK(mode)) return EntryType::link;
  return EntryType::other;
}

// Appends each entry before its children and descends through open folder descriptors, so a parent
// folder renamed during the walk does not redirect it. Links are recorded but not followed. The
// order is that of the walk, not the path order the comparison needs; scan sorts afterwards.
void walk(int folder, const std::string& prefix, const fs::path& bundle, size_t limit, std::vector<Entry>& out) {
  for (const std::string& name : updater::listFolder(folder, bundle / prefix)) {
    // Stops once there is one entry more than the limit: with a limit of 5, the sixth is still
    // added and tells the caller that there were too many.
    if (out.size() > limit) return;
    Entry entry;
    entry.path = prefix.empty() ? name : prefix + "/" + name;
    struct stat seen;
    if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      throw systemError("Could not examine", bundle / entry.path, errno);
    }
    entry.type = typeOf(seen.st_mode);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
    entry.mode = seen.st_mode & 07777;
    entry.device = seen.st_dev;
    entry.inode = seen.st_ino;
    if (entry.type == EntryType::file) entry.size = uint64_t(seen.st_size);
    if (entry.type == EntryType::link) {
      std::string target(size_t(seen.st_size) + 1, '\0');
      // readlinkat writes no terminating zero, so its return value gives the length.
      ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
      if (n < 0) throw systemError("Could not examine", bundle / entry.path, errno);
      // A target longer than lstat said (the link was replaced meanwhile) keeps its extra byte and
      // so never matches the manifest.
      target.resize(size_t(n));
      entry.target = std::move(target);
    }
    out.push_back(entry);
    if (entry.type == EntryType::dir) {
      // If the folder was replaced by a link since fstatat looked at it, this open fails instead
      // of following the link.
      FileDescriptor child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child) throw systemError("Could not examine", bundle / entry.path, errno);
      walk(child.get(), entry.path, bundle, limit, out);
    }
  }
}

// Empty parts are kept: "a//b" gives "a", "", "b", and "a/" gives "a", "". isValidPath relies on
// this to refuse doubled, leading and trailing slashes.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool isValidPath(const std::string& path) {
  // A zero byte would end the path early in system calls, which would then see another name than
  // the comparison does.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  for (const std::string& part : components(path)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// Takes exactly four octal digits as a string. "0755" runs through 0, 7, 61 and ends at 493, which
// is octal 755.
std::optional<mode_t> parseMode(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() != 4) return std::nullopt;
  mode_t mode = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    mode = mode * 8 + mode_t(c - '0');
  }
  return mode;
}

// The pointer leads into the given object, so it must not outlive it. Null means that the member
// is absent.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// Reads the manifest's entries; a problem comes back in words.
std::optional<std::string> readEntries(const nlohmann::json& manifest, std::vector<Entry>& out) {
  const nlohmann::json* entries = member(manifest, "entries");
  if (!entries || !entries->is_array()) return "no list of entries";
  for (const nlohmann::json& item : *entries) {
    if (!item.is_object()) return "an entry is not an object";
    const nlohmann::json* path = member(item, "path");
    if (!path || !path->is_string() || !isValidPath(path->get_ref<const std::string&>())) {
      return "an entry has no valid path";
    }
    Entry entry;
    entry.path = path->get<std::string>();
    // The strict comparison refuses duplicates as well as wrong order. compareTree walks both
    // lists in step and needs each path once, in ascending order.
    if (!out.empty() && !(out.back().path < entry.path)) return "entries are not sorted by path at " + entry.path;
    // compareTree passes over these two files on disk without pairing them, so a listed one could
    // never be matched.
    if (entry.path == manifestPath || entry.path == signaturePath) return "lists its own signature files";
    const nlohmann::json* type = member(item, "type");
    // A missing type, or one that is not a string, becomes empty and ends in the malformed branch.
    std::string typeName = type && type->is_string() ? type->get<std::string>() : "";
    const std::string malformed = "malformed entry " + entry.path;
    if (typeName == "file" || typeName == "dir") {
      // A missing mode is passed on as JSON null, which parseMode refuses.
      std::optional<mode_t> mode = parseMode(item.value("mode", nlohmann::json()));
      if (!mode) return malformed;
      entry.mode = *mode;
      entry.type = typeName == "file" ? EntryType::file : EntryType::dir;
    } else if (typeName == "link") {
      const nlohmann::json* target = member(item, "target");
      if (!target || !target->is_string() || target->get_ref<const std::string&>().empty()) return malformed;
      entry.type = EntryType::link;
      entry.target = target->get<std::string>();
    } else {
      return malformed;
    }
    if (entry.type == EntryType::file) {
      const nlohmann::json* size = member(item, "size");
      const nlohmann::json* sha256 = member(item, "sha256");
      // Negative and fractional sizes are refused here, before the conversion to uint64_t could
      // change them.
      if (!size || !size->is_number_unsigned() || !sha256 || !sha256->is_string()) return malformed;
      entry.size = size->get<uint64_t>();
      entry.sha256 = sha256->get<std::string>();
      if (!isLowercaseHex(entry.sha256, 64)) return malformed;
    }
    out.push_back(std::move(entry));
  }
  return std::nullopt;
}

// Expects permission bits only. The text is the end of a sentence that the caller begins with a
// path or "the bundle folder".
std::optional<std::string> modeProblem(mode_t mode) {
  if (mode & (S_ISUID | S_ISGID | S_ISVTX)) return "has a setuid, setgid or sticky bit";
  if (mode & (S_IWGRP | S_IWOTH)) return "is writable by group or others";
  return std::nullopt;
}

// What is wrong with an entry whatever the manifest says of it.
std::optional<std::string> entryProblem(const Entry& entry) {
  if (entry.type == EntryType::other) return entry.path + ": not a file, folder or link";
  if (entry.type == EntryType::link) return std::nullopt;  // a link's own mode means nothing
  if (auto problem = modeProblem(entry.mode)) return entry.path + ": " + *problem;
  return std::nullopt;
}

// Both entries must have the same path. The cheap comparisons come first, so a file is read and
// hashed only when its type, size and execute bit agree.
std::optional<std::string> compareEntry(const fs::path& bundle, const Entry& expected, const Entry& found) {
  if (expected.type != found.type) return found.path + ": type differs";
  const std::string& path = found.path;
  switch (found.type) {
    case EntryType::file: {
      if (expected.size != found.size) return path + ": size differs";
      // Of the mode, only this bit is compared: a signed "0755" accepts 0700 on disk but not 0644.
      // Bits that must not be set at all are caught by entryProblem beforehand.
      if ((expected.mode & S_IXUSR) != (found.mode & S_IXUSR)) return path + ": owner-execute bit differs";
      std::string digest;
      try {
        digest = fileSHA256(bundle / path);
      } catch (const std::exception& error) {
        return std::string(error.what());
      }
      if (digest != expected.sha256) return path + ": contents differ";
      return std::nullopt;
    }
    case EntryType::dir:
      if ((expected.mode & S_IXUSR) != (found.mode & S_IXUSR)) return path + ": owner-execute bit differs";
      return std::nullopt;
    case EntryType::link:
      if (expected.target != found.target) return path + ": link target differs";
      return std::nullopt;
    case EntryType::other: break;
  }
  return path + ": not a file, folder or link";
}

// Resolves the link the way the kernel would, through the bundle's own links, and tells whether
// it ever climbs above the bundle or names an absolute path.
bool leavesBundle(const std::map<std::string, const Entry*>& links, const Entry& link) {
  // A relative target starts from the folder that holds the link. For the link "a/b" that is "a":
  // the target "../c" ends at "c" inside the bundle, while "../../c" climbs past the top and is
  // refused.
  std::vector<std::string> at = components(link.path);
  at.pop_back();
  std::deque<std::string> pending;
  // Puts the parts at the front, so a link met on the way is resolved before what is left of the
  // path.
  auto prepend = [&](const std::string& target) {
    std::vector<std::string> parts = components(target);
    pending.insert(pending.begin(), parts.begin(), parts.end());
  };
  if (link.target.empty() || link.target.front() == '/') return true;
  prepend(link.target);
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // An empty list stands for the bundle folder itself, so one more step up leaves it.
      if (at.empty()) return true;
      at.pop_back();
      continue;
    }
    at.push_back(part);
    std::string joined;
    for (const std::string& piece : at) joined += (joined.empty() ? "" : "/") + piece;
    auto inner = links.find(joined);
    // A part that is not a link stays in place whether it exists or not, so a dangling target
    // inside the bundle is accepted.
    if (inner == links.end()) continue;
    // Links that point at each other would keep the loop going forever; the 41st hop ends it.
    if (++hops > linkHopLimit) return true;
    const std::string& target = inner->second->target;
    if (target.empty() || target.front() == '/') return true;
    // The link's own name gives way to its target, which is relative to the folder that holds the
    // link.
    at.pop_back();
    prepend(target);
  }
  return false;
}

std::optional<std::string> compareTree(const fs::path& bundle, const std::vector<Entry>& expected,
                                       const std::vector<Entry>& found) {
  // Both lists are sorted by the same string comparison, so one pass with two positions is enough.
  // i moves through the signed entries and j through those on disk.
  size_t i = 0;
  size_t j = 0;
  while (i < expected.size() || j < found.size()) {
    const Entry* signedEntry = i < expected.size() ? &expected[i] : nullptr;
    const Entry* entry = j < found.size() ? &found[j] : nullptr;
    if (entry && (entry->path == manifestPath || entry->path == signaturePath)) {
      // Read as regular files already; only their modes are left to check.
      if (auto problem = entryProblem(*entry)) return problem;
      ++j;
      continue;
    }
    // The smaller path has no partner in the other list. With a, b, c signed and a, c on disk, b
    // meets c and is reported missing. If no entry is left on disk, the loop condition guarantees
    // a signed one.
    if (!entry || (signedEntry && signedEntry->path < entry->path)) return signedEntry->path + ": missing";
    if (!signedEntry || entry->path < signedEntry->path) return entry->path + ": not listed in the signature";
    // Modes and types that are refused outright are reported before any comparison with the signed
    // entry.
    if (auto problem = entryProblem(*entry)) return problem;
    if (auto problem = compareEntry(bundle, *signedEntry, *entry)) return problem;
    ++i;
    ++j;
  }
  // Needs the full set of links, as resolving one may lead through others. The map points into
  // found, which must not change while it is in use.
  std::map<std::string, const Entry*> links;
  for (const Entry& entry : found) {
    if (entry.type == EntryType::link) links.emplace(entry.path, &entry);
  }
  for (const auto& [path, link] : links) {
    if (leavesBundle(links, *link)) return path + ": link leaves the bundle";
  }
  return std::nullopt;
}

}  // namespace

// Returns at most limit + 1 entries; getting more than limit means that the walk stopped early.
std::vector<Entry> scan(const fs::path& bundle, size_t limit) {
  FileDescriptor root(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) throw systemError("Could not examine", bundle, errno);
  std::vector<Entry> entries;
  walk(root.get(), "", bundle, limit, entries);
  // The walk puts a folder's children right after it, but by string order "a.txt" comes between
  // "a" and "a/b", since '.' sorts before '/'. The manifest uses string order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  return hex(digest, size);
}

std::string fileSHA256(const fs::path& file) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe, so that the
  // type check below can refuse it.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw systemError("Could not read", file, errno);
  struct stat seen;
  // Examines the opened descriptor and not the path, so the file checked is the file hashed.
  if (::fstat(fd.get(), &seen) != 0) throw systemError("Could not read", file, errno);
  if (!S_ISREG(seen.st_mode)) throw std::runtime_error("Could not read " + file.string() + ": not a regular file");
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  std::vector<char> buffer(hashChunk);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal is simply repeated. Short reads are fine too, since each pass
    // hashes exactly the n bytes it got.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw systemError("Could not read", file, errno);
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), size_t(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  return hex(digest, size);
}

// Returns the raw key bytes from parsed JSON. A manifest that is no object, a missing key and a
// malformed one all give the same empty result.
std::optional<std::string> publicKey(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  const nlohmann::json* key = member(manifest, "publicKey");
  if (!key || !key->is_string()) return std::nullopt;
  return decodeKey(key->get_ref<const std::string&>());
}

// Finds the key by position, without a JSON parser: the fixed opening, then 64 hex digits, then a
// closing quote and a comma. A manifest with other spacing or member order is refused, even if it
// is valid JSON.
std::optional<std::string> openingKey(std::string_view manifest) {
  if (!manifest.starts_with(manifestOpening)) return std::nullopt;
  std::string_view rest = manifest.substr(manifestOpening.size());
  const size_t digits = publicKeySize * 2;
  // Needs at least 64 + 2 = 66 characters after the opening, which also keeps both substr calls in
  // range.
  if (rest.size() < digits + 2 || rest.substr(digits, 2) != "\",") return std::nullopt;
  return decodeKey(rest.substr(0, digits));
}

// Returns nothing when the bundle matches, otherwise the first problem found. signer is the
// SHA-256 of the raw key bytes in lower-case hex; without it, whichever key the manifest names is
// used. The order matters: each step relies on the ones before it having passed.
std::optional<Refusal> verify(const fs::path& bundle, const std::optional<std::string>& signer) {
  const std::string manifestName(manifestPath);
  const std::string signatureName(signaturePath);
  auto refuse = [](std::string problem) { return std::optional<Refusal>(Refusal{std::move(problem)}); };
  struct stat seen;
  // Only a missing manifest means unsigned. Other errors fall through to the read below, which
  // reports them.
  if (::lstat((bundle / manifestPath).c_str(), &seen) != 0 && errno == ENOENT)
    return refuse("the bundle is not signed");

  updater::CappedFile manifest;
  updater::CappedFile signature;
  try {
    // Both files are read with a size cap, so a huge file in their place is not loaded whole.
    manifest = updater::readCappedFile(bundle / manifestPath, manifestLimit);
    signature = updater::readCappedFile(bundle / signaturePath, signatureSize);
  } catch (const std::exception& error) {
    return refuse(error.what());
  }
  if (manifest.state != updater::CappedFile::State::read)
    return refuse(manifestName + ": not a regular file, empty or too large");
  if (signature.state != updater::CappedFile::State::read || signature.bytes.size() != signatureSize) {
    return refuse(signatureName + ": not a 64-byte signature");
  }

  // Up to 16 MiB of somebody else's JSON is never parsed: first the key, then the signature.
  std::optional<std::string> key = openingKey(manifest.bytes);
  if (!key) return refuse(manifestName + ": does not open with its format and public key");
  // The only refusal that sets the second member, so callers can tell a different signer from a
  // damaged bundle.
  if (signer && sha256Hex(*key) != *signer) return Refusal{manifestName + ": signed by another key", true};
  // The signature covers the manifest's bytes exactly as stored, so even a change of white space
  // breaks it.
  if (!signatureMatches(*key, manifest.bytes, signature.bytes)) {
    return refuse(signatureName + ": does not match the manifest");
  }

  // With exceptions turned off, a syntax error comes back as a discarded value.
  nlohmann::json parsed = nlohmann::json::parse(manifest.bytes, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return refuse(manifestName + ": malformed");
  const nlohmann::json* format = member(parsed, "format");
  // The number must be written as an integer; 1.0 is refused.
  if (!format || !format->is_number_integer() || format->get<int64_t>() != 1) {
    return refuse(manifestName + ": unknown format");
  }
  // A second "publicKey" further on would otherwise name another signer than the one checked.
  if (publicKey(parsed) != key) return refuse(manifestName + ": names more than one public key");

  // Only a manifest whose signature verified is read any further.
  std::vector<Entry> expected;
  if (auto problem = readEntries(parsed, expected)) return refuse(manifestName + ": " + *problem);
  // The scan lists only what is inside the bundle, so the mode of the folder itself is checked
  // separately.
  if (::lstat(bundle.c_str(), &seen) != 0) return refuse(systemError("Could not examine", bundle, errno).what());
  if (auto problem = modeProblem(seen.st_mode & 07777)) return refuse("the bundle folder " + *problem);
  std::vector<Entry> found;
  try {
    // Beyond the signed entries and the two signature files, one more proves an extra entry.
    found = scan(bundle, expected.size() + 2);
  } catch (const std::exception& error) {
    return refuse(error.what());
  }
  // With 10 signed entries the limit is 12. A 13th entry cannot be accounted for by those 10 and
  // the two signature files, as paths on disk are distinct.
  if (found.size() > expected.size() + 2) {
    // The walk stopped early, so entries it never reached would look missing: name an extra one.
    std::set<std::string_view> listed;
    // The views point into the paths in expected, which stays unchanged while the set is in use.
    for (const Entry& entry : expected) listed.insert(entry.path);
    for (const Entry& entry : found) {
      if (!listed.count(entry.path) && entry.path != manifestPath && entry.path != signaturePath) {
        return refuse(entry.path + ": not listed in the signature");
      }
    }
  }
  // From here the scan is known to be complete, so a path reported as missing was really not
  // found.
  if (auto problem = compareTree(bundle, expected, found)) return refuse(*problem);
  return std::nullopt;
}

}  // namespace quarn::BundleManifest
