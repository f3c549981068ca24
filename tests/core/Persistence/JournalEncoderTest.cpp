#include "Persistence/JournalEncoder.h"

#include <gtest/gtest.h>

#include "Persistence/DeltaJournal.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

DeltaJournal journalOf(std::vector<SaveSegment> plan, std::optional<FileIdentity> identity = std::nullopt) {
  DeltaJournal journal;
  journal.originalPath = "/logs/\"quoted\" app.log";
  journal.originalSize = int64_t(1) << 40;
  journal.identity = identity;
  journal.plan = std::move(plan);
  return journal;
}

}  // namespace

// The size told beforehand decides whether a journal is written at all: it must be the size that
// the encoding then has, for every kind of entry and every count of added bytes (Base64 pads).
TEST(JournalEncoderTest, TheSizeToldBeforehandIsTheSizeEncoded) {
  std::vector<DeltaJournal> journals = {
      journalOf({}),
      journalOf({SaveSegment::original({0, 100})}, FileIdentity{100, 7, 1'700'000'000.25}),
      journalOf({SaveSegment::added({})}),
      journalOf({SaveSegment::original({int64_t(1) << 39, int64_t(1) << 40}), SaveSegment::added(randomBytes(1)),
                 SaveSegment::added(randomBytes(2)), SaveSegment::added(randomBytes(3)),
                 SaveSegment::original({9, 10})}),
      journalOf({SaveSegment::added(randomBytes(2'500'001, 7)), SaveSegment::original({0, 0})}),
  };
  for (const DeltaJournal& journal : journals) {
    JournalSize size({journal.originalPath, journal.originalSize, journal.identity});
    for (const SaveSegment& segment : journal.plan) {
      if (segment.kind == SaveSegment::Kind::original) {
        size.original(segment.range);
      } else {
        size.added(int64_t(segment.bytes.size()));
      }
    }
    const std::string encoded = journal.encoded();
    EXPECT_EQ(size.bytes, encoded.size()) << encoded.substr(0, 120);
    EXPECT_EQ(size.entries, journal.plan.size());
    EXPECT_EQ(DeltaJournal::decode(encoded), journal);
  }
}

// Added bytes read in pieces through a small buffer come out as the whole journal's encoding.
TEST(JournalEncoderTest, PiecesThroughASmallBufferJoinIntoTheWholeEncoding) {
  const Bytes added = randomBytes(3'000'000, 11);
  const DeltaJournal journal = journalOf({SaveSegment::original({5, 50}), SaveSegment::added(added),
                                          SaveSegment::added(toBytes("tail"))},
                                         FileIdentity{50, 3, 2.5});
  std::string streamed;
  size_t pieces = 0;
  JournalEncoder encoder({journal.originalPath, journal.originalSize, journal.identity}, [&](std::string_view piece) {
    streamed += piece;
    ++pieces;
  }, 64);
  encoder.original({5, 50});
  int64_t reads = 0;
  encoder.added(0, int64_t(added.size()), [&](int64_t from, std::span<uint8_t> into) {
    ++reads;
    std::copy_n(added.begin() + from, into.size(), into.begin());
    return int64_t(into.size());
  });
  encoder.added(toBytes("tail"));
  encoder.finish();
  EXPECT_EQ(streamed, journal.encoded());
  EXPECT_GT(pieces, 3u);
  EXPECT_EQ(reads, 4) << "read a chunk at a time";

  // Added bytes that cannot be read whole fail the encoding.
  JournalEncoder failing({"/f", 0, std::nullopt}, [](std::string_view) {});
  EXPECT_THROW(failing.added(0, 10, [](int64_t, std::span<uint8_t> into) { return int64_t(into.size()) - 1; }),
               QuarnError);
}
