/*
 * Runs a formatter body against a recording writer and gathers its output and any exception into
 * one outcome. It also compares long texts and generates seeded JSON and XML, whose nesting is
 * bounded by depth and by the size already written.
 */
#include "support/FormatFixtures.h"

#include <random>

namespace quarn::test {

void RecordingWriter::write(std::span<const uint8_t> more) {
  if (error_) return;
  ++writes;
  // A write that would pass the limit is dropped whole: with a limit of 10 and 8 bytes held, a
  // write of 3 adds nothing. It still counts in `writes`, whereas later ones return above
  // uncounted.
  if (int64_t(bytes.size() + more.size()) > failAfter_) {
    error_ = std::make_exception_ptr(WriterFull());
    return;
  }
  bytes.append(more.begin(), more.end());
}

std::string FormatOutcome::summary() const {
  if (error) return "error: " + error->message + " @" + std::to_string(error->byteOffset);
  if (!otherError.empty()) return "other: " + otherError;
  return output;
}

testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // The excerpts start up to 20 bytes before the difference: one at byte 50 shows bytes 30 to 89.
  const size_t from = at > 20 ? at - 20 : 0;
  return testing::AssertionFailure() << "texts of " << actual.size() << " and " << expected.size()
                                     << " bytes differ at byte " << at << ": got "
                                     << testing::PrintToString(actual.substr(from, 60)) << ", expected "
                                     << testing::PrintToString(expected.substr(from, 60));
}

FormatOutcome runFormat(DocumentByteReader& reader, const FormatBody& body, int64_t failAfter) {
  RecordingWriter writer(failAfter);
  FormatOutcome outcome;
  try {
    body(reader, writer);
  } catch (const FormatError& error) {
    outcome.error = error;
  } catch (const std::exception& error) {
    outcome.otherError = error.what();
  }
  // Taken after the handlers, so output written before an exception is kept. The writer's stored
  // error is not looked at here; it shows in the outcome only if the body throws.
  outcome.output = writer.bytes;
  outcome.finished = writer.finishes > 0;
  return outcome;
}

FormatOutcome runFormat(std::string_view input, const FormatBody& body, int64_t failAfter) {
  ArrayByteReader reader(Bytes(input.begin(), input.end()));
  return runFormat(reader, body, failAfter);
}

namespace {

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}
  // `n` must be at least 1, since `n - 1` would wrap around at 0.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  std::string space() {
    static const char* const spaces[] = {"", "", " ", "\n", "\r\n  ", "\t"};
    return spaces[pick(6)];
  }

 private:
  std::mt19937 random_;
};

void jsonValue(Generator& g, std::string& out, int depth, size_t size) {
  // Some strings hold escaped quotes, a backslash or brackets, which a formatter must not take for
  // structure.
  static const char* const scalars[] = {"1",          "-2.5e3",   "true",         "null",       "\"a b\"",
                                        "\"q\\\"x\"", "\"\\\\\"", "\"\xC3\xA9\"", "\"[{,:}]\"", "0"};
  // Kind 0 is an object, 1 an array, 2 a scalar. The root picks from the first two unless the size
  // is already passed. Being too deep or too long forces a scalar, which ends the recursion;
  // containers already open still finish, so the result can exceed `size`.
  const size_t kind = depth > 6 || out.size() > size ? 2 : g.pick(depth == 0 ? 2 : 3);
  if (kind == 2) {
    out += scalars[g.pick(10)];
    return;
  }
  const bool object = kind == 0;
  out += object ? '{' : '[';
  const size_t count = g.pick(6);
  for (size_t i = 0; i < count; ++i) {
    if (i) out += g.space() + ",";
    out += g.space();
    if (object) out += "\"k" + std::to_string(g.pick(100)) + "\"" + g.space() + ":" + g.space();
    jsonValue(g, out, depth + 1, size);
  }
  out += g.space();
  out += object ? '}' : ']';
}

void xmlElement(Generator& g, std::string& out, int depth, size_t size) {
  const std::string name = "e" + std::to_string(g.pick(5));
  out += "<" + name + (g.pick(3) == 0 ? " a=\"x > y\"" : "") + (g.pick(8) == 0 ? " xml:space=\"preserve\"" : "");
  // The random early close is kept from the root, which would otherwise often be the whole
  // document.
  if (depth > 6 || out.size() > size || (depth > 0 && g.pick(4) == 0)) {
    out += "/>";
    return;
  }
  out += ">";
  const size_t count = g.pick(5);
  for (size_t i = 0; i < count; ++i) {
    out += g.space();
    switch (g.pick(6)) {
      case 0: out += "text &amp; more"; break;
      case 1: out += "<!-- c -->"; break;
      case 2: out += "<![CDATA[ x ]]>"; break;
      case 3: out += "<?pi data?>"; break;
      // Covers picks 4 and 5, so a third of the children are nested elements.
      default: xmlElement(g, out, depth + 1, size);
    }
  }
  out += g.space() + "</" + name + ">";
}

}  // namespace

std::string randomJSON(uint32_t seed, size_t size) {
  Generator g(seed);
  std::string out = g.space();
  jsonValue(g, out, 0, size);
  return out + g.space();
}

std::string randomXML(uint32_t seed, size_t size) {
  Generator g(seed);
  // No whitespace goes before the declaration, because XML allows it only at the very start.
  std::string out = g.pick(2) ? "<?xml version=\"1.0\"?>\n" : "";
  xmlElement(g, out, 0, size);
  return out + g.space();
}

}  // namespace quarn::test
