#include "Persistence/DeltaJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <streambuf>
#include <vector>

#include <nlohmann/json.hpp>

#include "Encoding/Base64.h"
#include "Persistence/AtomicSaver.h"
#include "Persistence/JournalDecoder.h"
#include "Persistence/JournalEncoder.h"
#include "platform/FileName.h"
#include "platform/SystemError.h"

namespace quarn {

using nlohmann::ordered_json;

namespace {

// Digits in groups of three, as the messages show limits ("8,388,608").
std::string grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

std::string sizeText(uint64_t bytes) {
  if (bytes >= (uint64_t(1) << 30) && bytes % (uint64_t(1) << 30) == 0) return grouped(bytes >> 30) + " GiB";
  return grouped(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Which reading of a journal file a pass is, for the progress it tells: the only one, or the check
// and the decoding that follows it, each half of the way.
enum class Pass { only, check, decoding };

// The journal file read in chunks with pread from its start, for the decoder's stream; it tells
// the observer how far it has come and stops when asked to.
class JournalFileBuffer final : public std::streambuf {
 public:
  JournalFileBuffer(int fd, const std::string& name, uint64_t size, uint64_t limit, const JournalProgress* observer,
                    Pass pass = Pass::only, size_t chunk = size_t(1) << 20)
      : fd_(fd), name_(name), size_(size), limit_(limit), observer_(observer), pass_(pass), chunk_(chunk) {}

  // The next chunk of the file, for a pass over it that needs no stream; empty at its end.
  std::string_view nextChunk() {
    setg(eback(), egptr(), egptr());
    if (traits_type::eq_int_type(underflow(), traits_type::eof())) return {};
    return std::string_view(gptr(), size_t(egptr() - gptr()));
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (observer_ && observer_->cancelled && observer_->cancelled()) throw JournalCancelled();
    ssize_t n;
    do {
      n = ::pread(fd_, chunk_.data(), chunk_.size(), off_t(offset_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw QuarnError("cannot read " + name_ + " (" + systemErrorText(errno) + ")");
    if (n == 0) return traits_type::eof();
    offset_ += uint64_t(n);
    // The file may have grown since it was measured; it is read on, within the limit.
    if (offset_ > limit_) throw JournalTooLargeError::bytes(limit_);
    if (observer_ && observer_->progress) {
      const uint64_t done = pass_ == Pass::only ? offset_ : pass_ == Pass::check ? offset_ / 2 : (size_ + offset_) / 2;
      observer_->progress(done, std::max(offset_, size_));
    }
    setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  const std::string& name_;
  uint64_t size_;
  uint64_t limit_;
  const JournalProgress* observer_;
  Pass pass_;
  std::vector<char> chunk_;
  uint64_t offset_ = 0;
};

}  // namespace

JournalMalformedError JournalMalformedError::notJSON() {
  return JournalMalformedError("The recovery journal is not valid JSON.");
}

JournalMalformedError JournalMalformedError::longText(uint64_t limit) {
  return JournalMalformedError("The recovery journal holds a text longer than " + sizeText(limit) +
                               ", longer than any journal holds.");
}

JournalMalformedError JournalMalformedError::longNumber(uint64_t limit) {
  return JournalMalformedError("The recovery journal holds a number longer than " + grouped(limit) +
                               " characters, longer than any journal holds.");
}

JournalMalformedError JournalMalformedError::deepNesting(uint64_t limit) {
  return JournalMalformedError("The recovery journal nests values deeper than " + grouped(limit) +
                               " levels, deeper than any journal does.");
}

JournalMalformedError JournalMalformedError::longHeader(uint64_t limit) {
  return JournalMalformedError("The recovery journal's fields before its plan take more than " + sizeText(limit) +
                               ", more than any journal's do.");
}

JournalTooLargeError JournalTooLargeError::entries(uint64_t limit) {
  return JournalTooLargeError("The recovery journal holds " + DeltaJournalStore::describeEntries(limit) +
                              ", more than can be restored.");
}

JournalTooLargeError JournalTooLargeError::bytes(uint64_t limit) {
  return JournalTooLargeError("The recovery journal is " + DeltaJournalStore::describeBytes(limit) +
                              ", more than can be restored.");
}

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
  std::string text;
  JournalEncoder encoder({originalPath, originalSize, identity}, [&text](std::string_view piece) { text += piece; });
  for (const SaveSegment& segment : plan) {
    if (segment.kind == SaveSegment::Kind::original) {
      encoder.original(segment.range);
    } else {
      encoder.added(segment.bytes);
    }
  }
  encoder.finish();
  return text;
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

DeltaJournal read(const std::filesystem::path& journalURL, const Limits& limits, const JournalProgress* observer) {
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
  return read(fd, name, limits, observer);
}

std::string describeEntries(uint64_t limit) {
  return "more than " + grouped(limit) + (limit == 1 ? " change" : " changes");
}

std::string describeBytes(uint64_t limit) { return "larger than " + sizeText(limit); }

namespace {

// The checks of `read`; the file's size.
uint64_t checkedSize(int fd, const std::string& name) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw QuarnError("cannot read " + name + " (" + systemErrorText(errno) + ")");
  if (!S_ISREG(status.st_mode)) throw QuarnError(name + " is not a regular file");
  if (status.st_uid != ::geteuid()) throw QuarnError(name + " belongs to another user");
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw QuarnError(name + " is writable by other users");
  return uint64_t(status.st_size);
}

}  // namespace

DeltaJournal read(int fd, const std::string& name, const Limits& limits, const JournalProgress* observer,
                  const std::function<void(const JournalSummary&)>& beforeDecoding) {
  const uint64_t size = checkedSize(fd, name);
  if (size > limits.bytes) throw JournalTooLargeError::bytes(limits.bytes);
  // Read through once keeping nothing, as the decoder reads it: what decoding would refuse (more
  // entries than can be restored, a text cut short, an entry that does not decode) is refused
  // before a single entry is held.
  JournalSummary summary;
  {
    JournalFileBuffer file(fd, name, size, limits.bytes, observer, Pass::check);
    summary = JournalDecoder::check([&file] { return file.nextChunk(); }, limits.entries);
  }
  if (beforeDecoding) beforeDecoding(summary);
  JournalFileBuffer file(fd, name, size, limits.bytes, observer, Pass::decoding);
  return JournalDecoder::decode([&file] { return file.nextChunk(); }, limits.entries, &summary);
}

JournalSummary check(int fd, const std::string& name, const Limits& limits) {
  const uint64_t size = checkedSize(fd, name);
  if (size > limits.bytes) throw JournalTooLargeError::bytes(limits.bytes);
  JournalFileBuffer file(fd, name, size, limits.bytes, nullptr, Pass::only);
  return JournalDecoder::check([&file] { return file.nextChunk(); }, limits.entries);
}

DeltaJournal readHeader(int fd, const std::string& name) {
  const uint64_t size = checkedSize(fd, name);
  // Read a few KiB at a time: the header is all that is wanted, whatever follows it.
  JournalFileBuffer file(fd, name, size, std::numeric_limits<uint64_t>::max(), nullptr, Pass::only, size_t(4) << 10);
  return JournalDecoder::decodeHeader([&file] { return file.nextChunk(); });
}

}  // namespace DeltaJournalStore

}  // namespace quarn
