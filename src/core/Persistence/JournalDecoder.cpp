#include "Persistence/JournalDecoder.h"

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

class Handler final : public nlohmann::json_sax<json> {
 public:
  explicit Handler(uint64_t entryLimit, bool headerOnly = false) : entryLimit_(entryLimit), headerOnly_(headerOnly) {}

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
    if (headerOnly_) return std::move(journal_);
    if (!sawPlan_) missing("plan");
    if (planError_) throw *planError_;
    for (const SaveSegment& segment : journal_.plan) {
      if (segment.kind == SaveSegment::Kind::original && segment.range.upper > journal_.originalSize) {
        throw JournalDecodingError("Original range exceeds the recorded file size", "plan");
      }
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
        journal_.plan.clear();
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
    } else if (frame == Frame::top && key_ == Key::plan && isArray && headerOnly_) {
      // Written by this program, the fields before the plan are all there is to know.
      if (sawPath_ && originalSize_.state != IntegerField::State::missing && sawIdentity_) throw HeaderRead{};
      skipping_ = 1;
    } else if (frame == Frame::top && key_ == Key::plan && isArray) {
      sawPlan_ = true;
      planError_.reset();
      journal_.plan.clear();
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
      if (!planError_) defer(planError_, [this] { journal_.plan.push_back(parts_.segment()); });
      parts_ = EntryParts{};
    }
    // The next event in the frame returned to is its next key, or its end.
    key_ = Key::other;
    return true;
  }

  void countEntry() {
    if (++entries_ > entryLimit_) throw JournalTooLargeError::entries(entryLimit_);
  }

  uint64_t entryLimit_;
  bool headerOnly_;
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
  Deferred pathError_, identityError_, planError_;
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
  Handler handler(0, true);
  try {
    json::sax_parse(input, &handler, json::input_format_t::json, true, false);
  } catch (const Handler::HeaderRead&) {
  }
  return handler.finish();
}

void PlanCounter::key(char c) {
  if (keyText_.size() < 5) keyText_ += c;
}

bool PlanCounter::feed(std::string_view text) {
  for (size_t at = 0; at < text.size() && !passed_; ++at) {
    const char c = text[at];
    if (inString_) {
      if (unicodeDigits_ > 0) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : 0;
        unicode_ = unicode_ * 16 + uint32_t(digit);
        if (--unicodeDigits_ == 0) {
          unicodeDigits_ = -1;
          if (inKey_) key(unicode_ < 0x80 ? char(unicode_) : '\x80');
        }
      } else if (escaped_) {
        escaped_ = false;
        if (c == 'u') {
          unicodeDigits_ = 4;
          unicode_ = 0;
        } else if (inKey_) {
          // Only the escapes of a name that could still read "plan" matter; the others stand for
          // characters that are not in it.
          key(c == '"' || c == '\\' || c == '/' ? c : '\x80');
        }
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
        if (inKey_) {
          inKey_ = false;
          keyIsPlan_ = keyText_ == "plan";
        }
      } else if (inKey_) {
        key(c);
      } else {
        // The rest of a value's text up to its next quote or escape, at once.
        const size_t stop = text.find_first_of("\"\\", at);
        at = (stop == std::string_view::npos ? text.size() : stop) - 1;
      }
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (inPlan_ && depth_ == 2 && expectEntry_ && c != ']') {
      expectEntry_ = false;
      if (++entries_ > limit_) passed_ = true;
    }
    switch (c) {
      case '"':
        inString_ = true;
        if (depth_ == 1 && topIsObject_ && expectKey_) {
          expectKey_ = false;
          inKey_ = true;
          keyText_.clear();
        }
        break;
      case '{':
      case '[':
        if (!started_) {
          started_ = true;
          topIsObject_ = c == '{';
          expectKey_ = topIsObject_;
        } else if (depth_ == 1 && topIsObject_ && c == '[' && keyIsPlan_) {
          inPlan_ = true;
          entries_ = 0;
          expectEntry_ = true;
        }
        ++depth_;
        break;
      case '}':
      case ']':
        if (depth_ > 0) --depth_;
        if (depth_ == 1) inPlan_ = false;
        break;
      case ',':
        if (depth_ == 1 && topIsObject_) expectKey_ = true;
        if (inPlan_ && depth_ == 2) expectEntry_ = true;
        break;
      default:
        started_ = true;
        break;
    }
  }
  return !passed_;
}

DeltaJournal decode(std::string_view text, uint64_t entryLimit) {
  Handler handler(entryLimit);
  json::sax_parse(text.begin(), text.end(), &handler, json::input_format_t::json, true, false);
  return handler.finish();
}

}  // namespace JournalDecoder

}  // namespace quarn
