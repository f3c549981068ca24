/*
 * Drives the XML formatter through pretty-printing and minifying and checks output, error text and
 * error offset. The tables list input with exact results, and each row is repeated for several
 * read sizes, since tokens may be cut anywhere by a read. Both modes must report the same error at
 * the same place. A last test uses generated documents, where no expected text exists, and relies
 * on properties instead: formatting twice changes nothing more, and minifying the pretty text
 * gives the same result as minifying the source.
 */
#include "Format/XMLStreamingFormatter.h"

#include <gtest/gtest.h>

#include "support/FormatFixtures.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The byte limit that tags, comments, CDATA, processing instructions, declarations and pending
// whitespace are each held to. Rows below sit exactly on it or one byte past it, so changing the
// formatter's limit means changing this value and the number in overLimit.
constexpr size_t kLimit = 1'048'576;

// Indents by two spaces, which the expected strings in the table depend on. Tests that give no
// read size use 65,536 bytes.
FormatOutcome pretty(std::string_view input, int64_t readSize = 65'536) {
  return runFormat(input, [&](DocumentByteReader& reader, ByteWriter& writer) {
    XMLStreamingFormatter(readSize).format(reader, writer, FormatOptions{"  "});
  });
}

FormatOutcome minify(std::string_view input, int64_t readSize = 65'536) {
  return runFormat(input, [&](DocumentByteReader& reader, ByteWriter& writer) {
    XMLStreamingFormatter(readSize).minify(reader, writer);
  });
}

// Builds depth elements inside one another with no text between them. The opening tags take three
// bytes each, so the 513th ends at offset 1539, where the nesting error is expected.
std::string nested(size_t depth) {
  std::string open, close;
  for (size_t i = 0; i < depth; ++i) {
    open += "<a>";
    close += "</a>";
  }
  return open + close;
}

struct Case {
  std::string input;
  // Left empty for a non-blank input when only success matters, as for the 512-level document,
  // whose indented form would be long to spell out.
  std::string pretty;  // with a two-space indent
  std::string minified;
};

const std::vector<Case>& cases() {
  // Rows at the limit choose the filler so that the whole token is kLimit bytes. For the tag, 6
  // bytes of opening, kLimit - 9 of filler and 3 of closing add up to kLimit. For the comment it
  // is 4, kLimit - 7 and 3.
  static const std::vector<Case> table = {
      {"<a><b>1</b><c/></a>", "<a>\n  <b>1</b>\n  <c/>\n</a>", "<a><b>1</b><c/></a>"},
      {"<a>\n  <b>1</b>\n  <c/>\n</a>\n", "<a>\n  <b>1</b>\n  <c/>\n</a>", "<a><b>1</b><c/></a>"},
      {"\n <?xml version=\"1.0\"?>\r\n<r/>", "<?xml version=\"1.0\"?>\n<r/>", "<?xml version=\"1.0\"?><r/>"},
      {"", "", ""},
      {" \r\n\t", "", ""},
      // Text makes its element verbatim: it comes out as written.
      {"<a> x </a>", "<a> x </a>", "<a> x </a>"},
      {"<a>&lt;&#65; t\n</a>", "<a>&lt;&#65; t\n</a>", "<a>&lt;&#65; t\n</a>"},
      {"<a>t<b>\n<c/> </b></a>", "<a>t<b>\n<c/> </b></a>", "<a>t<b>\n<c/> </b></a>"},
      {"<a>\n <![CDATA[ <x> ]]>\n</a>", "<a>\n <![CDATA[ <x> ]]>\n</a>", "<a>\n <![CDATA[ <x> ]]>\n</a>"},
      // An empty element is split when pretty, never collapsed.
      {"<a>\n</a>", "<a>\n</a>", "<a></a>"},
      {"<r><a></a></r>", "<r>\n  <a>\n  </a>\n</r>", "<r><a></a></r>"},
      {"<a xml:space=\"preserve\">\n <b> </b>\n <c xml:space=\"default\">\n <d/>\n </c>\n</a>",
       "<a xml:space=\"preserve\">\n <b> </b>\n <c xml:space=\"default\">\n    <d/>\n  </c>\n</a>",
       "<a xml:space=\"preserve\">\n <b> </b>\n <c xml:space=\"default\"><d/></c>\n</a>"},
      // Quoted ">" and "/" belong to the attribute value.
      {"<a b=\"x>y\" c='>'>\n<d/></a>", "<a b=\"x>y\" c='>'>\n  <d/>\n</a>", "<a b=\"x>y\" c='>'><d/></a>"},
      {"<a b=\"/\">\n</a>", "<a b=\"/\">\n</a>", "<a b=\"/\"></a>"},
      // Comments, processing instructions and declarations are copied whole; a terminator may
      // share bytes with the opener.
      {"<r><!-- a -- > --><!--><?><?pi x?></r>", "<r>\n  <!-- a -- > -->\n  <!-->\n  <?>\n  <?pi x?>\n</r>",
       "<r><!-- a -- > --><!--><?><?pi x?></r>"},
      {"<!DOCTYPE r [\n  <!ELEMENT r (#PCDATA)>\n  <!ENTITY e \"x>\">\n]>\n<r/>",
       "<!DOCTYPE r [\n  <!ELEMENT r (#PCDATA)>\n  <!ENTITY e \"x>\">\n]>\n<r/>",
       "<!DOCTYPE r [\n  <!ELEMENT r (#PCDATA)>\n  <!ENTITY e \"x>\">\n]><r/>"},
      {"<r><![CDATA[a]]]]><![CDATA[>]]></r>", "<r><![CDATA[a]]]]><![CDATA[>]]></r>",
       "<r><![CDATA[a]]]]><![CDATA[>]]></r>"},
      {"<\xE9l\xC3\xA9>\xFF</\xE9l\xC3\xA9>", "<\xE9l\xC3\xA9>\xFF</\xE9l\xC3\xA9>",
       "<\xE9l\xC3\xA9>\xFF</\xE9l\xC3\xA9>"},
      {nested(512), "", nested(512)},
      {"<a>" + std::string(kLimit, ' ') + "</a>", "<a>\n</a>", "<a></a>"},
      {"<a b=\"" + std::string(kLimit - 9, 'x') + "\"/>", "<a b=\"" + std::string(kLimit - 9, 'x') + "\"/>",
       "<a b=\"" + std::string(kLimit - 9, 'x') + "\"/>"},
      {"<!--" + std::string(kLimit - 7, 'x') + "-->", "<!--" + std::string(kLimit - 7, 'x') + "-->",
       "<!--" + std::string(kLimit - 7, 'x') + "-->"},
      {"<" + std::string(1024, 'n') + "/>", "<" + std::string(1024, 'n') + "/>", "<" + std::string(1024, 'n') + "/>"},
  };
  return table;
}

struct ErrorCase {
  std::string input;
  std::string message;
  // Counted in bytes from the start of the input. What it points at depends on the error, so it
  // has to be worked out for each kind.
  int64_t offset;
};

std::string overLimit(std::string_view subject) {
  return std::string(subject) + " exceeds the 1048576-byte formatting limit";
}

const std::vector<ErrorCase>& errorCases() {
  // A mismatched end tag is reported just after its ">", so "<a></b>" gives 7, while an end tag
  // with nothing open is reported at its "<", so "<a/></a>" gives 4. Unclosed and unterminated
  // input is reported at the end of the text. The overlong name is reported after the complete
  // tag: 1 + 1025 + 2 = 1028. An invalid byte in a name appears in the message as U+FFFD.
  static const std::vector<ErrorCase> table = {
      {"<a></b>", "Mismatched end tag </b> (expected </a>)", 7},
      {"<a><b></a>", "Mismatched end tag </a> (expected </b>)", 10},
      {"<a>\xFF</\xFE>", "Mismatched end tag </\xEF\xBF\xBD> (expected </a>)", 8},
      {"</a>", "Unexpected end tag", 0},
      {"<a/></a>", "Unexpected end tag", 4},
      {"<a>", "Unclosed element <a>", 3},
      {"<a><b>text", "Unclosed element <b>", 10},
      {"<", "Unterminated tag", 1},
      {"<a b=\">\"", "Unterminated tag", 8},
      {"<!-- x -", "Unterminated comment", 8},
      {"<![CDATA[ x ]]", "Unterminated CDATA", 14},
      {"<?pi ?", "Unterminated processing instruction", 6},
      {"<!", "Unterminated declaration", 2},
      {"<!DOCTYPE [>", "Unterminated declaration", 12},
      {nested(513), "XML nesting exceeds 512 levels", 513 * 3},
      {"<" + std::string(1025, 'n') + "/>", "XML element name exceeds the formatting limit", 1028},
      {"<a>" + std::string(kLimit + 1, '\n') + "</a>", overLimit("Pending XML whitespace"), 3 + int64_t(kLimit)},
      {"<a b=\"" + std::string(kLimit - 8, 'x') + "\"/>", overLimit("XML tag"), int64_t(kLimit)},
      {"<a b=\"" + std::string(kLimit, 'x'), overLimit("XML tag"), int64_t(kLimit)},
      // A terminator that would take the token past the limit fails where it starts.
      {"<!--" + std::string(kLimit - 6, 'x') + "-->", overLimit("XML comment"), int64_t(kLimit) - 2},
      {"<!--" + std::string(kLimit, 'x'), overLimit("XML comment"), int64_t(kLimit)},
      {"<![CDATA[" + std::string(kLimit - 11, 'x') + "]]>", overLimit("XML CDATA"), int64_t(kLimit) - 2},
      {"<?" + std::string(kLimit - 3, 'x') + "?>", overLimit("XML processing instruction"), int64_t(kLimit) - 1},
      {"<!" + std::string(kLimit - 2, 'x') + ">", overLimit("XML declaration"), int64_t(kLimit)},
  };
  return table;
}

}  // namespace

TEST(XMLStreamingFormatterTest, PrettyAndMinifiedOutputWhateverTheReadSize) {
  for (const Case& c : cases()) {
    for (int64_t readSize : kReadSizes) {
      SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(c.input.substr(0, 80)) << ", reads of "
                                      << readSize);
      FormatOutcome formatted = pretty(c.input, readSize);
      // An empty expected text is compared only when the input is empty or blank, where empty
      // output is the right answer. For other inputs it means that no text was given, and just the
      // absence of an error is checked.
      if (!c.pretty.empty() || c.input.find_first_not_of(" \r\n\t") == std::string::npos) {
        EXPECT_TRUE(sameText(formatted.summary(), c.pretty));
      } else {
        EXPECT_FALSE(formatted.error) << formatted.summary();
      }
      EXPECT_TRUE(formatted.finished);
      // The minified text is compared in every row, so unlike the pretty column it may not be left
      // empty as a shorthand.
      EXPECT_TRUE(sameText(minify(c.input, readSize).summary(), c.minified));
    }
  }
}

TEST(XMLStreamingFormatterTest, MalformedAndOversizedInputFailsWhereItIsMetWhateverTheReadSize) {
  for (const ErrorCase& c : errorCases()) {
    for (int64_t readSize : kReadSizes) {
      SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(c.input.substr(0, 80)) << ", reads of "
                                      << readSize);
      // Matches the form in which summary() reports a failure. One string serves both modes, so a
      // row cannot describe an error that only one of them raises.
      const std::string expected = "error: " + c.message + " @" + std::to_string(c.offset);
      FormatOutcome formatted = pretty(c.input, readSize);
      EXPECT_TRUE(sameText(formatted.summary(), expected));
      // Output written before the error may exist, but the writer must not have been told that the
      // document is complete.
      EXPECT_FALSE(formatted.finished);
      EXPECT_TRUE(sameText(minify(c.input, readSize).summary(), expected));
    }
  }
}

TEST(XMLStreamingFormatterTest, XMLSpaceIsTheFirstAttributeOfThatName) {
  struct SpaceCase {
    std::string tag;
    XMLSpace expected;
  };
  // The value counts only when it is quoted and spelled exactly "preserve" or "default".
  // Attributes without a value or without quotes are stepped over, and the name inside another
  // attribute's value does not count. When the attribute is repeated the first one wins, so
  // default followed by preserve gives default.
  const SpaceCase spaceCases[] = {
      {"<a xml:space=\"preserve\">", XMLSpace::preserve},
      {"<a xml:space='default'/>", XMLSpace::default_},
      {"<a\txml:space =\n'preserve' >", XMLSpace::preserve},
      {"<a xml:space=\"Preserve\">", XMLSpace::unspecified},
      {"<a xml:space=\"default\" xml:space=\"preserve\">", XMLSpace::default_},
      {"<a b xml:space=\"preserve\">", XMLSpace::preserve},
      {"<a b=c xml:space=\"preserve\">", XMLSpace::preserve},
      {"<a b=\"xml:space='preserve'\">", XMLSpace::unspecified},
      {"<a xml:spaces=\"preserve\">", XMLSpace::unspecified},
      {"<a xml:space=preserve>", XMLSpace::unspecified},
      {"<a xml:space>", XMLSpace::unspecified},
      {"<a>", XMLSpace::unspecified},
  };
  for (const SpaceCase& c : spaceCases) {
    // The 2 is the offset just past "<a", which opens every tag in the table. A row with a longer
    // element name would need another offset.
    EXPECT_EQ(XMLStreamingFormatter::xmlSpaceValue(c.tag, 2), c.expected) << c.tag;
  }
}

TEST(XMLStreamingFormatterTest, RandomDocumentsSurviveAPrettyRoundTrip) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const std::string document = randomXML(seed, 3'000);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << document);
    const FormatOutcome minified = minify(document);
    // Stops here if the generated document is rejected, since the comparisons below would then say
    // nothing about the formatting.
    ASSERT_FALSE(minified.error) << minified.summary();
    const FormatOutcome formatted = pretty(document);
    // Indentation added by pretty-printing must be removable again without touching whitespace
    // that belongs to the content.
    EXPECT_EQ(minify(formatted.output).summary(), minified.output);
    // Pretty text is already in its final form, so a second pass has to leave it as it is.
    EXPECT_EQ(pretty(formatted.output).summary(), formatted.output);
    // Very small reads split nearly every token. The results are compared with those of the
    // default read size, not with a stored text.
    for (int64_t readSize : {1, 2, 7}) {
      EXPECT_EQ(pretty(document, readSize).summary(), formatted.output);
      EXPECT_EQ(minify(document, readSize).summary(), minified.output);
    }
  }
}
