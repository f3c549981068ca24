/*
 * Turns CSV bytes into a query source by indexing the records, reading record 0 as column names
 * and passing the index snapshot on for the rows.
 */
#include "support/TableSupport.h"

#include "Lenses/OffsetRowSource.h"
#include "Tabular/CSVParser.h"
#include "platform/Dispatch.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

namespace quarn::test {

std::shared_ptr<CSVRecordIndex> finishedIndex(std::shared_ptr<DocumentByteReader> reader, uint8_t delimiter) {
  auto index = std::make_shared<CSVRecordIndex>(std::move(reader), delimiter, CSVRecordIndex::kDefaultChunkSize,
                                                std::make_shared<ManualScheduler>());
  auto queue = std::make_shared<SerialQueue>(queueLabel(".csv.index"));
  index->build(queue);
  // The queue is serial, so this empty block runs only after the work build() has already put
  // there.
  queue->sync([] {});
  return index;
}

std::shared_ptr<TableLensQuerySource> csvTable(std::shared_ptr<DocumentByteReader> reader) {
  auto records = finishedIndex(reader)->snapshot(reader);
  // The text needs at least one record, since record 0 is taken as the header without a check.
  const ByteRange header = records->byteRange(0);
  Bytes headerBytes(size_t(header.count()));
  reader->read(header.lower, headerBytes);
  return std::make_shared<TableLensQuerySource>(std::make_shared<OffsetRowSource>(records), reader,
                                                TableRecordFormat::delimited(','), CSVParser::fields(headerBytes, ','));
}

std::shared_ptr<TableLensQuerySource> csvTable(std::string_view csv) {
  return csvTable(std::make_shared<ArrayByteReader>(toBytes(csv)));
}

}  // namespace quarn::test
