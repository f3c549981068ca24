/*
 * Produces the journal's JSON as a run of text fragments instead of building a JSON tree for the
 * plan. The constructor puts the header, each later call appends one plan entry in call order, and
 * finish() closes the text. Each fragment passes through put(), which collects short ones in
 * buffer_ and hands them to the sink together. JournalSize adds up the same constants, so the two
 * must change together.
 */
#include "Persistence/JournalEncoder.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

#include "Encoding/Base64.h"
#include "platform/QuarnError.h"

namespace quarn {

namespace {

constexpr std::string_view kOriginalStart = R"({"original":{"start":)";
constexpr std::string_view kOriginalLength = R"(,"length":)";
constexpr std::string_view kOriginalEnd = "}}";
constexpr std::string_view kAddedStart = R"({"added":")";
constexpr std::string_view kAddedEnd = R"("})";
constexpr std::string_view kPlanEnd = "]}";
// Added bytes are encoded in chunks of whole Base64 groups, so the chunks' texts simply join.
constexpr int64_t kAddedChunk = 3 << 18;

// `{"originalPath":…,"originalSize":…,"identity":{…},"plan":[`, as the whole journal's encoding
// begins.
std::string encodedHeader(const JournalHeader& header) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["originalPath"] = header.originalPath;
  object["originalSize"] = header.originalSize;
  if (header.identity) object["identity"] = *header.identity;
  // A path that is not valid UTF-8 is recorded with replacement characters; it is informational,
  // the baseline check uses the document's own path.
  std::string text = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // Drops the closing brace so that the plan can follow in the same object. Two fields are set
  // whatever the header holds, so the comma put next is right.
  text.pop_back();
  text += R"(,"plan":[)";
  return text;
}

size_t digits(int64_t value) {
  // An int64_t takes at most 20 characters with its sign, so the conversion fits.
  char text[24];
  return size_t(std::to_chars(text, text + sizeof text, value).ptr - text);
}

// Must mirror JournalEncoder::original(): the range 5..12 is written as start 5 and length 7,
// which gives 21 + 1 + 10 + 1 + 2 = 35 bytes.
uint64_t originalEntrySize(ByteRange range) {
  return kOriginalStart.size() + digits(range.lower) + kOriginalLength.size() + digits(range.upper - range.lower) +
         kOriginalEnd.size();
}

}  // namespace

JournalSize::JournalSize(const JournalHeader& header) : bytes(encodedHeader(header).size() + kPlanEnd.size()) {}

void JournalSize::original(ByteRange range) {
  bytes += (entries > 0 ? 1 : 0) + originalEntrySize(range);
  ++entries;
}

void JournalSize::added(int64_t count) {
  bytes += (entries > 0 ? 1 : 0) + kAddedStart.size() + Base64::encodedLength(uint64_t(count)) + kAddedEnd.size();
  ++entries;
}

JournalEncoder::JournalEncoder(const JournalHeader& header, Sink sink, size_t bufferSize)
    : sink_(std::move(sink)), bufferSize_(std::max<size_t>(bufferSize, 64)) {
  buffer_.reserve(bufferSize_);
  put(encodedHeader(header));
}

void JournalEncoder::separate() {
  if (!first_) put(",");
  first_ = false;
}

void JournalEncoder::put(std::string_view text) {
  // Emptying the buffer first keeps the output in order when a long text then bypasses it. A full
  // added chunk of 786,432 bytes becomes 1,048,576 Base64 characters, which reaches the default
  // buffer size and so goes straight to the sink.
  if (buffer_.size() + text.size() > bufferSize_) flush();
  if (text.size() >= bufferSize_) {
    sink_(text);
    return;
  }
  buffer_ += text;
}

void JournalEncoder::flush() {
  if (buffer_.empty()) return;
  sink_(buffer_);
  buffer_.clear();
}

void JournalEncoder::original(ByteRange range) {
  separate();
  char text[24];
  put(kOriginalStart);
  put(std::string_view(text, size_t(std::to_chars(text, text + sizeof text, range.lower).ptr - text)));
  put(kOriginalLength);
  put(std::string_view(text, size_t(std::to_chars(text, text + sizeof text, range.upper - range.lower).ptr - text)));
  put(kOriginalEnd);
}

void JournalEncoder::added(std::span<const uint8_t> bytes) {
  added(0, int64_t(bytes.size()), [bytes](int64_t from, std::span<uint8_t> into) {
    const size_t count = std::min(into.size(), bytes.size() - size_t(from));
    std::copy_n(bytes.begin() + from, count, into.begin());
    return int64_t(count);
  });
}

void JournalEncoder::added(int64_t from, int64_t count, const AddedReader& read) {
  separate();
  put(kAddedStart);
  std::vector<uint8_t> chunk(size_t(std::min(count, kAddedChunk)));
  std::string text;
  for (int64_t done = 0; done < count;) {
    const std::span<uint8_t> into(chunk.data(), size_t(std::min(count - done, kAddedChunk)));
    // A failure here leaves an unfinished entry, parts of which the sink may already have.
    if (read(from + done, into) != int64_t(into.size())) throw QuarnError("Could not read the typed text");
    text.clear();
    Base64::append(text, into);
    put(text);
    done += int64_t(into.size());
  }
  put(kAddedEnd);
}

// Must be the last call: the destructor does not flush, so text still in the buffer would never
// reach the sink.
void JournalEncoder::finish() {
  put(kPlanEnd);
  flush();
}

}  // namespace quarn
