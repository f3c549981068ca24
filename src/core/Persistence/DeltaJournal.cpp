#include "Persistence/DeltaJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <nlohmann/json.hpp>

#include "Encoding/Base64.h"
#include "Persistence/AtomicSaver.h"
#include "platform/FileName.h"
#include "platform/SystemError.h"

namespace quarn {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr char kOneOfMessage[] = "SaveSegment must be exactly one of original/added";
constexpr char kRangeMessage[] = "Original range must be nonnegative and representable";

const json& required(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) throw JournalDecodingError(std::string("Missing key \"") + key + "\"", key);
  return *found;
}

[[noreturn]] void wrongType(const char* key, const char* what) {
  throw JournalDecodingError(std::string("Key \"") + key + "\" must be " + what, key);
}

// A JSON integer that fits a signed 64-bit integer; empty for a larger one. Fractions and other
// types are type errors.
std::optional<int64_t> integer(const json& value, const char* key) {
  if (!value.is_number_integer()) wrongType(key, "an integer");
  if (value.is_number_unsigned()) {
    const uint64_t unsignedValue = value.get<uint64_t>();
    if (unsignedValue > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(unsignedValue);
  }
  return value.get<int64_t>();
}

FileIdentity decodeIdentity(const json& value) {
  if (!value.is_object()) wrongType("identity", "an object");
  if (!required(value, "size").is_number_integer()) wrongType("size", "an integer");
  const json& inode = required(value, "inode");
  if (!inode.is_number_unsigned()) wrongType("inode", "a nonnegative integer");
  if (!required(value, "mtimeSeconds").is_number()) wrongType("mtimeSeconds", "a number");
  if (!integer(value.at("size"), "size")) wrongType("size", "a signed 64-bit integer");
  return value.get<FileIdentity>();
}

}  // namespace

ordered_json SaveSegmentRecord::encoded() const {
  ordered_json record = ordered_json::object();
  if (segment.kind == SaveSegment::Kind::original) {
    ordered_json range = ordered_json::object();
    range["start"] = segment.range.lower;
    range["length"] = segment.range.upper - segment.range.lower;
    record["original"] = std::move(range);
  } else {
    record["added"] = Base64::encode(segment.bytes);
  }
  return record;
}

SaveSegmentRecord SaveSegmentRecord::decode(const json& value) {
  if (!value.is_object()) throw JournalDecodingError("Plan entries must be JSON objects", "plan");
  const bool hasOriginal = value.contains("original");
  const bool hasAdded = value.contains("added");
  if (hasOriginal == hasAdded) throw JournalDecodingError(kOneOfMessage, "plan");

  if (hasOriginal) {
    const json& range = value.at("original");
    if (!range.is_object()) wrongType("original", "an object");
    const std::optional<int64_t> start = integer(required(range, "start"), "start");
    const std::optional<int64_t> length = integer(required(range, "length"), "length");
    if (!start || !length || *start < 0 || *length < 0 || *length > std::numeric_limits<int64_t>::max() - *start) {
      throw JournalDecodingError(kRangeMessage, "original");
    }
    return {SaveSegment::original({*start, *start + *length})};
  }
  const json& added = value.at("added");
  if (!added.is_string()) wrongType("added", "a string");
  std::optional<Bytes> bytes = Base64::decode(added.get_ref<const std::string&>());
  if (!bytes) throw JournalDecodingError("Added bytes must be valid base64", "added");
  return {SaveSegment::added(std::move(*bytes))};
}

std::vector<SaveSegmentRecord> SaveSegmentRecord::records(const std::vector<SaveSegment>& plan) {
  std::vector<SaveSegmentRecord> records;
  records.reserve(plan.size());
  for (const SaveSegment& segment : plan) records.push_back({segment});
  return records;
}

std::vector<SaveSegment> SaveSegmentRecord::segments(const std::vector<SaveSegmentRecord>& records) {
  std::vector<SaveSegment> plan;
  plan.reserve(records.size());
  for (const SaveSegmentRecord& record : records) plan.push_back(record.segment);
  return plan;
}

std::string DeltaJournal::encoded() const {
  ordered_json object = ordered_json::object();
  object["originalPath"] = originalPath;
  object["originalSize"] = originalSize;
  if (identity) object["identity"] = *identity;
  ordered_json records = ordered_json::array();
  for (const SaveSegmentRecord& record : SaveSegmentRecord::records(plan)) records.push_back(record.encoded());
  object["plan"] = std::move(records);
  // A path that is not valid UTF-8 is recorded with replacement characters; it is informational,
  // the baseline check uses the document's own path.
  return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

DeltaJournal DeltaJournal::decode(std::string_view text) {
  const json object = json::parse(text, nullptr, false);
  if (object.is_discarded()) throw JournalDecodingError("Journal is not valid JSON");
  if (!object.is_object()) throw JournalDecodingError("Journal must be a JSON object");

  DeltaJournal journal;
  const json& path = required(object, "originalPath");
  if (!path.is_string()) wrongType("originalPath", "a string");
  journal.originalPath = path.get<std::string>();

  const std::optional<int64_t> size = integer(required(object, "originalSize"), "originalSize");
  if (!size) wrongType("originalSize", "a signed 64-bit integer");
  if (*size < 0) throw JournalDecodingError("Original size must be nonnegative", "originalSize");
  journal.originalSize = *size;

  auto identity = object.find("identity");
  if (identity != object.end() && !identity->is_null()) journal.identity = decodeIdentity(*identity);

  const json& records = required(object, "plan");
  if (!records.is_array()) wrongType("plan", "an array");
  journal.plan.reserve(records.size());
  for (const json& record : records) journal.plan.push_back(SaveSegmentRecord::decode(record).segment);

  for (const SaveSegment& segment : journal.plan) {
    if (segment.kind == SaveSegment::Kind::original && segment.range.upper > journal.originalSize) {
      throw JournalDecodingError("Original range exceeds the recorded file size", "plan");
    }
  }
  return journal;
}

namespace DeltaJournalStore {

std::filesystem::path journalURL(const std::filesystem::path& documentURL) {
  constexpr std::string_view suffix = ".quarn-journal";
  const std::string name = documentURL.filename().string();
  const size_t limit = FileName::maxBytes(documentURL.parent_path());
  if (name.size() + suffix.size() <= limit) {
    std::filesystem::path url = documentURL;
    url += suffix;
    return url;
  }
  // Too long for the folder: a shortened name, kept apart from other long names with the same
  // beginning by a digest of the whole one, and the same every time for the same document.
  const std::string digest = "-" + FileName::digest(name);
  return documentURL.parent_path() /
         (FileName::shortened(name, limit - suffix.size() - digest.size()) + digest + std::string(suffix));
}

void write(const DeltaJournal& journal, const std::filesystem::path& to) {
  const std::string text = journal.encoded();
  // Private: the journal holds document text, whatever the folder's default permissions.
  AtomicSaver::write(to, AtomicSaver::MetadataPolicy::private_, nullptr, [&](FileHandle& handle) {
    handle.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  });
}

bool remove(const std::filesystem::path& at) noexcept { return ::unlink(at.c_str()) == 0; }

bool matchesBaseline(const DeltaJournal& journal, const std::filesystem::path& documentURL) {
  const std::optional<FileIdentity> current = FileIdentityReader::identity(documentURL);
  if (!current) return false;
  if (journal.identity) return *current == *journal.identity;
  return current->size == journal.originalSize;
}

DeltaJournal read(const std::filesystem::path& journalURL, uint64_t sizeLimit) {
  const std::string name = journalURL.filename().string();
  // O_NOFOLLOW: a link planted under the journal's name must not make us read another file;
  // O_NONBLOCK: nor may a FIFO hang the window that opens the document.
  const int fd = ::open(journalURL.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) throw QuarnError(name + " is a symbolic link");
    throw QuarnError("cannot read " + name + " (" + systemErrorText(errno) + ")");
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return read(fd, name, sizeLimit);
}

DeltaJournal read(int fd, const std::string& name, uint64_t sizeLimit) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw QuarnError("cannot read " + name + " (" + systemErrorText(errno) + ")");
  if (!S_ISREG(status.st_mode)) throw QuarnError(name + " is not a regular file");
  if (status.st_uid != ::geteuid()) throw QuarnError(name + " belongs to another user");
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw QuarnError(name + " is writable by other users");
  if (uint64_t(status.st_size) > sizeLimit) throw QuarnError(name + " is too large to restore");

  std::string text(size_t(status.st_size), '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      // The file may have grown since fstat; read on, within the limit.
      if (text.size() >= sizeLimit) break;
      text.resize(std::min<uint64_t>(sizeLimit, std::max<uint64_t>(4096, text.size() * 2)));
    }
    ssize_t n = ::pread(fd, text.data() + got, text.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw QuarnError("cannot read " + name + " (" + systemErrorText(errno) + ")");
    if (n == 0) break;
    got += size_t(n);
  }
  text.resize(got);
  return DeltaJournal::decode(text);
}

}  // namespace DeltaJournalStore

}  // namespace quarn
