#pragma once
// The crash-recovery journal kept beside an edited file ("<name>.quarn-journal"). It holds the
// save plan, not the text: unchanged stretches are ranges of the file on disk and only added bytes
// are stored, so the journal of a multi-gigabyte log with a few edits is a few hundred bytes. It is
// valid only for the exact file it was written against, whose size and identity it records.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// Journals larger than this are not read: they cannot come from an edit session that restoring
// could hold in memory, and parsing one would stall the window that opens the file.
inline constexpr uint64_t kMaxJournalSize = uint64_t(1) << 30;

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
// and no larger than kMaxJournalSize. Anything else throws QuarnError with the reason, and a
// journal that does not decode throws JournalDecodingError.
DeltaJournal read(const std::filesystem::path& journalURL, uint64_t sizeLimit = kMaxJournalSize);
// The same for a journal already open at the descriptor, read from its start; `name` is the
// journal's file name, for the messages.
DeltaJournal read(int fd, const std::string& name, uint64_t sizeLimit = kMaxJournalSize);

}  // namespace DeltaJournalStore

}  // namespace quarn
