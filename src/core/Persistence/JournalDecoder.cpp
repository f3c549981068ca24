#include "Persistence/JournalDecoder.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <utility>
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

// Takes the events of Scanner.
class Handler {
 public:
  explicit Handler(uint64_t entryLimit, Reading reading = Reading::journal, const JournalSummary* sizes = nullptr)
      : entryLimit_(entryLimit), reading_(reading), sizes_(sizes) {}

  // What the plan read holds, once read through.
  const JournalSummary& summary() const { return summary_; }

  // Thrown to stop reading once the fields before the plan are known.
  struct HeaderRead {};

  void null() { value(json(nullptr)); }
  void boolean(bool v) { value(json(v)); }
  void integer(int64_t v) { value(json(v)); }
  void unsignedInteger(uint64_t v) { value(json(v)); }
  void floating(double v) { value(json(v)); }
  void string(const std::string& v) {
    if (skipping_ == 0) value(json(v));
  }

  // Added bytes come in pieces, decoded from Base64 as they come; nothing else may be that long.
  bool streams() const {
    return skipping_ == 0 && !frames_.empty() && frames_.back() == Frame::entry && key_ == Key::added;
  }
  void streamStart() {
    parts_.hasAdded = true;
    parts_.addedIsString = true;
    parts_.added.reset();
    addedBytes_ = Bytes();
    if (reading_ == Reading::journal && sizes_) {
      const auto& large = sizes_->largeAdded;
      while (reserved_ < large.size() && large[reserved_].first < entries_) ++reserved_;
      if (reserved_ < large.size() && large[reserved_].first == entries_) addedBytes_.reserve(size_t(large[reserved_].second));
    }
    base64_ = Base64::StreamDecoder(reading_ == Reading::journal ? &addedBytes_ : nullptr);
  }
  void streamPiece(std::string_view piece) { base64_.feed(piece); }
  void streamEnd() {
    const bool valid = base64_.finish();
    addedSize_ = base64_.produced();
    // Held for as long as the journal is: no room beyond its bytes.
    if (addedBytes_.capacity() > addedBytes_.size()) addedBytes_.shrink_to_fit();
    if (valid) parts_.added = std::move(addedBytes_);
    addedBytes_ = Bytes();
  }

  void startObject() { container(false); }
  void startArray() { container(true); }
  void endContainer() { end(); }

  void key(const std::string& name) {
    if (skipping_ > 0) return;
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
  void value(const json& v) {
    if (skipping_ > 0) return;
    if (frames_.empty()) return;  // a top-level scalar: no journal
    switch (frames_.back()) {
      case Frame::top: topValue(v); break;
      case Frame::identity:
        // Only the members an identity is read from: any others, however many, are not held.
        if (identityKey_ == "size" || identityKey_ == "inode" || identityKey_ == "mtimeSeconds") {
          identity_[identityKey_] = v;
        }
        break;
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

  void container(bool isArray) {
    if (skipping_ > 0) {
      ++skipping_;
      return;
    }
    if (frames_.empty()) {
      if (isArray) {
        skipping_ = 1;
      } else {
        topIsObject_ = true;
        frames_.push_back(Frame::top);
      }
      return;
    }
    const Frame frame = frames_.back();
    if (frame == Frame::top && key_ == Key::identity && !isArray) {
      identityError_.reset();
      identity_ = json::object();
      frames_.push_back(Frame::identity);
    } else if (frame == Frame::top && key_ == Key::plan && isArray && reading_ == Reading::header) {
      // Written by this program, the fields before the plan are all there is to know; an identity
      // after it is not looked for, since that would read the whole plan.
      if (sawPath_ && originalSize_.state != IntegerField::State::missing) throw HeaderRead{};
      skipping_ = 1;
    } else if (frame == Frame::top && key_ == Key::plan && isArray) {
      sawPlan_ = true;
      planError_.reset();
      clearPlan();
      entries_ = 0;
      if (reading_ == Reading::journal && sizes_) journal_.plan.reserve(size_t(sizes_->entries));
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
  }

  void end() {
    if (skipping_ > 0) {
      --skipping_;
      return;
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
  }

  void countEntry() {
    if (++entries_ > entryLimit_) throw JournalTooLargeError::entries(entryLimit_);
    summary_.entries = entries_;
  }

  void keep(SaveSegment&& segment) {
    uint64_t size = 0;
    if (segment.kind == SaveSegment::Kind::original) {
      planEnd_ = std::max(planEnd_, segment.range.upper);
      size = uint64_t(segment.range.count());
    } else {
      size = addedSize_;
      summary_.addedBytes += size;
      if (size >= JournalSummary::kReservedFrom) summary_.largeAdded.emplace_back(entries_, size);
    }
    const uint64_t room = uint64_t(std::numeric_limits<int64_t>::max() - summary_.planSize);
    summary_.planSize = size > room ? std::numeric_limits<int64_t>::max() : summary_.planSize + int64_t(size);
    if (reading_ == Reading::journal) journal_.plan.push_back(std::move(segment));
  }

  void clearPlan() {
    journal_.plan.clear();
    planEnd_ = 0;
    summary_ = JournalSummary{};
  }

  uint64_t entryLimit_;
  Reading reading_;
  const JournalSummary* sizes_;
  size_t reserved_ = 0;  // the next of sizes_->largeAdded
  JournalSummary summary_;
  uint64_t addedSize_ = 0;  // of the last added text
  std::vector<Frame> frames_;
  Key key_ = Key::other;
  int64_t skipping_ = 0;
  uint64_t entries_ = 0;

  DeltaJournal journal_;
  bool topIsObject_ = false;
  bool sawPath_ = false;
  bool sawPlan_ = false;
  IntegerField originalSize_;
  json identity_;
  std::string identityKey_;
  EntryParts parts_;
  Base64::StreamDecoder base64_;
  Bytes addedBytes_;
  // The furthest end of the plan's original ranges.
  int64_t planEnd_ = 0;
  Deferred pathError_, identityError_, planError_;
};

// Reads JSON text a piece at a time, strictly (RFC 8259, as the library's parser reads it: a
// byte-order mark only first, valid UTF-8 and escapes, nothing after the value), and hands its
// events to the handler. It holds a piece of the text and at most the longest value a journal
// has; past that, or nested past the deepest a journal is, the text is refused at once.
class Scanner {
 public:
  Scanner(const JournalDecoder::Pieces& next, Handler& handler) : next_(next), handler_(handler) {}

  void run() {
    if (peek() == 0xEF) {
      get();
      if (get() != 0xBB || get() != 0xBF) fail();
    }
    for (;;) {
      if (!value()) continue;
      // After a whole value: the next one of its container, or the container's end.
      for (;;) {
        space();
        const int c = get();
        if (depth_ == 0) {
          if (c != kEnd) fail();
          return;
        }
        if (c == ',') {
          if (inObject()) key();
          break;
        }
        if (c != (inObject() ? '}' : ']')) fail();
        close();
      }
    }
  }

 private:
  static constexpr int kEnd = -1;
  static_assert(DeltaJournalStore::kDeepestNesting <= 64, "one bit a level");

  [[noreturn]] static void fail() { throw JournalMalformedError::notJSON(); }

  bool more() {
    if (at_ < piece_.size()) return true;
    if (ended_) return false;
    piece_ = next_();
    at_ = 0;
    ended_ = piece_.empty();
    return !ended_;
  }
  int peek() { return more() ? uint8_t(piece_[at_]) : kEnd; }
  int get() { return more() ? uint8_t(piece_[at_++]) : kEnd; }
  void space() {
    do {
      while (at_ < piece_.size()) {
        const char c = piece_[at_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++at_;
      }
    } while (more());
  }

  // Reads a value; false when it opened a container whose first value comes next.
  bool value() {
    space();
    const int c = get();
    switch (c) {
      case '{':
        open(true);
        handler_.startObject();
        space();
        if (peek() == '}') {
          get();
          close();
          return true;
        }
        key();
        return false;
      case '[':
        open(false);
        handler_.startArray();
        space();
        if (peek() == ']') {
          get();
          close();
          return true;
        }
        return false;
      case '"':
        if (handler_.streams()) {
          handler_.streamStart();
          string(true);
          handler_.streamEnd();
        } else {
          string(false);
          handler_.string(text_);
        }
        return true;
      case 't':
        literal("rue");
        handler_.boolean(true);
        return true;
      case 'f':
        literal("alse");
        handler_.boolean(false);
        return true;
      case 'n':
        literal("ull");
        handler_.null();
        return true;
      default:
        if (c != '-' && (c < '0' || c > '9')) fail();
        number(c);
        return true;
    }
  }

  void key() {
    space();
    if (get() != '"') fail();
    string(false);
    handler_.key(text_);
    space();
    if (get() != ':') fail();
  }

  void literal(std::string_view rest) {
    for (const char c : rest) {
      if (get() != c) fail();
    }
  }

  void open(bool object) {
    if (depth_ == DeltaJournalStore::kDeepestNesting) {
      throw JournalMalformedError::deepNesting(DeltaJournalStore::kDeepestNesting);
    }
    const uint64_t bit = uint64_t(1) << depth_;
    objects_ = object ? objects_ | bit : objects_ & ~bit;
    ++depth_;
  }
  bool inObject() const { return (objects_ >> (depth_ - 1) & 1) != 0; }
  void close() {
    --depth_;
    handler_.endContainer();
  }

  // The characters of a string as written, counted against the longest a journal has unless they
  // are streamed.
  void count(uint64_t n) {
    written_ += n;
    if (!streaming_ && written_ > DeltaJournalStore::kLongestText) {
      throw JournalMalformedError::longText(DeltaJournalStore::kLongestText);
    }
  }
  void emit(std::string_view text) {
    if (streaming_) {
      handler_.streamPiece(text);
    } else {
      text_.append(text);
    }
  }

  // After the opening quote: the string's text, unescaped, into text_ or to the handler.
  void string(bool streaming) {
    streaming_ = streaming;
    written_ = 0;
    text_.clear();
    for (;;) {
      if (!more()) fail();
      const size_t from = at_;
      while (at_ < piece_.size()) {
        const uint8_t c = uint8_t(piece_[at_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++at_;
      }
      if (at_ > from) {
        count(at_ - from);
        emit(piece_.substr(from, at_ - from));
        continue;
      }
      const int c = get();
      if (c == '"') return;
      if (c < 0x20) fail();
      char utf8[4];
      count(1);
      emit(std::string_view(utf8, c == '\\' ? escape(utf8) : character(c, utf8)));
    }
  }

  int counted() {
    count(1);
    return get();
  }

  // After a backslash.
  size_t escape(char* out) {
    const int c = counted();
    switch (c) {
      case '"':
      case '\\':
      case '/': out[0] = char(c); return 1;
      case 'b': out[0] = '\b'; return 1;
      case 'f': out[0] = '\f'; return 1;
      case 'n': out[0] = '\n'; return 1;
      case 'r': out[0] = '\r'; return 1;
      case 't': out[0] = '\t'; return 1;
      case 'u': break;
      default: fail();
    }
    uint32_t code = hex();
    if (code >= 0xDC00 && code <= 0xDFFF) fail();
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (counted() != '\\' || counted() != 'u') fail();
      const uint32_t low = hex();
      if (low < 0xDC00 || low > 0xDFFF) fail();
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (code < 0x80) {
      out[0] = char(code);
      return 1;
    }
    if (code < 0x800) {
      out[0] = char(0xC0 | code >> 6);
      out[1] = char(0x80 | (code & 0x3F));
      return 2;
    }
    if (code < 0x10000) {
      out[0] = char(0xE0 | code >> 12);
      out[1] = char(0x80 | (code >> 6 & 0x3F));
      out[2] = char(0x80 | (code & 0x3F));
      return 3;
    }
    out[0] = char(0xF0 | code >> 18);
    out[1] = char(0x80 | (code >> 12 & 0x3F));
    out[2] = char(0x80 | (code >> 6 & 0x3F));
    out[3] = char(0x80 | (code & 0x3F));
    return 4;
  }

  uint32_t hex() {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = counted();
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        fail();
      }
      code = code << 4 | uint32_t(digit);
    }
    return code;
  }

  // A character of more than one byte (RFC 3629), starting with `first`.
  size_t character(int first, char* out) {
    struct Form {
      int lowest, highest;  // of the first byte
      int secondLow, secondHigh;
      size_t length;
    };
    static constexpr Form kForms[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    for (const Form& form : kForms) {
      if (first < form.lowest || first > form.highest) continue;
      out[0] = char(first);
      for (size_t i = 1; i < form.length; ++i) {
        const int c = counted();
        if (c < (i == 1 ? form.secondLow : 0x80) || c > (i == 1 ? form.secondHigh : 0xBF)) fail();
        out[i] = char(c);
      }
      return form.length;
    }
    fail();
  }

  // A number from its first character, read as the library reads it: an integer that fits 64 bits
  // as one, anything else as a double.
  void number(int first) {
    number_.clear();
    auto take = [this](int c) {
      if (number_.size() == DeltaJournalStore::kLongestNumber) {
        throw JournalMalformedError::longNumber(DeltaJournalStore::kLongestNumber);
      }
      number_.push_back(char(c));
    };
    auto digit = [](int c) { return c >= '0' && c <= '9'; };
    auto digits = [&] {
      if (!digit(peek())) fail();
      while (digit(peek())) take(get());
    };
    take(first);
    int lead = first;
    if (first == '-') {
      lead = get();
      if (!digit(lead)) fail();
      take(lead);
    }
    if (lead != '0') {
      while (digit(peek())) take(get());
    }
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      take(get());
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      take(get());
      if (peek() == '+' || peek() == '-') take(get());
      digits();
    }
    const char* begin = number_.data();
    const char* end = begin + number_.size();
    if (integer && first == '-') {
      int64_t v = 0;
      if (std::from_chars(begin, end, v).ec == std::errc()) return handler_.integer(v);
    } else if (integer) {
      uint64_t v = 0;
      if (std::from_chars(begin, end, v).ec == std::errc()) return handler_.unsignedInteger(v);
    }
    double v = 0;
    if (std::from_chars(begin, end, v).ec == std::errc::result_out_of_range) {
      // Past the range of a double it is no number the library reads; below it, zero.
      const size_t exponent = number_.find_first_of("eE");
      if (exponent == std::string::npos || number_[exponent + 1] != '-') fail();
      v = first == '-' ? -0.0 : 0.0;
    }
    handler_.floating(v);
  }

  const JournalDecoder::Pieces& next_;
  Handler& handler_;
  std::string_view piece_;
  size_t at_ = 0;
  bool ended_ = false;
  uint64_t depth_ = 0;
  uint64_t objects_ = 0;  // a bit a level: an object, not an array
  std::string text_;
  bool streaming_ = false;
  uint64_t written_ = 0;
  std::string number_;
};

// The text of a stream a piece at a time.
JournalDecoder::Pieces piecesOf(std::istream& input, std::vector<char>& buffer) {
  return [&input, &buffer]() -> std::string_view {
    input.read(buffer.data(), std::streamsize(buffer.size()));
    return std::string_view(buffer.data(), size_t(input.gcount()));
  };
}

// The pieces of a text up to the longest header; asked for more, they refuse the text.
JournalDecoder::Pieces headerOf(const JournalDecoder::Pieces& next) {
  return [&next, left = DeltaJournalStore::kLongestHeader, cut = false]() mutable {
    std::string_view piece = cut ? std::string_view() : next();
    if (cut || (left == 0 && !piece.empty())) {
      throw JournalMalformedError::longHeader(DeltaJournalStore::kLongestHeader);
    }
    if (piece.size() > left) {
      piece = piece.substr(0, size_t(left));
      cut = true;
    }
    left -= piece.size();
    return piece;
  };
}

DeltaJournal run(Handler& handler, const JournalDecoder::Pieces& next) {
  Scanner(next, handler).run();
  return handler.finish();
}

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
  std::vector<char> buffer(size_t(1) << 16);
  return decode(piecesOf(input, buffer), entryLimit);
}

DeltaJournal decodeHeader(std::istream& input) {
  std::vector<char> buffer(size_t(1) << 12);
  return decodeHeader(piecesOf(input, buffer));
}

DeltaJournal decode(std::string_view text, uint64_t entryLimit) {
  return decode([text]() mutable { return std::exchange(text, std::string_view()); }, entryLimit);
}

DeltaJournal decode(const Pieces& next, uint64_t entryLimit, const JournalSummary* sizes) {
  Handler handler(entryLimit, Reading::journal, sizes);
  return run(handler, next);
}

DeltaJournal decodeHeader(const Pieces& next) {
  Handler handler(0, Reading::header);
  try {
    Scanner(headerOf(next), handler).run();
  } catch (const Handler::HeaderRead&) {
  }
  return handler.finish();
}

JournalSummary check(const Pieces& next, uint64_t entryLimit) {
  Handler handler(entryLimit, Reading::check);
  run(handler, next);
  return handler.summary();
}

}  // namespace JournalDecoder

}  // namespace quarn
