#pragma once
// The crash-recovery journal kept beside an edited file ("<name>.quarn-journal"). It holds the
// save plan, not the text: unchanged stretches are ranges of the file on disk and only added bytes
// are stored, so the journal of a multi-gigabyte log with a few edits is a few hundred bytes. It is
// valid only for the exact file it was written against, whose size and identity it records.
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Model/SaveSegment.h"
#include "Persistence/FileIdentity.h"
#include "platform/QuarnError.h"

namespace quarn {

struct DeltaJournal {
  std::string originalPath;
  int64_t originalSize = 0;
  std::optional<FileIdentity> identity;
  std::vector<SaveSegment> plan;

  friend bool operator==(const DeltaJournal&, const DeltaJournal&) = default;

  // Compact JSON: {"originalPath","originalSize","identity" (left out when absent),"plan"}.
  std::string encoded() const;
  // Throws JournalDecodingError.
  static DeltaJournal decode(std::string_view json);
};

// A journal that does not decode. `key` names where decoding stopped ("plan", "originalSize").
class JournalDecodingError : public QuarnError {
 public:
  JournalDecodingError(const std::string& message, std::string key = {})
      : QuarnError(message), message(message), key(std::move(key)) {}
  std::string message;
  std::string key;
};

// A journal no session of this program could have written: not valid JSON, or holding a value
// longer, or nested deeper, than any journal does. It is read no further and left as it is, and
// said as a journal too large is.
class JournalMalformedError : public JournalDecodingError {
 public:
  explicit JournalMalformedError(const std::string& message) : JournalDecodingError(message) {}
  static JournalMalformedError notJSON();
  static JournalMalformedError longText(uint64_t limit);
  static JournalMalformedError longNumber(uint64_t limit);
  static JournalMalformedError deepNesting(uint64_t limit);
  static JournalMalformedError longHeader(uint64_t limit);
};

// A journal past a limit on what can be restored: it is read no further, and left as it is.
class JournalTooLargeError : public QuarnError {
 public:
  explicit JournalTooLargeError(const std::string& message) : QuarnError(message) {}
  // "… holds more than <limit> changes, …" and "… is larger than <limit>, …".
  static JournalTooLargeError entries(uint64_t limit);
  static JournalTooLargeError bytes(uint64_t limit);
};

// What a journal holds, as a reading that keeps nothing finds it (JournalDecoder::check): what
// decoding it will hold, and the size of the document its plan rebuilds, known before either
// begins. Of a journal naming its plan more than once, the last plan, which decoding keeps.
struct JournalSummary {
  // What a decoded entry takes beside its added bytes: the plan's element and the bytes' own
  // allocation.
  static constexpr uint64_t kHeldPerEntry = 80;
  // Added texts at least this long are decoded into room made for them at once.
  static constexpr uint64_t kReservedFrom = uint64_t(1) << 20;

  uint64_t entries = 0;
  uint64_t addedBytes = 0;
  // The plan's total (JournalReassembler::reconstructedSize), at most INT64_MAX.
  int64_t planSize = 0;
  // The entries (counted from 1) whose added bytes are at least kReservedFrom, with their sizes.
  std::vector<std::pair<uint64_t, uint64_t>> largeAdded;

  // What the decoded journal holds in memory.
  uint64_t heldBytes() const { return addedBytes + entries * kHeldPerEntry; }
};

// Told how far long work on a journal (reading it, rebuilding its document) has come, and asked
// whether to go on, between its chunks. Called on the working thread.
struct JournalProgress {
  std::function<void(uint64_t done, uint64_t total)> progress;
  std::function<bool()> cancelled;
};

// Work on a journal given up through its JournalProgress.
class JournalCancelled : public QuarnError {
 public:
  JournalCancelled() : QuarnError("Cancelled") {}
};

// One plan entry in its encoded form: {"original":{"start":…,"length":…}} or {"added":"<Base64>"}.
struct SaveSegmentRecord {
  SaveSegment segment;

  friend bool operator==(const SaveSegmentRecord&, const SaveSegmentRecord&) = default;

  nlohmann::ordered_json encoded() const;
  // Throws JournalDecodingError.
  static SaveSegmentRecord decode(const nlohmann::json& json);

  static std::vector<SaveSegmentRecord> records(const std::vector<SaveSegment>& plan);
  static std::vector<SaveSegment> segments(const std::vector<SaveSegmentRecord>& records);
};

namespace DeltaJournalStore {

// Journals larger than this, or with more plan entries, are neither read nor written: restoring
// one would hold more than a machine can spare, and a journal that cannot be restored protects
// nothing. Each entry read takes about 48 bytes, whatever its encoded size.
inline constexpr uint64_t kMaxJournalSize = uint64_t(1) << 30;
inline constexpr uint64_t kMaxJournalEntries = uint64_t(1) << 23;

struct Limits {
  uint64_t bytes = kMaxJournalSize;
  uint64_t entries = kMaxJournalEntries;
};

// The longest values a journal this program writes holds; a reader refuses a journal at the first
// value past them, rather than gather what no journal holds. Added bytes are bounded by the
// journal's size alone. The only other text is the document's path, shorter than PATH_MAX (the
// file could not have been opened otherwise) and written with each byte as at most six characters
// (a control character as \u00XX). A number is at most 24 characters: a double with 17 digits, its
// sign, point and "e-308". Entries nest four deep; what a reader passes over may nest a little
// deeper. The fields before the plan are the path and a few short ones.
inline constexpr uint64_t kLongestText = 6 * (PATH_MAX - 1);
inline constexpr uint64_t kLongestNumber = 24;
inline constexpr uint64_t kDeepestNesting = 64;
inline constexpr uint64_t kLongestHeader = kLongestText + 256;

// The document's path with ".quarn-journal" appended (app.log gives app.log.quarn-journal). A name
// too long for that gets a shortened one that is still the same for the same document:
// "<name, shortened>-<16 hex digits of the whole name's digest>.quarn-journal".
std::filesystem::path journalURL(const std::filesystem::path& documentURL);

// Writes the journal atomically as a private file (mode 0600, no access control list): it holds
// document text. Throws the writer's error.
void write(const DeltaJournal& journal, const std::filesystem::path& to);

// Removes the journal file; false when nothing was removed. Never throws.
bool remove(const std::filesystem::path& at) noexcept;

// Whether the document file on disk is still the file the journal was written against: the same
// identity, or for a journal without identity the same size.
bool matchesBaseline(const DeltaJournal& journal, const std::filesystem::path& documentURL);

// Reads and decodes a journal, but only one that this user alone could have written: a regular
// file (not followed through a symbolic link) owned by the user, not writable by group or others,
// and within the limits. Anything else throws QuarnError with the reason; a journal past the
// limits throws JournalTooLargeError, and one that does not decode JournalDecodingError, both
// before a single entry is held (the file is read through once keeping nothing, then decoded).
// The file is streamed, never held whole.
DeltaJournal read(const std::filesystem::path& journalURL, const Limits& limits = {},
                  const JournalProgress* observer = nullptr);
// The same for a journal already open at the descriptor, read from its start with pread (the
// descriptor's offset is left alone); `name` is the journal's file name, for the messages.
// `beforeDecoding` hears what decoding will hold once the journal was read through, and may refuse
// it by throwing, before a single entry is held.
DeltaJournal read(int fd, const std::string& name, const Limits& limits = {}, const JournalProgress* observer = nullptr,
                  const std::function<void(const JournalSummary&)>& beforeDecoding = {});
// Reads the journal at the descriptor through, keeping nothing: throws what `read` would, else
// tells what decoding it would hold.
JournalSummary check(int fd, const std::string& name, const Limits& limits = {});
// The journal's fields before its plan (the plan left empty; without an identity when it comes
// after the plan), read no further than the plan nor past its first kLongestHeader bytes, which
// hold them all as this program writes them; with the same checks of the file as `read`. Throws
// JournalMalformedError when they do not fit.
DeltaJournal readHeader(int fd, const std::string& name);

// The limits in the words of the messages: "more than 8,388,608 changes", "larger than 1 GiB".
std::string describeEntries(uint64_t limit);
std::string describeBytes(uint64_t limit);

}  // namespace DeltaJournalStore

}  // namespace quarn
