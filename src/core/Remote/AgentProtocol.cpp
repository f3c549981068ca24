/*
 * Turns requests and responses into compact JSON text and back. On the way out, append writes the
 * id and hands the variant to a writer struct, which adds the text of the case it holds straight
 * to the caller's string. On the way in, the body is parsed into a JSON tree, the single known
 * member name picks the case, and checked field readers fill it or throw AgentDecodingError. Line
 * start lists get special treatment in both directions: digit tricks and presized buffers when
 * writing, and a direct byte reader that is tried before the general parser when reading.
 */
#include "Remote/AgentProtocol.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "Encoding/UTF8Decoding.h"

namespace quarn {

// Returns a copy of the text, so the result stays usable after the response is gone.
std::optional<std::string> AgentResponse::errorMessage() const {
  if (auto* error = as<Error>()) return error->message;
  return std::nullopt;
}

namespace {

// MARK: Writing

void appendRaw(std::string& out, std::string_view text) { out.append(text); }

void appendInt(std::string& out, int64_t value) {
  // The longest value, the lowest int64_t, takes 20 characters with its sign, so to_chars cannot
  // run out of room and its error code needs no check.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

// The decimal text of line starts, which ascend by small steps: each step is added to the digits
// of the number before instead of converting the whole number again. Anything else is converted.
// Each write needs 20 bytes of room at p; those past the end it returns may be overwritten.
class AscendingDecimals {
 public:
  // Adds the step to the kept digits from the right. After 998, a step of 5 gives 8+5=13, so '3'
  // carry 1, then '0' carry 1 and '0' carry 1; the last carry goes in front and the text is 1003.
  char* write(char* p, int64_t value) {
    if (value < 0) {
      length_ = 0;  // converted every time, and so is the number after it
      return std::to_chars(p, p + 20, value).ptr;
    }
    // The order of the tests matters: length_ of 0 means value_ is stale or unset, and only once
    // value is known not to be below value_ is the subtraction a true step. A step of exactly
    // kMaxStep is converted too.
    if (length_ == 0 || value < value_ || value - value_ >= kMaxStep) {
      length_ = int(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_);
      value_ = value;
      return copy(p);
    }
    // The whole step enters as the first carry, so it may be larger than one digit: 7 plus 1234
    // gives 1241 at the last place, which leaves '1' there and carries 124.
    uint64_t carry = uint64_t(value - value_);
    value_ = value;
    for (int i = length_ - 1; carry != 0 && i >= 0; --i) {
      const uint64_t sum = uint64_t(digits_[i] - '0') + carry;
      digits_[i] = char('0' + sum % 10);
      carry = sum / 10;
    }
    if (carry != 0) {
      // More digits than before: the carry's digits go in front.
      char front[24];
      const int grown = int(std::to_chars(front, front + sizeof front, carry).ptr - front);
      // The old digits move first, since the new ones land where they stood; memmove is needed
      // because the two ranges can overlap.
      std::memmove(digits_ + grown, digits_, size_t(length_));
      std::memcpy(digits_, front, size_t(grown));
      length_ += grown;
    }
    return copy(p);
  }

 private:
  // Returns the end of the real digits, though up to 16 bytes may have been stored. The caller
  // must write the next text at that end, or cut the string there, to get rid of the surplus.
  char* copy(char* p) const {
    // One fixed copy for the usual lengths.
    if (length_ <= 16) {
      std::memcpy(p, digits_, 16);
    } else {
      std::memcpy(p, digits_, size_t(length_));
    }
    return p + length_;
  }

  // Steps under this limit keep the carry small; larger ones gain little from digit addition and
  // are converted whole.
  static constexpr int64_t kMaxStep = 1'000'000;
  char digits_[24] = {};
  int length_ = 0;
  int64_t value_ = 0;
};

// Steps are mostly a line's length, a few digits: below 10000 they are written from a table of
// digit pairs with no branch on their length; the rest are converted.
constexpr uint64_t kSmallStep = 10'000;

// A step in decimal, followed by a comma.
struct DecimalStep {
  // Lets the last write of a list spill past its own text without leaving the string; appendSteps
  // adds this room and trims it again.
  static constexpr size_t kRoom = 21;  // bytes a write may touch past the end of what it writes
  // Must agree with write to the byte, since appendSteps sizes the string from it. The count
  // includes the comma: 7 takes 2 bytes and 1234 takes 5.
  static size_t length(uint64_t step) {
    if (step < kSmallStep) return size_t(2 + (step >= 10) + (step >= 100) + (step >= 1000));
    char buffer[24];
    // The cast to signed matches the one in write. A start that lies 2 below the one before has
    // the step 2^64-2, which is written as -2 and counted as 3 bytes with its comma.
    return size_t(std::to_chars(buffer, buffer + sizeof buffer, int64_t(step)).ptr - buffer) + 1;
  }
  // For 42 the pairs are "00" and "42", so the word holds "0042,". Two digits are wanted, the
  // shift drops 8*(4-2)=16 bits, and "42," is left at the front. Zero keeps one digit and becomes
  // "0,".
  static char* write(char* p, uint64_t step) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // The shift relies on the first character being the lowest byte of the word, so on other byte
    // orders every step goes through to_chars.
    if (std::endian::native == std::endian::little && step < kSmallStep) {
      // Four digits and the comma in one word, whose leading zeros are then shifted out.
      uint16_t high, low;
      std::memcpy(&high, kPairs + 2 * (step / 100), 2);
      std::memcpy(&low, kPairs + 2 * (step % 100), 2);
      const size_t digits = length(step) - 1;
      const uint64_t word = (uint64_t(high) | uint64_t(low) << 16 | uint64_t(',') << 32) >> (8 * (4 - digits));
      // Stores 8 bytes although at most 5 count. The rest is overwritten by the next step or
      // trimmed by appendSteps.
      std::memcpy(p, &word, 8);
      return p + digits + 1;
    }
    p = std::to_chars(p, p + 20, int64_t(step)).ptr;
    *p = ',';
    return p + 1;
  }
};

// A packed step: its bits above the lowest 6 in continuing characters, 4 bits each, then the
// lowest 6 in an ending character.
constexpr char kPackedEnding[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// No character is in both sets, so an ending character by itself marks where a step stops and no
// separator is needed between steps.
constexpr char kPackedContinuing[] = "!#$%&'()*+,./:;=";

// A step of 100 has 7 bits and takes two characters: 100>>6 is 1, written '#', and 100&63 is 36,
// written 'k'. Zero is the single character 'A'.
struct PackedStep {
  static constexpr size_t kRoom = 0;
  // One ending character covers up to 6 bits, and each further 4 bits or part of them adds one
  // more. So 6 bits give 1, 7 to 10 bits give 2, 11 bits give 3, and a full 64 bits give 16.
  static size_t length(uint64_t step) { return 1 + size_t(std::max(int(std::bit_width(step)), 6) - 3) / 4; }
  static char* write(char* p, uint64_t step) {
    // Shift starts at the highest group and falls by 4 down to 6, the group just above the ending
    // character's bits. With one character it starts at 2 and the loop is skipped.
    for (size_t shift = 4 * (length(step) - 1) + 2; shift > 2; shift -= 4) {
      *p++ = kPackedContinuing[(step >> shift) & 15];
    }
    *p++ = kPackedEnding[step & 63];
    return p;
  }
};

// The starts as steps (the first start, then each less the one before, taken modulo 2^64 as the
// reader adds them up, so any list comes back as it was). Sized exactly first, so a large answer is
// neither over-allocated nor cleared beyond what it holds.
template <class Step>
void appendSteps(std::string& out, const std::vector<int64_t>& starts) {
  // The first pass only measures. Both passes must take the same differences, because the second
  // writes through a raw pointer with no bounds check.
  size_t length = 0;
  uint64_t previous = 0;
  for (int64_t start : starts) {
    length += Step::length(uint64_t(start) - previous);
    previous = uint64_t(start);
  }
  const size_t at = out.size();
  out.resize(at + length + Step::kRoom);
  // Taken after the resize, which may move the string's buffer.
  char* p = out.data() + at;
  previous = 0;
  for (int64_t start : starts) {
    p = Step::write(p, uint64_t(start) - previous);
    previous = uint64_t(start);
  }
  // Drops the spare room, so the string ends right after the last step's text.
  out.resize(at + length);
}

// The value of each packed character: an ending one's 0 to 63, a continuing one's 64 to 79; 255 for
// every other byte.
constexpr std::array<uint8_t, 256> kPackedValues = [] {
  std::array<uint8_t, 256> values{};
  values.fill(255);
  for (int i = 0; i < 64; ++i) values[uint8_t(kPackedEnding[i])] = uint8_t(i);
  for (int i = 0; i < 16; ++i) values[uint8_t(kPackedContinuing[i])] = uint8_t(64 + i);
  return values;
}();

// Appends the starts that packed steps add up to; false when the text is not packed steps (a
// character outside both sets, a step cut short, or one past 64 bits).
bool unpackSteps(std::string_view text, std::vector<int64_t>& starts) {
  // Works through the text one character at a time: a continuing one shifts 4 bits into step, an
  // ending one completes it and adds it to sum. "#k" gives 1, then 1<<6|36 = 100. Empty text is
  // valid and adds nothing. On false, starts may already hold some values, so the caller has to
  // discard it.
  uint64_t sum = 0, step = 0;
  // Needed beside step, because a text that ends in '!' is cut short and yet leaves step at 0.
  bool continued = false;
  for (char c : text) {
    const uint8_t value = kPackedValues[uint8_t(c)];
    if (value < 64) {
      // The 6 bits to come would push out whatever lies in the top 6, so a step with any of those
      // set does not fit 64 bits. The test for continuing characters does the same with 4.
      if (step >> 58) return false;
      // Unsigned addition wraps modulo 2^64, which undoes the writer's wrapped subtraction and
      // brings back lists that descend or hold negative values.
      sum += step << 6 | value;
      starts.push_back(int64_t(sum));
      step = 0;
      continued = false;
    } else if (value < 80) {
      if (step >> 60) return false;
      step = step << 4 | (value - 64);
      continued = true;
    } else {
      return false;
    }
  }
  return !continued;
}

// True for bytes that cannot simply be copied into a JSON string: control characters, the quote,
// the backslash, and non-ASCII bytes, whose UTF-8 must be checked first.
bool needsAttention(uint8_t byte) { return byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80; }

// Copies runs of plain bytes in one go and stops only at bytes that need an escape or a UTF-8
// check. The quotes around the text are written here too.
void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // One allocation for a large text (file content in base64) instead of a series of regrowths.
  if (text.size() > out.capacity() - out.size())
    out.reserve(std::max(out.size() + text.size() + 64, 2 * out.capacity()));
  out.push_back('"');
  auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t plain = i;
    while (plain < bytes.size() && !needsAttention(bytes[plain])) ++plain;
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == bytes.size()) break;
    uint8_t byte = bytes[i];
    if (byte >= 0x80) {
      size_t subpart = 1;
      // A length of 0 is handled as a bad sequence: one replacement character stands for subpart
      // bytes, and at least one byte is skipped so that the loop moves on.
      size_t length = utf8SequenceLength(bytes.subspan(i), &subpart);
      if (length) {
        out.append(text.data() + i, length);
        i += length;
      } else {
        out.append("\xEF\xBF\xBD");
        i += std::max<size_t>(subpart, 1);
      }
      continue;
    }
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    ++i;
  }
  out.push_back('"');
}

// The key is copied without escaping, so it must be plain text; the callers here pass fixed names.
void appendKey(std::string& out, std::string_view key) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

// Called through std::visit, so it needs an overload for every case of the request variant, or the
// build fails. Member names must match those that request() looks up.
struct RequestWriter {
  std::string& out;
  void operator()(const AgentRequest::Ping& c) {
    appendRaw(out, "{\"ping\":{\"version\":");
    appendInt(out, c.version);
    appendRaw(out, "}}");
  }
  void pathCase(std::string_view name, const std::string& path) {
    out.append("{");
    appendKey(out, name);
    appendRaw(out, "{\"path\":");
    appendString(out, path);
    appendRaw(out, "}}");
  }
  void operator()(const AgentRequest::Open& c) { pathCase("open", c.path); }
  void operator()(const AgentRequest::Stat& c) { pathCase("stat", c.path); }
  void operator()(const AgentRequest::List& c) { pathCase("list", c.path); }
  void operator()(const AgentRequest::ReadRange& c) {
    appendRaw(out, "{\"readRange\":{\"handle\":");
    appendInt(out, c.handle);
    appendRaw(out, ",\"start\":");
    appendInt(out, c.start);
    appendRaw(out, ",\"length\":");
    appendInt(out, c.length);
    appendRaw(out, "}}");
  }
  void operator()(const AgentRequest::IndexLines& c) {
    appendRaw(out, "{\"indexLines\":{\"handle\":");
    appendInt(out, c.handle);
    // Left out unless asked for, so the request is the one every agent has always read.
    if (c.form != LineStartForm::starts) appendRaw(out, ",\"steps\":true");
    if (c.form == LineStartForm::packed) appendRaw(out, ",\"packed\":true");
    appendRaw(out, "}}");
  }
  void operator()(const AgentRequest::Search& c) {
    appendRaw(out, "{\"search\":{\"handle\":");
    appendInt(out, c.handle);
    appendRaw(out, ",\"query\":");
    appendString(out, c.query);
    appendRaw(out, ",\"start\":");
    appendInt(out, c.start);
    appendRaw(out, ",\"length\":");
    appendInt(out, c.length);
    appendRaw(out, ",\"caseSensitive\":");
    appendBool(out, c.caseSensitive);
    appendRaw(out, ",\"wholeWord\":");
    appendBool(out, c.wholeWord);
    appendRaw(out, "}}");
  }
  void operator()(const AgentRequest::Write& c) {
    appendRaw(out, "{\"write\":{\"handle\":");
    appendInt(out, c.handle);
    appendRaw(out, ",\"path\":");
    appendString(out, c.path);
    appendRaw(out, ",\"plan\":[");
    // A piece is written as it stands: with both members they are separated by a comma, with
    // neither it becomes {}.
    for (size_t i = 0; i < c.plan.size(); ++i) {
      const PlanPiece& piece = c.plan[i];
      if (i) out.push_back(',');
      out.push_back('{');
      if (piece.original) {
        appendRaw(out, "\"original\":[");
        for (size_t k = 0; k < piece.original->size(); ++k) {
          if (k) out.push_back(',');
          appendInt(out, (*piece.original)[k]);
        }
        out.push_back(']');
      }
      if (piece.addedBase64) {
        if (piece.original) out.push_back(',');
        appendKey(out, "addedBase64");
        appendString(out, *piece.addedBase64);
      }
      out.push_back('}');
    }
    appendRaw(out, "]}}");
  }
  void operator()(const AgentRequest::Close& c) {
    appendRaw(out, "{\"close\":{\"handle\":");
    appendInt(out, c.handle);
    appendRaw(out, "}}");
  }
};

// The counterpart for answers, with the same rule: one overload for each case, and member names
// equal to those read in response().
struct ResponseWriter {
  std::string& out;
  void operator()(const AgentResponse::Pong& c) {
    appendRaw(out, "{\"pong\":{\"version\":");
    appendInt(out, c.version);
    appendRaw(out, "}}");
  }
  void operator()(const AgentResponse::Opened& c) {
    appendRaw(out, "{\"opened\":{\"handle\":");
    appendInt(out, c.handle);
    appendRaw(out, ",\"byteCount\":");
    appendInt(out, c.byteCount);
    appendRaw(out, ",\"identity\":");
    appendString(out, c.identity);
    appendRaw(out, "}}");
  }
  void operator()(const AgentResponse::PathKind& c) {
    appendRaw(out, "{\"pathKind\":{\"isDirectory\":");
    appendBool(out, c.isDirectory);
    appendRaw(out, ",\"byteCount\":");
    appendInt(out, c.byteCount);
    appendRaw(out, "}}");
  }
  void operator()(const AgentResponse::Listing& c) {
    appendRaw(out, "{\"listing\":{\"entries\":[");
    for (size_t i = 0; i < c.entries.size(); ++i) {
      if (i) out.push_back(',');
      appendRaw(out, "{\"name\":");
      appendString(out, c.entries[i].name);
      appendRaw(out, ",\"isDirectory\":");
      appendBool(out, c.entries[i].isDirectory);
      out.push_back('}');
    }
    appendRaw(out, "]}}");
  }
  void operator()(const AgentResponse::ByteContent& c) {
    appendRaw(out, "{\"bytes\":{\"base64\":");
    appendString(out, c.base64);
    // An unset optional member is left out rather than written as null; the reader takes both as
    // absent.
    if (c.identity) {
      appendRaw(out, ",\"identity\":");
      appendString(out, *c.identity);
    }
    if (c.byteCount) {
      appendRaw(out, ",\"byteCount\":");
      appendInt(out, *c.byteCount);
    }
    appendRaw(out, "}}");
  }
  void operator()(const AgentResponse::IndexProgress& c) {
    // Each form opens the object and closes its own list or string, so the "done" member after the
    // switch can follow any of them.
    switch (c.form) {
      case LineStartForm::starts: {
        appendRaw(out, "{\"indexProgress\":{\"lineStarts\":[");
        // At most 20 digits and a comma per start.
        size_t at = out.size();
        // Start number i begins at most 21*i bytes in, so the 20 bytes that write asks for are
        // there even for the last one.
        out.resize(at + c.lineStarts.size() * 21);
        char* p = out.data() + at;
        AscendingDecimals decimals;
        for (size_t i = 0; i < c.lineStarts.size(); ++i) {
          if (i) *p++ = ',';
          p = decimals.write(p, c.lineStarts[i]);
        }
        // Cuts off both the unused estimate and the surplus bytes that the last write may have
        // left behind its digits.
        out.resize(size_t(p - out.data()));
        appendRaw(out, "]");
        break;
      }
      case LineStartForm::steps:
        appendRaw(out, "{\"indexProgress\":{\"lineStartSteps\":[");
        appendSteps<DecimalStep>(out, c.lineStarts);
        // Each step brings its own comma, so the last one has to go. Without the test, an empty
        // list would lose its opening bracket.
        if (!c.lineStarts.empty()) out.pop_back();  // the last comma
        appendRaw(out, "]");
        break;
      case LineStartForm::packed:
        // Every packed character is plain in a JSON string.
        appendRaw(out, "{\"indexProgress\":{\"lineStartPacked\":\"");
        appendSteps<PackedStep>(out, c.lineStarts);
        appendRaw(out, "\"");
        break;
    }
    appendRaw(out, ",\"done\":");
    appendBool(out, c.done);
    appendRaw(out, "}}");
  }
  void operator()(const AgentResponse::Match& c) {
    appendRaw(out, "{\"match\":{\"start\":");
    appendInt(out, c.start);
    appendRaw(out, ",\"length\":");
    appendInt(out, c.length);
    appendRaw(out, "}}");
  }
  void operator()(const AgentResponse::SearchDone&) { appendRaw(out, "{\"searchDone\":{}}"); }
  void operator()(const AgentResponse::Ok&) { appendRaw(out, "{\"ok\":{}}"); }
  void operator()(const AgentResponse::Error& c) {
    appendRaw(out, "{\"error\":{\"_0\":");
    appendString(out, c.message);
    appendRaw(out, "}}");
  }
};

// MARK: Reading

using Json = nlohmann::json;

// Being marked noreturn lets parse end in its catch block, and the field readers go on after a
// failed check, without a dummy return value.
[[noreturn]] void fail(const std::string& message) { throw AgentDecodingError(message); }

// Finds a required member; null counts as missing. The reference points into the parsed tree, so
// the tree must outlive it.
const Json& field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) fail(std::string("No value associated with key \"") + key + "\".");
  return *it;
}

// Accepts only whole numbers that fit int64_t. The library keeps non-negative integers as
// unsigned, so that kind is tested first: 2^63 is refused here instead of turning negative. A
// value such as 1.0 is a floating-point number and is refused as well.
int64_t integer(const Json& value, const char* key) {
  if (value.is_number_unsigned()) {
    auto v = value.get<uint64_t>();
    if (v > uint64_t(std::numeric_limits<int64_t>::max()))
      fail(std::string("Number out of range for \"") + key + "\".");
    return int64_t(v);
  }
  if (!value.is_number_integer()) fail(std::string("Expected an integer for \"") + key + "\".");
  return value.get<int64_t>();
}

int64_t integerField(const Json& object, const char* key) { return integer(field(object, key), key); }

std::string stringField(const Json& object, const char* key) {
  const Json& value = field(object, key);
  if (!value.is_string()) fail(std::string("Expected a string for \"") + key + "\".");
  return value.get<std::string>();
}

bool boolField(const Json& object, const char* key) {
  const Json& value = field(object, key);
  if (!value.is_boolean()) fail(std::string("Expected a Boolean for \"") + key + "\".");
  return value.get<bool>();
}

const Json& objectField(const Json& object, const char* key) {
  const Json& value = field(object, key);
  if (!value.is_object()) fail(std::string("Expected an object for \"") + key + "\".");
  return value;
}

const Json& arrayField(const Json& object, const char* key) {
  const Json& value = field(object, key);
  if (!value.is_array()) fail(std::string("Expected an array for \"") + key + "\".");
  return value;
}

// Turns the JSON library's exceptions into AgentDecodingError, so callers have one error type to
// handle, and makes sure that the top level is an object before members are looked up.
Json parse(std::span<const uint8_t> body) {
  try {
    Json json = Json::parse(body.begin(), body.end());
    if (!json.is_object()) fail("Expected an object.");
    return json;
  } catch (const Json::exception& error) {
    fail(std::string("The data is not valid JSON: ") + error.what());
  }
}

// The one member of an enumeration object that names a known case.
template <size_t N>
std::pair<size_t, const Json*> caseOf(const Json& object, const char* const (&names)[N]) {
  if (!object.is_object()) fail("Expected an object.");
  size_t found = N;
  const Json* payload = nullptr;
  size_t count = 0;
  for (size_t i = 0; i < N; ++i) {
    auto it = object.find(names[i]);
    if (it == object.end()) continue;
    ++count;
    found = i;
    payload = &*it;
  }
  if (count != 1) fail("Invalid number of keys found, expected one.");
  if (!payload->is_object()) fail(std::string("Expected an object for \"") + names[found] + "\".");
  return {found, payload};
}

// The positions are the case numbers in the switch of request(), where the last one is the
// default. A new name needs its own number there.
constexpr const char* kRequestCases[] = {"ping",       "open",   "stat",  "list", "readRange",
                                         "indexLines", "search", "write", "close"};
// Tied in the same way to the switch in response(), with "error" as the default.
constexpr const char* kResponseCases[] = {"pong",          "opened", "pathKind",   "listing", "bytes",
                                          "indexProgress", "match",  "searchDone", "ok",      "error"};

// Checks types only: a piece with both members, with neither, or with a range of any number of
// integers is accepted as it came. Null members count as absent.
PlanPiece planPiece(const Json& value) {
  if (!value.is_object()) fail("Expected an object for a plan piece.");
  PlanPiece piece;
  if (auto it = value.find("original"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) fail("Expected an array for \"original\".");
    std::vector<int64_t> range;
    for (const Json& element : *it) range.push_back(integer(element, "original"));
    piece.original = std::move(range);
  }
  if (auto it = value.find("addedBase64"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) fail("Expected a string for \"addedBase64\".");
    piece.addedBase64 = it->get<std::string>();
  }
  return piece;
}

AgentRequest request(const Json& object) {
  auto [index, payloadPointer] = caseOf(object, kRequestCases);
  const Json& p = *payloadPointer;
  switch (index) {
    case 0: return AgentRequest::ping(integerField(p, "version"));
    case 1: return AgentRequest::open(stringField(p, "path"));
    case 2: return AgentRequest::stat(stringField(p, "path"));
    case 3: return AgentRequest::list(stringField(p, "path"));
    case 4:
      return AgentRequest::readRange(integerField(p, "handle"), integerField(p, "start"), integerField(p, "length"));
    case 5: {
      // Absent and null both mean not asked for; any other value that is not a Boolean still
      // throws.
      auto asked = [&](const char* key) {
        auto member = p.find(key);
        return member != p.end() && !member->is_null() && boolField(p, key);
      };
      // Both are read before one is chosen, so a mistyped "steps" is reported even when "packed"
      // is true. Packed wins when both are true.
      const bool packed = asked("packed"), steps = asked("steps");
      return AgentRequest::indexLines(integerField(p, "handle"), packed  ? LineStartForm::packed
                                                                 : steps ? LineStartForm::steps
                                                                         : LineStartForm::starts);
    }
    case 6:
      return AgentRequest::search(integerField(p, "handle"), stringField(p, "query"), integerField(p, "start"),
                                  integerField(p, "length"), boolField(p, "caseSensitive"), boolField(p, "wholeWord"));
    case 7: {
      std::vector<PlanPiece> plan;
      for (const Json& element : arrayField(p, "plan")) plan.push_back(planPiece(element));
      return AgentRequest::write(integerField(p, "handle"), stringField(p, "path"), std::move(plan));
    }
    default: return AgentRequest::close(integerField(p, "handle"));
  }
}

AgentResponse response(const Json& object) {
  auto [index, payloadPointer] = caseOf(object, kResponseCases);
  const Json& p = *payloadPointer;
  switch (index) {
    case 0: return AgentResponse::pong(integerField(p, "version"));
    case 1:
      return AgentResponse::opened(integerField(p, "handle"), integerField(p, "byteCount"), stringField(p, "identity"));
    case 2: return AgentResponse::pathKind(boolField(p, "isDirectory"), integerField(p, "byteCount"));
    case 3: {
      std::vector<RemoteDirectoryEntry> entries;
      for (const Json& element : arrayField(p, "entries")) {
        if (!element.is_object()) fail("Expected an object for a directory entry.");
        entries.push_back({stringField(element, "name"), boolField(element, "isDirectory")});
      }
      return AgentResponse::listing(std::move(entries));
    }
    case 4: {
      std::optional<std::string> identity;
      std::optional<int64_t> byteCount;
      if (auto it = p.find("identity"); it != p.end() && !it->is_null()) identity = stringField(p, "identity");
      if (auto it = p.find("byteCount"); it != p.end() && !it->is_null()) byteCount = integerField(p, "byteCount");
      return AgentResponse::bytes(stringField(p, "base64"), std::move(identity), byteCount);
    }
    case 5: {
      // The forms are tried from packed to steps to plain starts, and the first member present and
      // not null decides; the others are then not looked at.
      if (auto packed = p.find("lineStartPacked"); packed != p.end() && !packed->is_null()) {
        std::vector<int64_t> lineStarts;
        if (!packed->is_string() || !unpackSteps(packed->get_ref<const std::string&>(), lineStarts)) {
          fail("Expected packed line start steps for \"lineStartPacked\".");
        }
        return AgentResponse::indexProgress(std::move(lineStarts), boolField(p, "done"), LineStartForm::packed);
      }
      auto stepsMember = p.find("lineStartSteps");
      const bool steps = stepsMember != p.end() && !stepsMember->is_null();
      const char* key = steps ? "lineStartSteps" : "lineStarts";
      const Json& starts = arrayField(p, key);
      std::vector<int64_t> lineStarts;
      lineStarts.reserve(starts.size());
      uint64_t sum = 0;
      for (const Json& element : starts) {
        const int64_t value = integer(element, key);
        // Steps are added up and starts are taken as they are: the steps 0, 12, 30 give the starts
        // 0, 12, 42. The sum is unsigned, so a negative step wraps to the right value.
        sum = steps ? sum + uint64_t(value) : uint64_t(value);
        lineStarts.push_back(int64_t(sum));
      }
      return AgentResponse::indexProgress(std::move(lineStarts), boolField(p, "done"),
                                          steps ? LineStartForm::steps : LineStartForm::starts);
    }
    case 6: return AgentResponse::match(integerField(p, "start"), integerField(p, "length"));
    case 7: return AgentResponse::searchDone();
    case 8: return AgentResponse::ok();
    default: return AgentResponse::error(stringField(p, "_0"));
  }
}

// The index's answers are the bulk of a conversation (eleven million starts for a 1 GiB log), and
// the agent writes them in one compact form (the starts or their steps): that form is read here
// directly, and anything else, including every form this does not take, by the general parser below.
class CompactIndexProgressReader {
 public:
  // Keeps bare pointers into body, so the bytes must outlive the reader.
  explicit CompactIndexProgressReader(std::span<const uint8_t> body)
      : p_(reinterpret_cast<const char*>(body.data())), end_(p_ + body.size()) {}

  // Matches the exact bytes that append writes for this case, member order and lack of spaces
  // included. An empty result means "not this form", not an error. The position is not put back
  // after a mismatch, so a reader is good for one call.
  std::optional<ResponseEnvelope> read() {
    int64_t id;
    // The literal stops in the middle of a member name, at the part the three forms share; the
    // branches below tell them apart by the rest of it.
    if (!literal("{\"id\":") || !number(id) || !literal(",\"response\":{\"indexProgress\":{\"lineStart")) {
      return std::nullopt;
    }
    LineStartForm form;
    std::vector<int64_t> starts;
    if (literal("s\":[")) {
      form = LineStartForm::starts;
      if (!numbers(false, starts)) return std::nullopt;
    } else if (literal("Steps\":[")) {
      form = LineStartForm::steps;
      if (!numbers(true, starts)) return std::nullopt;
    } else if (literal("Packed\":\"")) {
      form = LineStartForm::packed;
      if (!packed(starts)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    bool done;
    if (!literal(",\"done\":")) return std::nullopt;
    if (literal("true")) {
      done = true;
    } else if (literal("false")) {
      done = false;
    } else {
      return std::nullopt;
    }
    // The body must end right here. Extra members or even a trailing space send it to the general
    // parser.
    if (!literal("}}}") || p_ != end_) return std::nullopt;
    return ResponseEnvelope{id, AgentResponse::indexProgress(std::move(starts), done, form)};
  }

 private:
  // The rest of a list of numbers, after its '[': the starts, or steps that add up to them.
  bool numbers(bool steps, std::vector<int64_t>& starts) {
    // Only an estimate from the number of bytes left; the vector still grows if the numbers turn
    // out shorter.
    starts.reserve(size_t(end_ - p_) / (steps ? 3 : 8));
    // An empty list needs its own test, since number() refuses a ']'. A ']' after a comma is
    // refused for the same reason.
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    uint64_t sum = 0;
    for (;;) {
      int64_t start;
      if (!number(start)) return false;
      sum = steps ? sum + uint64_t(start) : uint64_t(start);
      starts.push_back(int64_t(sum));
      if (p_ == end_) return false;
      const char next = *p_++;
      if (next == ']') return true;
      if (next != ',') return false;
    }
  }
  // The rest of a string of packed steps, after its '"'.
  bool packed(std::vector<int64_t>& starts) {
    // Looks for the next quote without regard to escapes. That is enough, because a backslash is
    // not a packed character: a text with '/' escaped as "\/" fails in unpackSteps and is left to
    // the general parser, which resolves the escape.
    const auto* close = static_cast<const char*>(std::memchr(p_, '"', size_t(end_ - p_)));
    if (!close) return false;
    starts.reserve(size_t(close - p_) / 2);
    if (!unpackSteps(std::string_view(p_, size_t(close - p_)), starts)) return false;
    p_ = close + 1;
    return true;
  }
  // Moves forward only on a match, so several literals can be tried in turn at the same place.
  bool literal(std::string_view text) {
    if (size_t(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0) return false;
    p_ += text.size();
    return true;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  // A JSON integer of at most 18 digits without sign or leading zero; longer ones, negative ones
  // and fractions are left to the general parser.
  bool number(int64_t& out) {
    if (p_ == end_ || !isDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
      out = 0;
      // A digit after a leading zero is not valid JSON, so 07 is refused here and the general
      // parser reports it.
      return p_ == end_ || !isDigit(*p_);
    }
    const char* begin = p_;
    int64_t value = 0;
    while (p_ < end_ && isDigit(*p_)) {
      // Stops at the 19th digit. Eighteen digits stay below 10^18, so value cannot overflow.
      if (p_ - begin == 18) return false;
      value = value * 10 + (*p_++ - '0');
    }
    out = value;
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

namespace AgentJSON {

void append(std::string& out, const RequestEnvelope& envelope) {
  appendRaw(out, "{\"id\":");
  appendInt(out, envelope.id);
  appendRaw(out, ",\"request\":");
  // Hands out to the writer by reference, so the text of the case lands directly between the id
  // and the closing brace.
  std::visit(RequestWriter{out}, envelope.request.value);
  out.push_back('}');
}

void append(std::string& out, const ResponseEnvelope& envelope) { append(out, envelope.id, envelope.response); }

void append(std::string& out, int64_t id, const AgentResponse& response) {
  appendRaw(out, "{\"id\":");
  appendInt(out, id);
  appendRaw(out, ",\"response\":");
  std::visit(ResponseWriter{out}, response.value);
  out.push_back('}');
}

std::string encode(const RequestEnvelope& envelope) {
  std::string out;
  append(out, envelope);
  return out;
}

std::string encode(const ResponseEnvelope& envelope) {
  std::string out;
  append(out, envelope);
  return out;
}

RequestEnvelope decodeRequestEnvelope(std::span<const uint8_t> body) {
  Json json = parse(body);
  int64_t id = integerField(json, "id");
  // The payload reference points into json, which lives until the envelope has been built from it.
  return RequestEnvelope{id, request(objectField(json, "request"))};
}

ResponseEnvelope decodeResponseEnvelope(std::span<const uint8_t> body) {
  // A mismatch costs only the bytes looked at so far: the reader has its own position, and the
  // general parser starts again from the beginning of body.
  if (auto progress = CompactIndexProgressReader(body).read()) return std::move(*progress);
  Json json = parse(body);
  int64_t id = integerField(json, "id");
  return ResponseEnvelope{id, response(objectField(json, "response"))};
}

}  // namespace AgentJSON

}  // namespace quarn
