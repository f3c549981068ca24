/*
 * Checks how single CSV and NDJSON records become text cells, first against hand-written
 * expectations and then by comparing two ways of reaching the same cells. The CSV and NDJSON
 * parser tests fix what splitting, cutting, rendering and key listing give, including for
 * malformed input. The format tests build on that to show that a record is fitted to a column
 * list. The two randomised tests use the plain path as the reference for the faster-looking one,
 * so they prove agreement and rely on the fixed cases for correctness.
 */
#include <gtest/gtest.h>

#include <random>

#include "Tabular/CSVParser.h"
#include "Tabular/NDJSONParser.h"
#include "Tabular/TableRecordFormat.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;

namespace {

using Strings = std::vector<std::string>;

TEST(CSVParserTest, SplitsFieldsAsTheQuotingSays) {
  struct Case {
    std::string record;
    Strings fields;
  };
  // A quote opens a quoted field only as the field's first byte, so a leading space makes it
  // ordinary text. Text between a closing quote and the next delimiter is dropped, and an unclosed
  // quote takes the rest of the record, delimiters included. An empty record has no fields, yet a
  // lone comma has two. A byte that is not valid UTF-8 comes out as U+FFFD.
  const std::vector<Case> cases = {
      {"", {}},
      {"abc", {"abc"}},
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
      {"a,b,", {"a", "b", ""}},
      {"\"x,y\nz\",w", {"x,y\nz", "w"}},
      {"\"a\"\"b\",c", {"a\"b", "c"}},
      {"\"a\"junk,b", {"a", "b"}},
      {"\"unclosed,a,b", {"unclosed,a,b"}},
      {"a,b\r", {"a", "b\r"}},
      {" \"a\",b", {" \"a\"", "b"}},
      {"a\"b,c", {"a\"b", "c"}},
      {"\"\"", {""}},
      {"\"a\",", {"a", ""}},
      {"x\xff"
       "y,z",
       {"x\xEF\xBF\xBDy", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(CSVParser::fields(toBytes(c.record), ','), c.fields);
  }
  // With a tab as delimiter the comma is ordinary text, and the trailing tab still adds an empty
  // field.
  EXPECT_EQ(CSVParser::fields(toBytes("a\tb,c\t"), '\t'), (Strings{"a", "b,c", ""}));
}

TEST(CSVParserTest, FieldsCutToTheirFirstBytesEndOnWholeCharacters) {
  struct Case {
    std::string record;
    size_t limit;
    Strings fields;
  };
  // The limit counts bytes of each field's text after unquoting, so a doubled quote costs one.
  // With limit 4, "a" and one two-byte character make 3 bytes; a second would reach 5 and is left
  // out. Cutting never changes the number of fields, even at limit 0.
  const std::vector<Case> cases = {
      {"abcdef,gh", 4, {"abcd", "gh"}},
      {"\"ab\"\"cdef\",gh", 4, {"ab\"c", "gh"}},
      // A two-byte character the limit would cut goes whole.
      {"a\u00e9\u00e9,x", 4, {"a\u00e9", "x"}},
      {"\"a\u00e9\u00e9\",x", 4, {"a\u00e9", "x"}},
      {"ab,\"cd\"\"ef\"\"gh\",ij", 3, {"ab", "cd\"", "ij"}},
      {"ab,cd", 0, {"", ""}},
      {"abc,de", SIZE_MAX, {"abc", "de"}},
  };
  for (const Case& c : cases) {
    Strings out;
    CSVParser::fields(toBytes(c.record), ',', out, c.limit);
    EXPECT_EQ(out, c.fields) << c.record << " " << c.limit;
  }
}

TEST(NDJSONParserTest, ObjectRendersEveryValueAsText) {
  // Nested objects are written with their keys sorted, and 1e3 as a plain integer. The numbers 1
  // and 0 must stay distinct from true and false.
  auto object = NDJSONParser::object(toBytes(
      R"({"n":null,"t":true,"f":false,"one":1,"zero":0,"arr":[1,2],"obj":{"b":1,"a":[true]},"s":"q\"\u00e9","x":2.5,"big":1e3})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->at("n"), "null");
  EXPECT_EQ(object->at("t"), "true");
  EXPECT_EQ(object->at("f"), "false");
  EXPECT_EQ(object->at("one"), "1");
  EXPECT_EQ(object->at("zero"), "0");
  EXPECT_EQ(object->at("arr"), "[1,2]");
  EXPECT_EQ(object->at("obj"), R"({"a":[true],"b":1})");
  EXPECT_EQ(object->at("s"), "q\"\xC3\xA9");
  EXPECT_EQ(object->at("x"), "2.5");
  EXPECT_EQ(object->at("big"), "1000");

  for (const char* notObject : {"[1,2]", "42", "\"s\"", "{\"a\":", "", "{\"a\":1} trailing"}) {
    EXPECT_FALSE(NDJSONParser::object(toBytes(notObject))) << notObject;
  }
}

TEST(NDJSONParserTest, DeeplyNestedLinesAreNotObjects) {
  // The object itself is one level, so depth 3 gives {"a":[[]]}, whose value has 2 * (3 - 1) = 4
  // characters.
  auto nested = [](int depth) {
    return "{\"a\":" + std::string(size_t(depth - 1), '[') + std::string(size_t(depth - 1), ']') + "}";
  };
  auto shallow = NDJSONParser::object(toBytes(nested(NDJSONParser::kMaxDepth)));
  ASSERT_TRUE(shallow);
  EXPECT_EQ(shallow->at("a").size(), size_t(2 * (NDJSONParser::kMaxDepth - 1)));
  EXPECT_FALSE(NDJSONParser::object(toBytes(nested(NDJSONParser::kMaxDepth + 1))));
  // Far past the limit, the line must still be refused rather than exhaust the stack.
  EXPECT_FALSE(NDJSONParser::object(toBytes(nested(100'000))));
}

TEST(NDJSONParserTest, KeysComeInOrderFromTheTopLevelOnly) {
  // A repeated key is listed each time it occurs, and keys inside nested values are skipped.
  EXPECT_EQ(NDJSONParser::keys(toBytes(R"({"b":1, "a" : {"x":2}, "c":[{"y":3}], "b":4})")),
            (Strings{"b", "a", "c", "b"}));
  EXPECT_EQ(NDJSONParser::keys(toBytes(R"([{"a":1},{"b":2}])")), Strings{});
  EXPECT_EQ(NDJSONParser::keys(toBytes(R"({"s":"v:x","t":"v"})")), (Strings{"s", "t"}));
  EXPECT_EQ(NDJSONParser::keys(toBytes(R"({"unterminated)")), Strings{});

  // Escapes in keys are decoded the same way by both functions; otherwise a listed key could not
  // be looked up in the object.
  const auto line = toBytes(R"({"k\"ey":1,"\u00e9\n":2})");
  const Strings keys = NDJSONParser::keys(line);
  ASSERT_EQ(keys, (Strings{"k\"ey", "\xC3\xA9\n"}));
  auto object = NDJSONParser::object(line);
  ASSERT_TRUE(object);
  for (const std::string& key : keys) EXPECT_TRUE(object->contains(key)) << key;
}

TEST(TableRecordFormatTest, GivesExactlyOneCellPerColumn) {
  const Strings three = {"a", "b", "c"};
  const auto csv = TableRecordFormat::delimited(',');
  // Short records are padded with empty cells and surplus fields are dropped.
  EXPECT_EQ(csv.cells(toBytes("1,2"), three), (Strings{"1", "2", ""}));
  EXPECT_EQ(csv.cells(toBytes("1,2,3,4"), three), (Strings{"1", "2", "3"}));
  EXPECT_EQ(csv.cells(toBytes("1,2"), {}), Strings{});
  EXPECT_EQ(TableRecordFormat::delimited('\t').cells(toBytes("1\t2,3"), three), (Strings{"1", "2,3", ""}));

  const auto ndjson = TableRecordFormat::ndjson();
  // NDJSON cells go by column name, not by position: "z" has no column and is ignored, "b" has no
  // value and is empty. A line that is not an object gives all empty cells.
  EXPECT_EQ(ndjson.cells(toBytes(R"({"c":3,"a":"x","z":1})"), three), (Strings{"x", "", "3"}));
  EXPECT_EQ(ndjson.cells(toBytes("[1,2,3]"), three), (Strings{"", "", ""}));
  EXPECT_EQ(ndjson.cells(toBytes(R"({"a":1})"), {"a", "a"}), (Strings{"1", "1"}));
}

// Cells picked by position are the cells all of them give, for records built from every kind of
// field, with positions past the last field and the NDJSON lookup by name.
// Records marked together, each somewhere in a long stretch, give the fields selectedFields gives
// them whenever the marks answer.
TEST(CSVParserTest, MarkedFieldsAreTheSelectedFields) {
  const Strings pieces = {"", "a", "12", "city5", "\"q,\"\"x\"\"\"", "\"unclosed,", "\xC3\xA9", "b\xff", " \"s\"", "\r",
                          std::string(70, 'w'), std::string(130, 'v')};
  // The fixed seed makes a failing record come up again on the next run.
  std::mt19937_64 random(9);
  // The 300 rounds of 40 records give 12,000, each counted in one of these two. The minimums at
  // the end keep the test from passing because the marks refused nearly everything.
  int answered = 0, left = 0;
  for (int round = 0; round < 300; ++round) {
    const uint8_t delimiter = round % 3 ? ',' : '\t';
    std::string stretch;
    std::vector<std::pair<size_t, size_t>> records;
    for (int r = 0; r < 40; ++r) {
      const size_t from = stretch.size();
      for (int f = int(random() % 7); f > 0; --f) {
        stretch += pieces[random() % pieces.size()];
        // Fields are separated by a delimiter, and one time in four the last is followed by one
        // too, which adds an empty field. Six pieces can thus make seven fields, the reach of
        // positions 0 to 6 below.
        if (f > 1 || random() % 4 == 0) stretch += char(delimiter);
      }
      // The range is taken before the line feed is added, so the separator belongs to no record.
      records.emplace_back(from, stretch.size());
      stretch += '\n';
    }
    const Bytes bytes = toBytes(stretch);
    CSVParser::FieldMarks marks;
    // Marking sees the whole stretch without record bounds, so an unclosed quote in one record is
    // followed by the bytes of the next. The bounds are given only when fields are asked for.
    marks.mark(bytes, delimiter);
    std::vector<std::string_view> marked, selected;
    Strings scratch;
    for (auto [from, to] : records) {
      std::vector<int> positions;
      for (int i = 0; i < 7; ++i) {
        if (random() % 2) positions.push_back(i);
      }
      const auto record = std::span<const uint8_t>(bytes).subspan(from, to - from);
      CSVParser::selectedFields(record, delimiter, positions, selected, scratch);
      // False means the marks cannot answer for this record, and the output is then not compared.
      if (!marks.selectedFields(from, to, positions, marked)) {
        ++left;
        continue;
      }
      ++answered;
      ASSERT_EQ(marked, selected) << "record '" << stretch.substr(from, to - from) << "'";
    }
  }
  // Both kinds came up often.
  EXPECT_GT(answered, 1000);
  EXPECT_GT(left, 1000);
}

TEST(TableRecordFormatTest, SelectedCellsAreTheCellsAtThosePositions) {
  const Strings pieces = {"", "a", "12", "\"q,\"\"x\"\"\"", "\"unclosed,", "\xC3\xA9", "b\xff", "\"\xff\"", " \"s\"",
                          "\"a\"tail", "\r", "\"\""};
  std::mt19937_64 random(5);
  std::vector<std::string_view> selected;
  Strings scratch;
  for (int round = 0; round < 3000; ++round) {
    const uint8_t delimiter = round % 3 ? ',' : '\t';
    std::string record;
    for (int f = int(random() % 6); f > 0; --f) {
      record += pieces[random() % pieces.size()];
      if (f > 1 || random() % 4 == 0) record += char(delimiter);
    }
    // Every column has the same name because delimited cells go by position. Up to seven columns
    // against at most six fields also covers positions past the record's end.
    const Strings columns(1 + random() % 7, "c");
    std::vector<int> positions;
    for (int i = 0; i < int(columns.size()); ++i) {
      if (random() % 2) positions.push_back(i);
    }
    const auto format = TableRecordFormat::delimited(delimiter);
    const Bytes bytes = toBytes(record);  // the views point into it
    const Strings all = format.cells(bytes, columns);
    format.selectedCells(bytes, columns, positions, selected, scratch);
    // A wrong count must stop the test here, before the loop indexes the views.
    ASSERT_EQ(selected.size(), positions.size());
    for (size_t k = 0; k < positions.size(); ++k) {
      ASSERT_EQ(selected[k], all[size_t(positions[k])]) << "record '" << record << "' position " << positions[k];
    }
  }
  const std::vector<int> both = {0, 2};
  // The record is a temporary, gone before the views are compared, so they must not point into it.
  // Scratch outlives the call and can hold their text.
  TableRecordFormat::ndjson().selectedCells(toBytes(R"({"c":3,"a":"x","z":1})"), {"a", "b", "c"}, both, selected,
                                            scratch);
  EXPECT_EQ(selected, (std::vector<std::string_view>{"x", "3"}));
  TableRecordFormat::ndjson().selectedCells(toBytes("not json"), {"a", "b", "c"}, both, selected, scratch);
  EXPECT_EQ(selected, (std::vector<std::string_view>{"", ""}));
}

}  // namespace
