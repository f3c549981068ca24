/*
 * Checks how cells are quoted as CSV and how a whole result is written to a file. The export is
 * read back through the record index and the CSV parser, so writer and reader must agree on quotes
 * and line breaks. A failed export must leave the folder as it was.
 */
#include "Query/QueryResultExporter.h"

#include <gtest/gtest.h>

#include <random>

#include "Persistence/AtomicSaver.h"
#include "Query/CSVWriter.h"
#include "Tabular/CSVParser.h"
#include "support/TableSupport.h"
#include "support/TestFiles.h"

using namespace quarn;
using Rows = std::vector<std::vector<std::string>>;

namespace {

TEST(CSVWriterTest, QuotesOnlyWhatMustBeQuoted) {
  // Spaces alone need no quotes and an empty cell is written as nothing. Commas, quotes, CR and LF
  // call for quotes, and a quote inside is doubled.
  EXPECT_EQ(CSVWriter::line({"a b", "", "c"}), "a b,,c\n");
  EXPECT_EQ(CSVWriter::line({"say \"hi\""}), "\"say \"\"hi\"\"\"\n");
  // Breaks inside a cell are kept byte for byte, while the row itself ends in a plain line feed.
  EXPECT_EQ(CSVWriter::line({"a\rb", "a\nb", "a\r\nb", "x,y"}), "\"a\rb\",\"a\nb\",\"a\r\nb\",\"x,y\"\n");
  EXPECT_EQ(CSVWriter::line({}), "\n");

  InMemoryByteWriter writer;
  CSVWriter::stream({"a", "b"}, {{"x,y", "q\"r"}, {"1\r\n2", ""}}, writer);
  EXPECT_EQ(test::toString(writer.bytes), "a,b\n\"x,y\",\"q\"\"r\"\n\"1\r\n2\",\n");
}

TEST(QueryResultExporterTest, ExportsAtomicallyAndReadsBackTheSameCells) {
  test::TempDir dir;
  const auto target = dir / "query-results.csv";
  const std::vector<std::string> columns = {"a", "b", "c, d"};
  Rows rows = {{"x,y", "q\"r", ""}, {"1\r\n2", "", " "}};
  // The fixed seed gives the same 300 rows on each run, so a failure can be repeated.
  std::mt19937 random(5);
  const std::string alphabet[] = {"a", ",", "\"", "\r", "\n", " ", "\xC3\xA9", ""};
  for (int i = 0; i < 300; ++i) {
    std::vector<std::string> row(3);
    for (auto& cell : row) {
      for (int n = int(random() % 6); n > 0; --n) cell += alphabet[random() % 8];
    }
    rows.push_back(row);
  }
  QueryResultExporter::exportCSV(columns, rows, target);

  auto reader = std::make_shared<ArrayByteReader>(test::toBytes(test::readFile(target)));
  auto records = test::finishedIndex(reader);
  // One more than the rows, for the header. A line break in a cell that was taken for the end of a
  // record would raise this count.
  ASSERT_EQ(records->rowCount(), int64_t(rows.size()) + 1);
  auto fieldsOf = [&](int64_t record) {
    ByteRange range = records->byteRange(record);
    return CSVParser::fields(
        std::span<const uint8_t>(reader->bytes).subspan(size_t(range.lower), size_t(range.count())), ',');
  };
  EXPECT_EQ(fieldsOf(0), columns);
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(fieldsOf(int64_t(i) + 1), rows[i]) << "row " << i;

  // Only the header when there are no rows.
  QueryResultExporter::exportCSV(columns, {}, target);
  EXPECT_EQ(test::readFile(target), "a,b,\"c, d\"\n");
}

TEST(QueryResultExporterTest, FailedExportLeavesTheTargetAsItWas) {
  test::TempDir dir;
  test::writeFile(dir / "real.csv", "old\n");
  std::filesystem::create_symlink(dir / "real.csv", dir / "link.csv");
  // The target is a symbolic link, which the export refuses rather than replacing the link or
  // writing through it.
  EXPECT_THROW(QueryResultExporter::exportCSV({"a"}, {{"1"}}, dir / "link.csv"), AtomicSaver::SaveError);
  EXPECT_EQ(test::readFile(dir / "real.csv"), "old\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
  // Nothing is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The two are real.csv and link.csv; a leftover temporary file would make a third.
  EXPECT_EQ(entries, 2);
}

}  // namespace
