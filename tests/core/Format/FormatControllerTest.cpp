/*
 * Runs the JSON, XML and TOML formatters, the minifiers and the text transforms, mostly through
 * FormatController, and checks their output, errors, progress and cancellation. Results in memory
 * are bounded by the limit given to the controller, while a file run replaces its target only once
 * the output is complete. Several tests force a failure at a chosen point, with a reader that
 * stops, a writer that fails or a hook on system calls. They then check that the error keeps its
 * own message and that the target is unchanged.
 */
#include "Format/FormatController.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Format/BoundedFormatWriter.h"
#include "Format/JSONStreamingFormatter.h"
#include "Format/StructuredFormatters.h"
#include "Format/TOMLStreamingFormatter.h"
#include "Format/XMLStreamingFormatter.h"
#include "Model/DocumentReadError.h"
#include "platform/SystemCalls.h"
#include "support/FormatFixtures.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// This is 16 * 1024 * 1024. The message below spells the same number out in digits, so the two
// must change together.
constexpr int64_t kInMemoryLimit = 16'777'216;
const std::string kLimitMessage =
    "Formatted output exceeds the in-memory limit (16777216 bytes). The document was not changed.";

const FormatController controller(kInMemoryLimit);

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Gives 0 when the path cannot be examined, so a target that has vanished does not match the inode
// it had before.
ino_t inode(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The runs of every formatter, minifier and transform, by name.
struct Operation {
  // A name that starts with "xml" selects a different expected error in the test of unreadable
  // documents, so renaming an entry can break that test.
  const char* name;
  std::string document;  // well formed for the operation
  FormatBody run;
};

const std::vector<Operation>& operations() {
  // Each document must be longer than 8 bytes and give more than 5 bytes of output. One test stops
  // reading at byte 8 and another lets the writer fail after 5, and neither would see its error
  // with a shorter entry.
  static const std::vector<Operation> table = {
      {"json pretty", "{\"a\": [1, 2, 3], \"b\": \"text\"}",
       [](DocumentByteReader& r, ByteWriter& w) { JSONStreamingFormatter(4).format(r, w, FormatOptions{}); }},
      {"json minify", "{\"a\": [1, 2, 3], \"b\": \"text\"}",
       [](DocumentByteReader& r, ByteWriter& w) { JSONStreamingFormatter(4).minify(r, w); }},
      {"xml pretty", "<a> <bee x='1'/> <c/> <d>text</d> </a>",
       [](DocumentByteReader& r, ByteWriter& w) { XMLStreamingFormatter(4).format(r, w, FormatOptions{}); }},
      {"xml minify", "<a> <bee x='1'/> <c/> <d>text</d> </a>",
       [](DocumentByteReader& r, ByteWriter& w) { XMLStreamingFormatter(4).minify(r, w); }},
      {"toml", "a=1\nb =  2\nc= \"three\"\n",
       [](DocumentByteReader& r, ByteWriter& w) { TOMLStreamingFormatter(4).format(r, w, FormatOptions{}); }},
      {"trim", "one  \ntwo \t\nthree four\n",
       [](DocumentByteReader& r, ByteWriter& w) {
         TextTransforms::apply(TextTransform::trimTrailingWhitespace, r, w, {}, 4);
       }},
      {"collapse", "one  \ntwo \t\nthree four\n",
       [](DocumentByteReader& r, ByteWriter& w) {
         TextTransforms::apply(TextTransform::collapseWhitespace, r, w, {}, 4);
       }},
      {"join", "one  \ntwo \t\nthree four\n",
       [](DocumentByteReader& r, ByteWriter& w) { TextTransforms::apply(TextTransform::joinLines, r, w, {}, 4); }},
  };
  return table;
}

}  // namespace

TEST(FormatControllerTest, InMemoryOutputMayFillTheLimitExactly) {
  // Text without line breaks leaves joinLines at its own length, so the size of the input sets the
  // size of the output: 16777216 bytes still fit, and one more fails.
  const std::string exact(size_t(kInMemoryLimit), 'a');
  ArrayByteReader fits(Bytes(exact.begin(), exact.end()));
  EXPECT_EQ(controller.transformString(TextTransform::joinLines, fits).size(), size_t(kInMemoryLimit));

  ArrayByteReader over(Bytes(size_t(kInMemoryLimit) + 1, 'a'));
  try {
    controller.transformString(TextTransform::joinLines, over);
    FAIL() << "no error";
  } catch (const FormatError& error) {
    EXPECT_EQ(error, FormatError(-1, kLimitMessage));
  }
}

TEST(FormatControllerTest, TheFullOutputStopsTheRunBeforeLaterInputErrors) {
  // Pretty output passes the limit long before the stray closing bracket at the end.
  std::string document = "[";
  // The input comes to 8,000,004 bytes. Pretty output spends 5 bytes on each element (a line
  // break, two spaces, the digit and the comma), about 20,000,000 in all, and hits the limit
  // first. Minified output stays near 8,000,000, so that run gets as far as the second closing
  // bracket and reports it instead.
  for (int i = 0; i < 4'000'000; ++i) document += "1,";
  document += "1]]";
  ArrayByteReader reader(Bytes(document.begin(), document.end()));
  EXPECT_EQ(errorText([&] { controller.prettyString(JSONStreamingFormatter(), reader, FormatOptions{}); }),
            kLimitMessage);
  EXPECT_EQ(errorText([&] { controller.minifyString(JSONStreamingFormatter(), reader); }),
            "Unbalanced closing bracket");
}

TEST(FormatControllerTest, InMemoryResultsAreTheExactBytes) {
  // A stray Latin-1 byte stays one byte; nothing is repaired to U+FFFD.
  ArrayByteReader reader(toBytes("{\"name\":\"Ren\xE9\"}"));
  EXPECT_EQ(text(controller.prettyString(JSONStreamingFormatter(), reader, FormatOptions{})),
            "{\n  \"name\": \"Ren\xE9\"\n}");
  // The reader created in this call lives until the end of the full expression, so it is still
  // there while minifyString reads from it.
  EXPECT_EQ(text(controller.minifyString(XMLStreamingFormatter(),
                                         *std::make_shared<ArrayByteReader>(toBytes("<a>\n <b>\xFF</b>\n</a>")))),
            "<a><b>\xFF</b></a>");
}

TEST(FormatControllerTest, TheIndentIsCheckedBeforeReading) {
  // The callback runs when the document is read, so a single read is enough to fail the test. The
  // indent of 17 spaces has to be refused before that.
  ScriptedReader reader(toBytes("<a/>"), INT64_MAX, [](int64_t) -> std::optional<int64_t> {
    ADD_FAILURE() << "read";
    return std::nullopt;
  });
  EXPECT_EQ(
      errorText([&] { controller.prettyString(XMLStreamingFormatter(), reader, FormatOptions{std::string(17, ' ')}); }),
      "Indentation exceeds the 16-byte formatting limit");
  // TOML has no use for the indent and does not check it.
  ArrayByteReader toml(toBytes("a=1"));
  EXPECT_EQ(text(controller.prettyString(TOMLStreamingFormatter(), toml, FormatOptions{std::string(17, ' ')})),
            "a = 1");
}

TEST(FormatControllerTest, ABoundedWriterStaysFailed) {
  RecordingWriter sink;
  BoundedFormatWriter bounded(sink, 4);
  bounded.write("abc");
  // With 3 of 4 bytes used, these two would make 5. The write is refused as a whole: the sink
  // keeps "abc" and does not get the "d" that would have fitted.
  bounded.write("de");
  const std::exception_ptr error = bounded.firstError();
  ASSERT_NE(error, nullptr);
  // One byte would still fit under the limit, but after the failure nothing more is passed on. The
  // finish is held back too, so the sink never takes the cut output for a complete one. The first
  // error stays the same object throughout.
  bounded.write("f");
  bounded.finish();
  EXPECT_EQ(sink.bytes, "abc");
  EXPECT_EQ(sink.finishes, 0);
  EXPECT_EQ(bounded.firstError(), error);
  EXPECT_EQ(errorText([&] { bounded.checkForError(); }),
            "Formatted output exceeds the in-memory limit (4 bytes). The document was not changed.");
}

TEST(FormatControllerTest, AnEditedBufferFormatsAsItReads) {
  auto buffer = openIndexed("{\"a\":1}");
  // The later position is edited first, while offset 6 is still the closing brace of {"a":1}. The
  // other insertion adds 6 bytes at offset 1 and would have moved that brace to 12.
  buffer->insert(",\"b\":[2, {}]", 6);
  buffer->insert("\"z\":0,", 1);
  EXPECT_EQ(text(controller.prettyString(JSONStreamingFormatter(), *buffer, FormatOptions{"\t"})),
            "{\n\t\"z\": 0,\n\t\"a\": 1,\n\t\"b\": [\n\t\t2,\n\t\t{}\n\t]\n}");
  EXPECT_EQ(text(controller.transformString(TextTransform::collapseWhitespace, *buffer)),
            "{\"z\":0,\"a\":1,\"b\":[2, {}]}");
}

TEST(FormatControllerTest, AFailingWriterStopsEveryRunWithItsOwnError) {
  for (const Operation& operation : operations()) {
    // A limit of 0 refuses the first byte of output, while 5 lets the run break off with part of
    // its output already written.
    for (int64_t failAfter : {0, 5}) {
      SCOPED_TRACE(testing::Message() << operation.name << ", failing after " << failAfter);
      FormatOutcome outcome = runFormat(operation.document, operation.run, failAfter);
      // The writer's error has to come out as it was thrown. The prefix "other" sets it apart from
      // errors in the document, which are summarised as "error" with a position.
      EXPECT_EQ(outcome.summary(), "other: disk full");
      EXPECT_FALSE(outcome.finished);
      EXPECT_LE(outcome.output.size(), size_t(failAfter));
    }
    // An empty document still finishes its writer.
    EXPECT_TRUE(runFormat("", operation.run).finished) << operation.name;
  }
}

TEST(FormatControllerTest, AnUnreadableDocumentIsReportedWhereReadingStopped) {
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.name);
    // From offset 8 on the callback answers 0, so the reader yields nothing more although the
    // document goes on. Before that it gives no value and the read proceeds normally. A formatter
    // must not take this stop for the end of the document.
    ScriptedReader reader(toBytes(operation.document), INT64_MAX,
                          [](int64_t from) { return from >= 8 ? std::optional<int64_t>(0) : std::nullopt; });
    FormatOutcome outcome = runFormat(reader, operation.run);
    // XML reads ahead: a document cut short inside a tag is an unterminated tag.
    const std::string expected = std::string(operation.name).starts_with("xml")
                                     ? "error: Unterminated tag @8"
                                     : "other: Could not read the complete document (byte 8).";
    EXPECT_EQ(outcome.summary(), expected);
    EXPECT_FALSE(outcome.finished);
  }
}

TEST(FormatControllerTest, FileRunsReplaceTheTargetOnlyWhenComplete) {
  TempDir dir;
  const auto target = dir / "out.json";
  ArrayByteReader good(toBytes("[1,{\"a\":2}]"));
  controller.prettyToFile(JSONStreamingFormatter(), good, target, FormatOptions{});
  EXPECT_EQ(readFile(target), "[\n  1,\n  {\n    \"a\": 2\n  }\n]");
  controller.minifyToFile(JSONStreamingFormatter(), good, target);
  EXPECT_EQ(readFile(target), "[1,{\"a\":2}]");
  ArrayByteReader text(toBytes("a  b \n"));
  controller.transformToFile(TextTransform::trimTrailingWhitespace, text, target);
  EXPECT_EQ(readFile(target), "a  b\n");

  // Kept so that the failures below can show that the target is still the same file. Comparing the
  // text alone would miss a replacement with equal content.
  const ino_t before = inode(target);
  // Cancelled before the run begins, so the run that gets this token has to fail although its
  // input is well formed.
  auto cancelled = std::make_shared<CancellationToken>();
  cancelled->cancel();
  struct Failure {
    const char* name;
    std::function<void()> run;
    std::string message;
  };
  ArrayByteReader malformed(toBytes("[1,2}"));
  ScriptedReader unreadable(toBytes("[1, 2, 3]"), INT64_MAX,
                            [](int64_t from) { return from >= 2 ? std::optional<int64_t>(0) : std::nullopt; });
  ArrayByteReader large(Bytes(3'000'000, ' '));
  const Failure failures[] = {
      {"malformed", [&] { controller.prettyToFile(JSONStreamingFormatter(1), malformed, target, FormatOptions{}); },
       "Mismatched closing bracket"},
      {"unreadable", [&] { controller.minifyToFile(JSONStreamingFormatter(1), unreadable, target); },
       "Could not read the complete document (byte 2)."},
      {"cancelled",
       [&] {
         controller.transformToFile(TextTransform::joinLines, good, target, FormatRun{cancelled, nullptr});
       },
       "Formatting was cancelled."},
      {"disk full",
       [&] {
         // While the hook is in scope, write calls fail with ENOSPC and other calls go through. It
         // ends with this function, so the checks made afterwards work with the file normally.
         sys::ScopedFaultHook hook([](sys::Call call) { return call == sys::Call::write ? ENOSPC : 0; });
         controller.transformToFile(TextTransform::collapseWhitespace, large, target);
       },
       "write failed: No space left on device"},
  };
  // The cases share one target and do not restore it. Each relies on the one before having left "a
  // b" in place.
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    EXPECT_EQ(errorText(failure.run), failure.message);
    EXPECT_EQ(readFile(target), "a  b\n");
    EXPECT_EQ(inode(target), before);
    // A failed run must also clear away the folder in which it prepared its output.
    EXPECT_TRUE(stagingFolders(dir.path()).empty());
  }
}

TEST(FormatControllerTest, ARunReportsItsProgressAndStopsWhenCancelled) {
  ArrayByteReader reader(Bytes(200'000, 'x'));
  std::vector<int64_t> reported;
  controller.transformString(TextTransform::joinLines, reader,
                             FormatRun{nullptr, [&](int64_t read) { reported.push_back(read); }});
  // The callback gets the running total, not the size of the last step. Three steps of 65,536 make
  // 196,608, and the remaining 3,392 bytes bring it to 200,000.
  EXPECT_EQ(reported, (std::vector<int64_t>{65'536, 131'072, 196'608, 200'000}));

  // Cancelled from the progress callback (as another thread would between two reads): the run
  // stops before its next read.
  auto token = std::make_shared<CancellationToken>();
  reported.clear();
  // The total is recorded before the token is cancelled, so the single entry of 65,536 shows that
  // the run made one step and no second one.
  const FormatRun run{token, [&](int64_t read) {
                        reported.push_back(read);
                        token->cancel();
                      }};
  EXPECT_THROW(controller.prettyString(XMLStreamingFormatter(), reader, FormatOptions{}, run), FormatCancelled);
  EXPECT_EQ(reported, std::vector<int64_t>{65'536});
}

TEST(FormatControllerTest, FormattersByLanguage) {
  using enum DocumentLanguage;
  // The cast gives null for a formatter of another type as well as for a missing one, so each of
  // these lines checks both.
  EXPECT_TRUE(dynamic_cast<const JSONStreamingFormatter*>(StructuredFormatters::formatter(json).get()));
  EXPECT_TRUE(dynamic_cast<const XMLStreamingFormatter*>(StructuredFormatters::formatter(xml).get()));
  EXPECT_TRUE(dynamic_cast<const TOMLStreamingFormatter*>(StructuredFormatters::formatter(toml).get()));
  EXPECT_TRUE(dynamic_cast<const JSONStreamingFormatter*>(StructuredFormatters::minifier(json).get()));
  EXPECT_TRUE(dynamic_cast<const XMLStreamingFormatter*>(StructuredFormatters::minifier(xml).get()));
  for (DocumentLanguage language :
       {markdown, python, javascript, rust, c, cpp, yaml, go, shell, html, css, swift, plain}) {
    // A language without a formatter gives a null pointer and not an error, so callers have to
    // test the result. A language added to the enumeration is covered only once it is listed here.
    EXPECT_EQ(StructuredFormatters::formatter(language), nullptr) << int(language);
    EXPECT_EQ(StructuredFormatters::minifier(language), nullptr) << int(language);
  }
  // TOML has a formatter but no minifier, so having one of them does not mean that the other
  // exists.
  EXPECT_EQ(StructuredFormatters::minifier(toml), nullptr);
}
