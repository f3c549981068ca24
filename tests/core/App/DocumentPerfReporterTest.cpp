#include "App/DocumentPerfReporter.h"

#include <gtest/gtest.h>

#include "App/DocumentPerfMetrics.h"
#include "App/GrammarLoadMetrics.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/InMemoryContentProvider.h"
#include "support/Gate.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using quarn::test::openIndexed;
using quarn::test::toBytes;

namespace {

using Rows = std::vector<KeyValueSections::Row>;

// Readings the test hands out, in milliseconds.
struct ManualClock {
  uint64_t nanos = 1'000'000'000;
  void advance(double ms) { nanos += uint64_t(ms * 1'000'000); }
  DocumentPerfMetrics::Clock clock() {
    return [this] { return nanos; };
  }
};

}  // namespace

TEST(DocumentPerfMetricsTest, NestedOpensTimeTheOutermostAndFailuresClearOnlyAtDepthZero) {
  ManualClock time;
  DocumentPerfMetrics metrics(time.clock());
  metrics.markReady();  // no open: nothing
  EXPECT_EQ(metrics.openDepth, 0);

  // A gzip open: the outer open decompresses, then opens the copy.
  metrics.beginOpen();
  uint64_t decompressStart = time.nanos;
  time.advance(30);
  metrics.recordDecompress(decompressStart);
  metrics.beginOpen();
  time.advance(12.25);
  metrics.markReady();
  EXPECT_FALSE(metrics.openToReadyMs);
  time.advance(0.5);
  metrics.markReady();
  EXPECT_DOUBLE_EQ(*metrics.openToReadyMs, 42.75);
  EXPECT_DOUBLE_EQ(*metrics.decompressMs, 30);

  // A failed inner open keeps the outer open's timing; the outer one then completes.
  metrics.beginOpen();
  EXPECT_FALSE(metrics.openToReadyMs);  // a new outermost open starts afresh
  metrics.beginOpen();
  metrics.abandonOpen();
  time.advance(5);
  metrics.markReady();
  EXPECT_DOUBLE_EQ(*metrics.openToReadyMs, 5);

  // A failed outermost open clears all three timings and the start.
  metrics.beginIndexScan();
  time.advance(8);
  metrics.markIndexScanComplete();
  EXPECT_DOUBLE_EQ(*metrics.indexScanMs, 8);
  metrics.beginOpen();
  metrics.recordDecompress(time.nanos);
  metrics.abandonOpen();
  EXPECT_EQ(metrics.openDepth, 0);
  EXPECT_FALSE(metrics.openStartedAt || metrics.openToReadyMs || metrics.decompressMs || metrics.indexScanMs);
  metrics.abandonOpen();  // at depth 0: nothing
  EXPECT_EQ(metrics.openDepth, 0);

  // Decompression outside an open is not recorded; a completion without a scan changes nothing.
  metrics.recordDecompress(time.nanos);
  EXPECT_FALSE(metrics.decompressMs);
  metrics.markIndexScanComplete();
  EXPECT_FALSE(metrics.indexScanMs);
}

TEST(DocumentPerfReporterTest, ReportsWordForWord) {
  // A window without a document: the process alone.
  DocumentPerfSnapshot empty;
  empty.residentMemoryBytes = 1'572'864;
  EXPECT_EQ(DocumentPerfReporter(empty).report(),
            (KeyValueSections{{{"Process", Rows{{"Resident memory", "1.5 MB"}}}}}));

  DocumentPerfSnapshot snapshot;
  snapshot.provider = std::make_shared<InMemoryContentProvider>(toBytes("a\nb\nc\n"));
  snapshot.buffer = openIndexed(snapshot.provider);
  snapshot.openToReadyMs = 42.75;
  snapshot.decompressMs = 30.04;
  snapshot.indexScanMs = 1234.5;
  snapshot.grammarLoad = GrammarLoad{"CGrammarYAML", 3.25};
  KeyValueSections expected{{
      {"Process", Rows{{"Resident memory", "0.0 MB"}}},
      {"Document", Rows{{"File size", "6 bytes"}, {"Indexed lines", "3"}, {"Line index", "complete"}}},
      {"Timing", Rows{{"Open → ready", "42.8 ms"}, {"· decompress", "30.0 ms"}, {"Index scan", "1234 ms"}}},
      {"Highlighting", Rows{{"Last grammar", "YAML"}, {"Grammar dlopen", "3.2 ms"}}},
  }};
  EXPECT_EQ(DocumentPerfReporter(snapshot).report(), expected);

  // Without timings: dashes, no decompress row and no highlighting section.
  snapshot.openToReadyMs.reset();
  snapshot.decompressMs.reset();
  snapshot.indexScanMs.reset();
  snapshot.grammarLoad.reset();
  KeyValueSections report = DocumentPerfReporter(snapshot).report();
  ASSERT_EQ(report.sections.size(), 3u);
  EXPECT_EQ(report.sections[2],
            (KeyValueSections::Section{"Timing", Rows{{"Open → ready", "—"}, {"Index scan", "—"}}}));
}

TEST(DocumentPerfReporterTest, WhileTheIndexScansBothRowsSaySo) {
  // The scan waits at its second chunk until the test lets it go.
  test::Gate gate;
  DocumentPerfSnapshot snapshot;
  snapshot.provider = std::make_shared<test::ScriptedProvider>(toBytes("ab\ncd\n"), [&](UByteRange in, Bytes honest) {
    if (in.lower >= 4) gate.pass();
    return honest;
  });
  snapshot.buffer = std::make_shared<PieceTableBuffer>(snapshot.provider, 4, std::make_shared<test::ManualScheduler>());
  gate.waitUntilEntered();
  KeyValueSections report = DocumentPerfReporter(snapshot).report();
  EXPECT_EQ(report.sections[1].rows[2], (KeyValueSections::Row{"Line index", "scanning…"}));
  EXPECT_EQ(report.sections[2].rows.back(), (KeyValueSections::Row{"Index scan", "scanning…"}));
  gate.open();
}

TEST(DocumentPerfReporterTest, ResidentMemoryAndTheLastGrammarLoad) {
  EXPECT_GT(DocumentPerfReporter::residentMemoryBytes(), 1'000'000u);
  GrammarLoadMetrics metrics;
  EXPECT_FALSE(metrics.last());
  metrics.record({"CGrammarJSON", 1});
  metrics.record({"CGrammarTOML", 2});
  EXPECT_EQ(metrics.last(), (GrammarLoad{"CGrammarTOML", 2}));
}

// Each library's own load stays known after later ones, so a document's grammar is found by name.
TEST(DocumentPerfReporterTest, EveryLibrarysLoadIsKeptByName) {
  GrammarLoadMetrics metrics;
  metrics.record({"CGrammarCpp", 3});
  metrics.record({"CGrammarTOML", 2});
  metrics.record({"CGrammarCpp", 4});
  EXPECT_EQ(metrics.load("CGrammarCpp"), (GrammarLoad{"CGrammarCpp", 4}));
  EXPECT_EQ(metrics.load("CGrammarTOML"), (GrammarLoad{"CGrammarTOML", 2}));
  EXPECT_EQ(metrics.load("CGrammarGo"), std::nullopt);
}

// Counts are grouped for the locale given, timings keep their "." in every locale.
TEST(DocumentPerfReporterTest, TheLineCountIsGroupedForTheLocale) {
  std::string text;
  for (int line = 0; line < 12345; ++line) text += "x\n";
  DocumentPerfSnapshot snapshot;
  snapshot.provider = std::make_shared<InMemoryContentProvider>(toBytes(text));
  snapshot.buffer = openIndexed(snapshot.provider);
  snapshot.openToReadyMs = 1.5;
  const std::pair<const char*, const char*> cases[] = {{"", "12,345"}, {"en_US.UTF-8", "12,345"}, {"de_DE", "12.345"}};
  for (const auto& [locale, shown] : cases) {
    snapshot.numberLocale = locale;
    const KeyValueSections report = DocumentPerfReporter(snapshot).report();
    EXPECT_EQ(report.sections[1].rows[1], (KeyValueSections::Row{"Indexed lines", shown})) << locale;
    EXPECT_EQ(report.sections[2].rows[0], (KeyValueSections::Row{"Open → ready", "1.5 ms"})) << locale;
  }
}
