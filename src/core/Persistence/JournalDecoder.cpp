#include "Persistence/JournalDecoder.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "Encoding/Base64.h"

namespace quarn {

using nlohmann::json;

namespace {

constexpr char kOneOfMessage[] = "SaveSegment must be exactly one of original/added";
constexpr char kRangeMessage[] = "Original range must be nonnegative and representable";

[[noreturn]] void wrongType(const char* key, const char* what) {
  throw JournalDecodingError(std::string("Key \"") + key + "\" must be " + what, key);
}

[[noreturn]] void missing(const char* key) {
  throw JournalDecodingError(std::string("Missing key \"") + key + "\"", key);
}

// A JSON value where an integer is expected, as far as the checks need it.
struct IntegerField {
  enum class State { missing, notInteger, tooLarge, value };
  State state = State::missing;
  int64_t value = 0;

  void set(const json& from) {
    if (!from.is_number_integer()) {
      state = State::notInteger;
    } else if (from.is_number_unsigned() && from.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
      state = State::tooLarge;
    } else {
      state = State::value;
      value = from.is_number_unsigned() ? int64_t(from.get<uint64_t>()) : from.get<int64_t>();
    }
  }
  // The integer, or nothing when it does not fit a signed 64-bit integer. Throws when missing or
  // not an integer.
  std::optional<int64_t> get(const char* key) const {
    if (state == State::missing) missing(key);
    if (state == State::notInteger) wrongType(key, "an integer");
    if (state == State::tooLarge) return std::nullopt;
    return value;
  }
};

// What one plan entry held, gathered from a tree of JSON values or from a stream of events, and
// checked in one place.
struct EntryParts {
  bool hasOriginal = false;
  bool originalIsObject = false;
  IntegerField start;
  IntegerField length;
  bool hasAdded = false;
  bool addedIsString = false;
  std::optional<Bytes> added;  // nothing when the text is not Base64

  void addedText(std::string_view text) {
    addedIsString = true;
    added = Base64::decode(text);
  }

  SaveSegment segment() {
    if (hasOriginal == hasAdded) throw JournalDecodingError(kOneOfMessage, "plan");
    if (hasOriginal) {
      if (!originalIsObject) wrongType("original", "an object");
      const std::optional<int64_t> from = start.get("start");
      const std::optional<int64_t> count = length.get("length");
      if (!from || !count || *from < 0 || *count < 0 || *count > std::numeric_limits<int64_t>::max() - *from) {
        throw JournalDecodingError(kRangeMessage, "original");
      }
      return SaveSegment::original({*from, *from + *count});
    }
    if (!addedIsString) wrongType("added", "a string");
    if (!added) throw JournalDecodingError("Added bytes must be valid base64", "added");
    return SaveSegment::added(std::move(*added));
  }
};

FileIdentity decodeIdentity(const json& value) {
  if (!value.is_object()) wrongType("identity", "an object");
  auto field = [&value](const char* key) -> const json& {
    auto found = value.find(key);
    if (found == value.end()) missing(key);
    return *found;
  };
  if (!field("size").is_number_integer()) wrongType("size", "an integer");
  if (!field("inode").is_number_unsigned()) wrongType("inode", "a nonnegative integer");
  if (!field("mtimeSeconds").is_number()) wrongType("mtimeSeconds", "a number");
  IntegerField size;
  size.set(value.at("size"));
  if (!size.get("size")) wrongType("size", "a signed 64-bit integer");
  return value.get<FileIdentity>();
}

// A decoding error kept for later: the checks run in the order of the journal's fields once the
// whole text has been read, so a syntax error anywhere is what is reported.
using Deferred = std::optional<JournalDecodingError>;

template <typename Check>
void defer(Deferred& error, Check&& check) {
  try {
    check();
  } catch (const JournalDecodingError& caught) {
    if (!error) error = caught;
  }
}

// What a reading of a journal keeps: the whole journal, the fields before its plan, or nothing
// (only what decoding it would throw).
enum class Reading { journal, header, check };

class Handler final : public nlohmann::json_sax<json> {
 public:
  explicit Handler(uint64_t entryLimit, Reading reading = Reading::journal)
      : entryLimit_(entryLimit), reading_(reading) {}

  // Thrown to stop reading once the fields before the plan are known.
  struct HeaderRead {};

  bool null() override { return value(json(nullptr)); }
  bool boolean(bool v) override { return value(json(v)); }
  bool number_integer(number_integer_t v) override { return value(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(json(v)); }
  bool binary(binary_t&) override { return value(json::object()); }
  bool string(string_t& v) override {
    if (skipping_ > 0) return true;
    // Added bytes are decoded straight from the parser's text, without a copy.
    if (!frames_.empty() && frames_.back() == Frame::entry && key_ == Key::added) {
      parts_.hasAdded = true;
      parts_.addedText(v);
      return true;
    }
    return value(json(v));
  }

  bool start_object(std::size_t) override { return container(false); }
  bool start_array(std::size_t) override { return container(true); }
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }

  bool key(string_t& name) override {
    if (skipping_ > 0) return true;
    key_ = Key::other;
    switch (frames_.back()) {
      case Frame::top:
        if (name == "originalPath") key_ = Key::originalPath;
        else if (name == "originalSize") key_ = Key::originalSize;
        else if (name == "identity") key_ = Key::identity;
        else if (name == "plan") key_ = Key::plan;
        break;
      case Frame::entry:
        if (name == "original") key_ = Key::original;
        else if (name == "added") key_ = Key::added;
        break;
      case Frame::original:
        if (name == "start") key_ = Key::start;
        else if (name == "length") key_ = Key::length;
        break;
      case Frame::identity: identityKey_ = name; break;
      case Frame::plan: break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    throw JournalDecodingError("Journal is not valid JSON");
  }

  DeltaJournal finish() {
    if (!topIsObject_) throw JournalDecodingError("Journal must be a JSON object");
    if (!sawPath_) missing("originalPath");
    if (pathError_) throw *pathError_;
    const std::optional<int64_t> size = originalSize_.get("originalSize");
    if (!size) wrongType("originalSize", "a signed 64-bit integer");
    if (*size < 0) throw JournalDecodingError("Original size must be nonnegative", "originalSize");
    journal_.originalSize = *size;
    if (identityError_) throw *identityError_;
    if (reading_ == Reading::header) return std::move(journal_);
    if (!sawPlan_) missing("plan");
    if (planError_) throw *planError_;
    if (planEnd_ > journal_.originalSize) {
      throw JournalDecodingError("Original range exceeds the recorded file size", "plan");
    }
    return std::move(journal_);
  }

 private:
  enum class Frame { top, identity, plan, entry, original };
  enum class Key { other, originalPath, originalSize, identity, plan, original, added, start, length };

  // A scalar value, or a container's start seen as a value (an object or array placeholder).
  bool value(const json& v) {
    if (skipping_ > 0) return true;
    if (frames_.empty()) return true;  // a top-level scalar: no journal
    switch (frames_.back()) {
      case Frame::top: topValue(v); break;
      case Frame::identity: identity_[identityKey_] = v; break;
      case Frame::plan:
        countEntry();
        defer(planError_, [] { throw JournalDecodingError("Plan entries must be JSON objects", "plan"); });
        break;
      case Frame::entry:
        if (key_ == Key::original) {
          parts_.hasOriginal = true;
          parts_.originalIsObject = false;
        } else if (key_ == Key::added) {
          parts_.hasAdded = true;
          parts_.addedIsString = false;
        }
        break;
      case Frame::original:
        if (key_ == Key::start) parts_.start.set(v);
        if (key_ == Key::length) parts_.length.set(v);
        break;
    }
    return true;
  }

  void topValue(const json& v) {
    switch (key_) {
      case Key::originalPath:
        sawPath_ = true;
        pathError_.reset();
        if (v.is_string()) {
          journal_.originalPath = v.get<std::string>();
        } else {
          defer(pathError_, [] { wrongType("originalPath", "a string"); });
        }
        break;
      case Key::originalSize: originalSize_.set(v); break;
      case Key::identity:
        sawIdentity_ = true;
        identityError_.reset();
        journal_.identity.reset();
        if (!v.is_null()) defer(identityError_, [] { wrongType("identity", "an object"); });
        break;
      case Key::plan:
        sawPlan_ = true;
        planError_.reset();
        clearPlan();
        defer(planError_, [] { wrongType("plan", "an array"); });
        break;
      default: break;
    }
  }

  bool container(bool isArray) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (frames_.empty()) {
      if (isArray) {
        skipping_ = 1;
      } else {
        topIsObject_ = true;
        frames_.push_back(Frame::top);
      }
      return true;
    }
    const Frame frame = frames_.back();
    if (frame == Frame::top && key_ == Key::identity && !isArray) {
      sawIdentity_ = true;
      identityError_.reset();
      identity_ = json::object();
      frames_.push_back(Frame::identity);
    } else if (frame == Frame::top && key_ == Key::plan && isArray && reading_ == Reading::header) {
      // Written by this program, the fields before the plan are all there is to know.
      if (sawPath_ && originalSize_.state != IntegerField::State::missing && sawIdentity_) throw HeaderRead{};
      skipping_ = 1;
    } else if (frame == Frame::top && key_ == Key::plan && isArray) {
      sawPlan_ = true;
      planError_.reset();
      clearPlan();
      entries_ = 0;
      frames_.push_back(Frame::plan);
    } else if (frame == Frame::plan && !isArray) {
      countEntry();
      parts_ = EntryParts{};
      frames_.push_back(Frame::entry);
    } else if (frame == Frame::entry && key_ == Key::original && !isArray) {
      parts_.hasOriginal = true;
      parts_.originalIsObject = true;
      parts_.start = {};
      parts_.length = {};
      frames_.push_back(Frame::original);
    } else {
      // What the checks only need the kind of; its content is passed over.
      value(isArray ? json::array() : json::object());
      skipping_ = 1;
    }
    return true;
  }

  bool end() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame == Frame::identity) {
      defer(identityError_, [this] { journal_.identity = decodeIdentity(identity_); });
      identity_ = nullptr;
    } else if (frame == Frame::entry) {
      // Once one entry is wrong the journal is, and the rest is only read for its syntax.
      if (!planError_) defer(planError_, [this] { keep(parts_.segment()); });
      parts_ = EntryParts{};
    }
    // The next event in the frame returned to is its next key, or its end.
    key_ = Key::other;
    return true;
  }

  void countEntry() {
    if (++entries_ > entryLimit_) throw JournalTooLargeError::entries(entryLimit_);
  }

  void keep(SaveSegment&& segment) {
    if (segment.kind == SaveSegment::Kind::original) planEnd_ = std::max(planEnd_, segment.range.upper);
    if (reading_ == Reading::journal) journal_.plan.push_back(std::move(segment));
  }

  void clearPlan() {
    journal_.plan.clear();
    planEnd_ = 0;
  }

  uint64_t entryLimit_;
  Reading reading_;
  std::vector<Frame> frames_;
  Key key_ = Key::other;
  int64_t skipping_ = 0;
  uint64_t entries_ = 0;

  DeltaJournal journal_;
  bool topIsObject_ = false;
  bool sawPath_ = false;
  bool sawPlan_ = false;
  bool sawIdentity_ = false;
  IntegerField originalSize_;
  json identity_;
  std::string identityKey_;
  EntryParts parts_;
  // The furthest end of the plan's original ranges.
  int64_t planEnd_ = 0;
  Deferred pathError_, identityError_, planError_;
};

// The pieces of a text as the characters the JSON reader takes one at a time: the reader sees
// one text, whatever the pieces are.
class PieceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The end.
  PieceIterator() = default;
  explicit PieceIterator(const JournalDecoder::Pieces& next) : next_(&next) { nextPiece(); }

  reference operator*() const { return *at_; }
  PieceIterator& operator++() {
    if (++at_ == end_) nextPiece();
    return *this;
  }
  PieceIterator operator++(int) {
    PieceIterator was = *this;
    ++*this;
    return was;
  }
  bool operator==(const PieceIterator& other) const { return at_ == other.at_; }

 private:
  void nextPiece() {
    const std::string_view piece = (*next_)();
    at_ = piece.empty() ? nullptr : piece.data();
    end_ = piece.empty() ? nullptr : piece.data() + piece.size();
  }

  const JournalDecoder::Pieces* next_ = nullptr;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace

SaveSegmentRecord SaveSegmentRecord::decode(const json& value) {
  if (!value.is_object()) throw JournalDecodingError("Plan entries must be JSON objects", "plan");
  EntryParts parts;
  if (auto original = value.find("original"); original != value.end()) {
    parts.hasOriginal = true;
    parts.originalIsObject = original->is_object();
    if (parts.originalIsObject) {
      if (auto start = original->find("start"); start != original->end()) parts.start.set(*start);
      if (auto length = original->find("length"); length != original->end()) parts.length.set(*length);
    }
  }
  if (auto added = value.find("added"); added != value.end()) {
    parts.hasAdded = true;
    if (added->is_string()) parts.addedText(added->get_ref<const std::string&>());
  }
  return {parts.segment()};
}

DeltaJournal DeltaJournal::decode(std::string_view text) {
  return JournalDecoder::decode(text, std::numeric_limits<uint64_t>::max());
}

namespace JournalDecoder {

DeltaJournal decode(std::istream& input, uint64_t entryLimit) {
  Handler handler(entryLimit);
  json::sax_parse(input, &handler, json::input_format_t::json, true, false);
  return handler.finish();
}

DeltaJournal decodeHeader(std::istream& input) {
  Handler handler(0, Reading::header);
  try {
    json::sax_parse(input, &handler, json::input_format_t::json, true, false);
  } catch (const Handler::HeaderRead&) {
  }
  return handler.finish();
}

DeltaJournal decode(std::string_view text, uint64_t entryLimit) {
  Handler handler(entryLimit);
  json::sax_parse(text.begin(), text.end(), &handler, json::input_format_t::json, true, false);
  return handler.finish();
}

DeltaJournal decode(const Pieces& next, uint64_t entryLimit) {
  Handler handler(entryLimit);
  json::sax_parse(PieceIterator(next), PieceIterator(), &handler, json::input_format_t::json, true, false);
  return handler.finish();
}

void check(const Pieces& next, uint64_t entryLimit) {
  Handler handler(entryLimit, Reading::check);
  json::sax_parse(PieceIterator(next), PieceIterator(), &handler, json::input_format_t::json, true, false);
  handler.finish();
}

}  // namespace JournalDecoder

}  // namespace quarn
