#pragma once
// The fields of one delimited record (CSV or TSV) that the caller has already cut out of the
// document, line terminator excluded. Only the double quote and the delimiter are special: a
// carriage return is data, and a field is quoted only when its very first byte is a double quote.
// Malformed quoting never fails; it only changes where fields end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Rendering/RowSource.h"

namespace quarn::CSVParser {

// An empty record has no field at all; a record ending in the delimiter ends in an empty field.
// Fields are decoded as UTF-8, each invalid sequence becoming U+FFFD.
std::vector<std::string> fields(std::span<const uint8_t> record, uint8_t delimiter);
// The same into `out`, replacing what it held; its strings' storage is reused, so a scan over
// millions of records allocates almost nothing. With `maxFieldBytes`, each field keeps only its
// first bytes (cut back to a whole character): what a view that shows a field's start needs.
void fields(std::span<const uint8_t> record, uint8_t delimiter, std::vector<std::string>& out,
            size_t maxFieldBytes = SIZE_MAX);
// Only the fields at `positions` (ascending, each once), each the same text `fields` gives it, ""
// past the record's last field; the record is walked only as far as the last position. A field
// that is its own bytes (unquoted, valid UTF-8) is a view of the record; the others are built in
// `scratch`, one string per position, whose storage is reused.
void selectedFields(std::span<const uint8_t> record, uint8_t delimiter, std::span<const int> positions,
                    std::vector<std::string_view>& out, std::vector<std::string>& scratch);

// The delimiters of a stretch of many records, and its double quotes and bytes above 0x7F together,
// one bit a byte, found 64 bytes at a time: the fields a pass wants of each record then come from a
// few bit operations instead of a walk over its bytes.
class FieldMarks {
 public:
  // The bytes must stay as they are while the marks are used; the marks' memory is reused.
  void mark(std::span<const uint8_t> bytes, uint8_t delimiter);
  // Takes the marks a pass over the bytes made on its way (RecordTap::Marks) instead of marking
  // them again; both must stay as they are while used. False, and nothing taken, when they are
  // not marks of these bytes for this delimiter.
  bool use(std::span<const uint8_t> bytes, const RecordTap::Marks& marks, uint8_t delimiter);
  // The marks in use.
  const RecordTap::Marks& marks() const { return marks_; }
  // selectedFields of the record at bytes[from, to), as views of the bytes, when its bytes up to
  // the end of its last wanted field hold no quote and are ASCII; otherwise false, and the record
  // is for selectedFields.
  bool selectedFields(size_t from, size_t to, std::span<const int> positions,
                      std::vector<std::string_view>& out) const;

 private:
  std::span<const uint8_t> bytes_;
  RecordTap::Marks marks_;
  std::vector<uint64_t> delimiters_;
  std::vector<uint64_t> quotesOrHigh_;
};

}  // namespace quarn::CSVParser
