/*
 * Checks the decision that turns a sample, the document size, an optional path and an optional
 * forced encoding into a view mode, an encoding and the length of the byte order mark to skip. The
 * main table compares all three results at once. Two further tests cover the Markdown rule, which
 * the caller passes in, and detectionSample, which reads the bytes that the decision is based on.
 */
#include "Detection/ViewModeDecision.h"

#include <gtest/gtest.h>

#include "Language/LanguageDetector.h"
#include "Storage/InMemoryContentProvider.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using quarn::test::toBytes;
using Mode = DocumentViewMode;

namespace {

// The rule the session passes: Markdown as the language detector sees it.
const MarkdownReadingRule markdownByLanguage{LanguageDetector::isMarkdown};

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Valid for ASCII only, where the high byte of each unit is zero. No byte order mark is written;
// cases that need one prepend it with concat.
Bytes utf16le(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) {
    out.push_back(uint8_t(c));
    out.push_back(0);
  }
  return out;
}

}  // namespace

TEST(ViewModeDecisionTest, ChoosesEncodingAndLens) {
  const auto utf8 = DetectedEncoding::utf8();
  const auto cp1252 = DetectedEncoding::windows1252();
  const Bytes text = toBytes("hello\nworld\n");
  const Bytes csv = toBytes("a,b\nc,d\n");
  const Bytes log = toBytes("[a] INFO one\n[b] INFO two\n[c] INFO three\n");
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // after abc.
  const Bytes withNul = toBytes(std::string("abc\0def", 7));
  // Two stray bytes are still read as Windows-1252, while the three in the next sample make the
  // file binary.
  const Bytes twoBad = toBytes("caf\xE9 na\xEFve\n");
  const Bytes threeBad = toBytes("\xE9\xE9 x \xE9\n");
  using Path = std::optional<std::filesystem::path>;
  struct Case {
    const char* name;
    Bytes sample;
    Path path;
    std::optional<DetectedEncoding> forced;
    ViewModeDecision expected;
  };
  // The last number in each expectation is the mark length. The UTF-32 LE mark begins with the
  // UTF-16 LE mark FF FE, so the longer one has to be recognised first. A forced encoding bypasses
  // the binary check and skips only its own mark: FF FE counts 2 for forced UTF-16 LE and 0 for BE
  // or UTF-8. Table, log and Markdown modes apply to UTF-8 alone, and without a path even CSV
  // content stays text.
  const Case cases[] = {
      {"empty file without extension", {}, "/d/empty", {}, {Mode::text, utf8, 0}},
      {"empty Markdown file", {}, "/d/empty.md", {}, {Mode::markdownReading, utf8, 0}},
      {"empty CSV file", {}, "/d/empty.csv", {}, {Mode::table, utf8, 0}},
      {"UTF-8 mark", concat({0xEF, 0xBB, 0xBF}, text), "/d/notes.txt", {}, {Mode::text, utf8, 3}},
      {"UTF-32 LE mark",
       {0xFF, 0xFE, 0x00, 0x00, 'A', 0, 0, 0},
       "/d/x.txt",
       {},
       {Mode::encoded, DetectedEncoding::utf32(false), 4}},
      {"UTF-16 without a mark",
       utf16le("hello world"),
       "/d/x.txt",
       {},
       {Mode::encoded, DetectedEncoding::utf16(false), 0}},
      {"UTF-16 without a mark but only 7 bytes", {'A', 0, 'B', 0, 'C', 0, 'D'}, "/d/x.txt", {}, {Mode::bytes, utf8, 0}},
      {"two malformed sequences", twoBad, "/d/x.txt", {}, {Mode::encoded, cp1252, 0}},
      {"three malformed sequences", threeBad, "/d/x.txt", {}, {Mode::bytes, utf8, 0}},
      {"a zero byte", withNul, "/d/x.txt", {}, {Mode::bytes, utf8, 0}},
      {"a zero byte, forced UTF-8", withNul, "/d/x.txt", utf8, {Mode::text, utf8, 0}},
      {"a zero byte, forced UTF-8, CSV", withNul, "/d/x.csv", utf8, {Mode::table, utf8, 0}},
      {"forced Latin-1 on binary",
       withNul,
       "/d/x.txt",
       DetectedEncoding::latin1(),
       {Mode::encoded, DetectedEncoding::latin1(), 0}},
      {"forced UTF-16 keeps its own mark",
       concat({0xFF, 0xFE}, utf16le("hi")),
       "/d/x",
       DetectedEncoding::utf16(false),
       {Mode::encoded, DetectedEncoding::utf16(false), 2}},
      {"forced UTF-16 BE drops another mark",
       concat({0xFF, 0xFE}, utf16le("hi")),
       "/d/x",
       DetectedEncoding::utf16(true),
       {Mode::encoded, DetectedEncoding::utf16(true), 0}},
      {"forced UTF-8 drops a UTF-16 mark", concat({0xFF, 0xFE}, utf16le("hi")), "/d/x", utf8, {Mode::text, utf8, 0}},
      {"UTF-8 without a location", csv, std::nullopt, {}, {Mode::text, utf8, 0}},
      {"CSV by content", csv, "/d/data.txt", {}, {Mode::table, utf8, 0}},
      {"log by extension", text, "/d/app.log", {}, {Mode::log, utf8, 0}},
      {"log-like content without the extension stays text", log, "/d/app.txt", {}, {Mode::text, utf8, 0}},
      {"Markdown by extension, any case", text, "/d/README.MD", {}, {Mode::markdownReading, utf8, 0}},
      {"Windows-1252 CSV stays encoded", concat(csv, {0xE9, 0x0A}), "/d/x.csv", {}, {Mode::encoded, cp1252, 0}},
  };
  for (const Case& c : cases) {
    // These samples stand for whole files, so the sample size is also the document size.
    ViewModeDecision got = decideViewMode(c.sample, c.sample.size(), c.path, c.forced, markdownByLanguage);
    EXPECT_EQ(got, c.expected) << c.name << ": mode " << int(got.mode) << " " << got.encoding.displayName() << " bom "
                               << got.bomLength;
  }
}

TEST(ViewModeDecisionTest, MarkdownRuleIsInjectedAndBoundedByTheReadingLimit) {
  const Bytes text = toBytes("# Title\n\nBody\n");
  MarkdownReadingRule small = markdownByLanguage;
  // The limit is inclusive and is compared with the size argument, not with the sample, which has
  // just 14 bytes here: 100 still reads as Markdown, 101 falls back to text.
  small.maxReadingBytes = 100;
  EXPECT_EQ(decideViewMode(text, 100, std::filesystem::path("/d/a.md"), {}, small).mode, Mode::markdownReading);
  EXPECT_EQ(decideViewMode(text, 101, std::filesystem::path("/d/a.md"), {}, small).mode, Mode::text);

  MarkdownReadingRule byName;
  // The replaced predicate alone decides. NOTES has no extension and is accepted, while a.md is
  // refused and becomes text.
  byName.isMarkdown = [](const std::filesystem::path& path) { return path.filename() == "NOTES"; };
  EXPECT_EQ(decideViewMode(text, text.size(), std::filesystem::path("/d/NOTES"), {}, byName).mode,
            Mode::markdownReading);
  EXPECT_EQ(decideViewMode(text, text.size(), std::filesystem::path("/d/a.md"), {}, byName).mode, Mode::text);
}

TEST(ViewModeDecisionTest, SampleIsTheFirst8KiBOfTheProvider) {
  quarn::test::TempDir dir;
  // Binary content after the first 8,192 bytes does not count.
  std::string content(8192, 'a');
  // The explicit length is needed to append the three zero bytes, which then sit at offsets 8192
  // to 8194, just past the sample.
  content += std::string("\0\0\0", 3);
  quarn::test::writeFile(dir / "late-nul.txt", content);
  LocalFileProvider provider(dir / "late-nul.txt");
  Bytes sample = detectionSample(provider);
  EXPECT_EQ(sample.size(), 8192u);
  // The size passed is that of the whole file, 8195, although the sample holds 8192 bytes.
  EXPECT_EQ(decideViewMode(sample, provider.byteCount(), dir / "late-nul.txt", {}, markdownByLanguage).mode,
            Mode::text);

  InMemoryContentProvider empty(Bytes{});
  EXPECT_TRUE(detectionSample(empty).empty());

  // An unreadable provider gives an empty sample, which is UTF-8 text.
  quarn::test::ScriptedProvider failing(toBytes("\xFF\xFE\x00\x00 data"), [](UByteRange, Bytes) { return Bytes{}; });
  // The content starts with FF FE, which would count as a mark if it were read, so the UTF-8
  // result below shows that nothing but the empty sample was used.
  Bytes none = detectionSample(failing);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(decideViewMode(none, failing.byteCount(), std::filesystem::path("/d/x.txt"), {}, markdownByLanguage),
            (ViewModeDecision{Mode::text, DetectedEncoding::utf8(), 0}));
}
