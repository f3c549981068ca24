/*
 * Checks the wording and values of the document inspector's report. Most tests build a snapshot
 * over in-memory bytes, set the fields under test by hand, assemble a report and look rows up by
 * section title and label. The line ending check also calls its static function directly, with a
 * provider alone. Size and line ending come from the provider's content, whereas the buffer may
 * hold edits on top of it. Because the expected strings are compared exactly, a change to a label,
 * dash or unit in the assembler must be repeated here.
 */
#include "App/DocumentInspectorAssembler.h"

#include <gtest/gtest.h>

#include "App/DocumentSession.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/InMemoryContentProvider.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::openIndexed;
using quarn::test::TempDir;
using quarn::test::toBytes;
using quarn::test::writeFile;

namespace {

using Rows = std::vector<KeyValueSections::Row>;

// Returns a pointer into the report, or null when no section has the title. The report has to
// outlive the pointer, so callers pass a named report rather than a temporary one.
const KeyValueSections::Section* section(const KeyValueSections& report, const std::string& title) {
  for (const auto& s : report.sections)
    if (s.title == title) return &s;
  return nullptr;
}

// Returns a copy, so it can be called on a report that lives only for one expression. A missing
// section or row gives "<absent>", which turns a lost row into a readable mismatch instead of a
// crash. If labels repeat within the section, the first one wins.
std::string value(const KeyValueSections& report, const std::string& title, const std::string& label) {
  if (auto* s = section(report, title))
    for (const auto& row : s->rows)
      if (row.label == label) return row.value;
  return "<absent>";
}

// The buffer is opened over the same provider the snapshot holds, so both start from the same
// bytes. Fields not set here keep their defaults, which is why a test sets only what it is about.
DocumentInspectorSnapshot snapshotOf(std::string_view content) {
  DocumentInspectorSnapshot snapshot;
  snapshot.provider = std::make_shared<InMemoryContentProvider>(toBytes(content));
  snapshot.buffer = openIndexed(snapshot.provider);
  snapshot.languageName = "Plain Text";
  return snapshot;
}

}  // namespace

// Comparing the whole report pins the order of sections and rows as well as their text. It also
// shows that without a text selection there is no "Selection" section. The provider's description
// is taken from the provider itself, so rewording it does not break this test.
TEST(DocumentInspectorAssemblerTest, AnUntitledEmptyDocumentWordForWord) {
  DocumentInspectorSnapshot snapshot = snapshotOf("");
  snapshot.lensName = "Text";
  KeyValueSections report = DocumentInspectorAssembler(snapshot).assemble();
  KeyValueSections expected{{
      {"Document",
       Rows{{"Name", "Untitled"}, {"Location", "—"}, {"Size", "0 bytes"}, {"Language", "Plain Text"}}},
      {"Encoding", Rows{{"Charset", "UTF-8"}, {"BOM", "none"}, {"Line ending", "—"}}},
      {"Storage",
       Rows{{"Provider", snapshot.provider->storageDescription()}, {"Save", "Save As (new file)"}, {"Watching", "—"}}},
      {"View", Rows{{"Lens", "Text"}, {"Grammar", "plain"}}},
      {"State", Rows{{"Modified", "no"}, {"Change count", "0"}}},
  }};
  EXPECT_EQ(report, expected);
}

TEST(DocumentInspectorAssemblerTest, FileRemoteAndDiskImageDocuments) {
  TempDir dir;
  DocumentInspectorSnapshot local = snapshotOf("{}\n");
  local.fileURL = dir / "settings.json";
  local.languageName = "JSON";
  // Encoding and BOM length are plain snapshot fields and need not match the content. The three
  // bytes "{}\n" hold no BOM, yet the report says "2 bytes" for it, while the size stays at 3
  // bytes.
  local.encoding = DetectedEncoding::utf16(true);
  local.bomLength = 2;
  local.canSaveInPlace = true;
  local.hasExternalConflict = true;
  local.isDirty = true;
  local.revision = 7;
  KeyValueSections report = DocumentInspectorAssembler(local).assemble();
  EXPECT_EQ(value(report, "Document", "Name"), "settings.json");
  EXPECT_EQ(value(report, "Document", "Location"), dir.path().string());
  EXPECT_EQ(value(report, "Document", "Size"), "3 bytes");
  EXPECT_EQ(value(report, "Encoding", "Charset"), "UTF-16 BE");
  EXPECT_EQ(value(report, "Encoding", "BOM"), "2 bytes");
  EXPECT_EQ(value(report, "Storage", "Save"), "Atomic (in-place available)");
  EXPECT_EQ(value(report, "Storage", "Watching"), "conflict (disk changed)");
  EXPECT_EQ(value(report, "View", "Grammar"), "JSON (tree-sitter)");
  EXPECT_EQ(value(report, "State", "Modified"), "yes");
  EXPECT_EQ(value(report, "State", "Change count"), "7");
  // Only these two flags change, so the new "Save" and "Watching" texts can be put down to them
  // alone.
  local.canSaveInPlace = false;
  local.hasExternalConflict = false;
  report = DocumentInspectorAssembler(local).assemble();
  EXPECT_EQ(value(report, "Storage", "Save"), "Atomic streaming");
  EXPECT_EQ(value(report, "Storage", "Watching"), "watching");
  // A document too deep for its grammar says why it has no syntax tree.
  local.syntaxRefusal = "Nested deeper than 10,000 levels: no syntax tree";
  report = DocumentInspectorAssembler(local).assemble();
  EXPECT_EQ(value(report, "View", "Grammar"), "JSON · Nested deeper than 10,000 levels: no syntax tree");

  // No file URL is set: the location is built from the host name, and the "Watching" row shows a
  // dash instead of "watching".
  DocumentInspectorSnapshot remote = snapshotOf("x\n");
  remote.isRemote = true;
  remote.remoteHostName = "build-host";
  report = DocumentInspectorAssembler(remote).assemble();
  EXPECT_EQ(value(report, "Document", "Location"), "ssh · build-host");
  EXPECT_EQ(value(report, "Storage", "Save"), "Remote upload (diff)");
  EXPECT_EQ(value(report, "Storage", "Watching"), "—");

  // A disk image saves by patching in place, file URL or not.
  writeFile(dir / "disk.img", std::string(4096, '\0'));
  // Built by hand because the provider must be the one chosen for a disk image path, not an
  // in-memory one. In-place saving is allowed here too, but the text differs from the "Atomic
  // (in-place available)" of the JSON file, so the kind of provider decides first.
  DocumentInspectorSnapshot image;
  image.provider = DocumentSession::makeProvider(dir / "disk.img");
  image.buffer = openIndexed(image.provider);
  image.fileURL = dir / "disk.img";
  image.canSaveInPlace = true;
  report = DocumentInspectorAssembler(image).assemble();
  EXPECT_EQ(value(report, "Storage", "Save"), "Aligned in-place (no rewrite)");
  EXPECT_EQ(value(report, "Document", "Size"), "4 KB · 4096 bytes");
}

// The exact count always, and the rounded size beside it only where it says something else.
TEST(DocumentInspectorAssemblerTest, TheSizeSaysTheByteCountOnce) {
  // 999 and 1000 sit on either side of the point where the rounded size appears. Below it the
  // rounded text would only repeat the count.
  const std::pair<size_t, const char*> cases[] = {
      {502, "502 bytes"}, {999, "999 bytes"}, {1000, "1 KB · 1000 bytes"}, {1234567, "1.2 MB · 1234567 bytes"}};
  for (const auto& [size, shown] : cases)
    EXPECT_EQ(value(DocumentInspectorAssembler(snapshotOf(std::string(size, 'x'))).assemble(), "Document", "Size"),
              shown);
}

TEST(DocumentInspectorAssemblerTest, LineEndingFromTheSavedBytes) {
  // An empty document shows a dash, but content without a line feed shows "none". A lone carriage
  // return is not a line ending here, so "a\rb" is "none" too.
  struct Case {
    std::string content;
    std::string expected;
  };
  // The last three rows probe the edge of the 65,536-byte sample. With 65,535 letters before
  // "\r\n", the carriage return is the last byte sampled and the line feed falls outside, giving
  // "none". With "\n" alone, the line feed is itself the last byte sampled and counts. The "\na"
  // row has a line feed with no byte before it to test for a carriage return.
  for (const Case& c : std::vector<Case>{{"", "—"},
                                         {"a\r\nb\nc", "Mixed (LF + CRLF)"},
                                         {"\na", "LF"},
                                         {"a\r\nb\r\n", "CRLF"},
                                         {"a\rb", "none"},
                                         {"no break", "none"},
                                         // Only the first 64 KiB count.
                                         {std::string(65'536, 'x') + "\n", "none"},
                                         {std::string(65'535, 'x') + "\r\n", "none"},
                                         {std::string(65'535, 'x') + "\n", "LF"}}) {
    InMemoryContentProvider provider(toBytes(c.content));
    // The failure message shows only the first 12 bytes, as some contents are over 64 KiB long.
    EXPECT_EQ(DocumentInspectorAssembler::lineEnding(provider), c.expected) << c.content.substr(0, 12);
  }
  // Edits do not count: the sample is the provider's saved content.
  DocumentInspectorSnapshot snapshot = snapshotOf("a\nb\n");
  // Were the edit counted, the CRLF it adds before two plain line feeds would make the answer
  // "Mixed (LF + CRLF)".
  snapshot.buffer->insert("x\r\n", 0);
  EXPECT_EQ(value(DocumentInspectorAssembler(snapshot).assemble(), "Encoding", "Line ending"), "LF");
}

TEST(DocumentInspectorAssemblerTest, SelectionRangeLinesAndCharacters) {
  // A euro sign (3 bytes) and a cut two-byte sequence.
  DocumentInspectorSnapshot snapshot = snapshotOf("ab\n\xE2\x82\xAC\nc\xC3\xA9\n");
  // The upper bound is excluded: offsets 3, 4 and 5 are the euro sign, so the length is 3 bytes
  // but only one character.
  snapshot.textSelection = ByteRange{3, 6};
  KeyValueSections report = DocumentInspectorAssembler(snapshot).assemble();
  KeyValueSections::Section expected{
      "Selection", Rows{{"Range", "3–6"}, {"Length", "3 bytes"}, {"Lines", "1"}, {"Characters", "1"}}};
  // Stops the test on a null pointer, which the next line would dereference.
  ASSERT_NE(section(report, "Selection"), nullptr);
  EXPECT_EQ(*section(report, "Selection"), expected);
  EXPECT_EQ(report.sections.back().title, "Selection");

  // "\xAC\nc\xC3": the stray continuation byte and the cut lead byte each count as one character.
  snapshot.textSelection = ByteRange{5, 10};
  report = DocumentInspectorAssembler(snapshot).assemble();
  EXPECT_EQ(value(report, "Selection", "Characters"), "4");
  EXPECT_EQ(value(report, "Selection", "Lines"), "2");

  // A selection ending right after a line feed stays on that line.
  snapshot.textSelection = ByteRange{0, 3};
  EXPECT_EQ(value(DocumentInspectorAssembler(snapshot).assemble(), "Selection", "Lines"), "1");
}

TEST(DocumentInspectorAssemblerTest, OneByteIsSingular) {
  struct Case {
    const char* content;
    ByteRange selection;
    const char* size;
    const char* length;
  };
  // The singular is for exactly one: the empty selection at offset 1 reads "0 bytes". Size and
  // length are checked apart because each row makes its own text.
  const Case cases[] = {
      {"a", {0, 1}, "1 byte", "1 byte"},
      {"ab", {1, 1}, "2 bytes", "0 bytes"},
      {"ab", {0, 2}, "2 bytes", "2 bytes"},
  };
  for (const Case& c : cases) {
    DocumentInspectorSnapshot snapshot = snapshotOf(c.content);
    snapshot.textSelection = c.selection;
    KeyValueSections report = DocumentInspectorAssembler(snapshot).assemble();
    EXPECT_EQ(value(report, "Document", "Size"), c.size) << c.content;
    EXPECT_EQ(value(report, "Selection", "Length"), c.length) << c.content;
  }
}

TEST(DocumentInspectorAssemblerTest, ASelectionOverOneMebibyteIsNotDecoded) {
  // Each line is 1,024 bytes with its line feed, so 2,048 of them make 2,097,152 bytes.
  std::string line(1023, 'x');
  line += '\n';
  std::string content;
  for (int i = 0; i < 2048; ++i) content += line;  // 2 MiB
  DocumentInspectorSnapshot snapshot = snapshotOf(content);
  snapshot.textSelection = ByteRange{0, 2 * 1'048'576};
  KeyValueSections report = DocumentInspectorAssembler(snapshot).assemble();
  EXPECT_EQ(value(report, "Selection", "Range"), "0–2097152");
  EXPECT_EQ(value(report, "Selection", "Length"), "2097152 bytes");
  // Lines are still counted above the limit, and only the character count is left out. The
  // selection ends right after the last line feed, so the answer is 2048 and not 2049.
  EXPECT_EQ(value(report, "Selection", "Lines"), "2048");
  EXPECT_EQ(value(report, "Selection", "Characters"), "— (selection too large)");
  // The limit is inclusive: exactly 1 MiB is still decoded. The content is ASCII, so characters
  // equal bytes.
  snapshot.textSelection = ByteRange{0, 1'048'576};
  EXPECT_EQ(value(DocumentInspectorAssembler(snapshot).assemble(), "Selection", "Characters"), "1048576");
}
