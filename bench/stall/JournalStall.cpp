// The crash-recovery journal of a 1920 × 1080 window, on the interface thread's clock.
//   BM_PlantedJournalOpenedAndRestored: a journal left beside a file by a session that ended
//     (QUARN_BENCH_BYTES of it, 200 MB by default: a line typed at the start, then every byte of the
//     file as a one-byte range of its own, five million of them), opened with the file and restored: the longest interface-thread block
//     from the open to the restored document (longest_ms), the time to it (the iteration time),
//     the journal's entries and size, and the peak resident set.
//   BM_PlantedJournalRefused: the same kind of journal with more entries than can be restored (nine
//     million by default, and never fewer than the bound refuses), opened with its file: what the
//     process held at most above what it held before the open, up to the refusal's alert
//     (refusal_peak_mb), the longest interface-thread block (longest_ms) and the time to the alert.
//     Three of them: whole, behind a UTF-8 byte-order mark (which the JSON reader passes over), and
//     one cut short after as many entries as the bound allows (refused as not being valid JSON).
//   BM_JournalWritesAfterLargePaste: QUARN_BENCH_BYTES of text (200 MB by default) pasted into a
//     small file, then a key and a pause at a time: the longest interface-thread block from the key
//     to its journal on disk (longest_ms), the time the write took once due (write_ms, p50; the
//     iteration time) and the journal's size.
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>

#include "App/WindowJournal.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Persistence/DeltaJournal.h"
#include "Persistence/JournalEncoder.h"
#include "stall/AgreeingPrompter.h"
#include "stall/ViewStallSupport.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

// A line typed at the start of the document, as the planted journal keeps it.
constexpr std::string_view kTyped = "RESTORED\n";

// How a planted journal is laid out.
enum class Planted { whole, behindMark, cutShort };

// A log of `entries` bytes and a journal beside it of the typed line and every byte of the file,
// one range an entry.
std::filesystem::path plantJournal(int64_t entries, Planted planted = Planted::whole) {
  const std::filesystem::path file = benchFolder() / ("journaled-" + std::to_string(::getpid()) + ".log");
  {
    std::ofstream out(file, std::ios::binary);
    std::string line;
    for (uint64_t n = 0; int64_t(out.tellp()) < entries; ++n) {
      line.clear();
      appendLogLine(line, n);
      out << line;
    }
  }
  std::filesystem::resize_file(file, uint64_t(entries));
  const std::filesystem::path journal = DeltaJournalStore::journalURL(file);
  std::ofstream out(journal, std::ios::binary);
  if (planted == Planted::behindMark) out << "\xEF\xBB\xBF";
  JournalEncoder encoder({file.string(), entries, FileIdentityReader::identity(file)},
                         [&out](std::string_view piece) { out.write(piece.data(), std::streamsize(piece.size())); });
  encoder.added(std::span(reinterpret_cast<const uint8_t*>(kTyped.data()), kTyped.size()));
  for (int64_t at = 0; at < entries; ++at) encoder.original({at, at + 1});
  encoder.finish();
  out.close();
  // Without the closing "]}": the text ends after its last entry.
  if (planted == Planted::cutShort) std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 2);
  std::filesystem::permissions(journal, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return file;
}

void removeWithJournal(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(DeltaJournalStore::journalURL(file), ignored);
  std::filesystem::remove(file, ignored);
}

// What opening a file with a planted journal came to.
struct JournalOpening {
  // The longest interface-thread block from the open on.
  double longestMs = 0;
  // What the process held at most above what it held before the open.
  double grownMiB = 0;
  double journalBytes = 0;
  std::vector<std::string> alerts;
};

// A file with a journal of `entries` entries, opened in a window of the bench's size that agrees to
// every question, until `settled` says the journal was dealt with; the iteration's time runs from
// the open to then. Nothing, with the benchmark's error set, when it was not within ten minutes.
std::optional<JournalOpening> openPlantedJournal(
    benchmark::State& state, int64_t entries,
    const std::function<bool(MainWindowController&, const AgreeingPrompter&)>& settled,
    Planted planted = Planted::whole) {
  StallApplication& application = StallApplication::current();
  state.PauseTiming();
  const std::filesystem::path file = plantJournal(entries, planted);
  JournalOpening opening;
  opening.journalBytes = double(std::filesystem::file_size(DeltaJournalStore::journalURL(file)));
  warmPageCache(DeltaJournalStore::journalURL(file));
  state.ResumeTiming();
  bool done = false;
  {
    MainWindowController window(MainWindowController::Services{});
    auto prompter = std::make_unique<AgreeingPrompter>();
    AgreeingPrompter& answers = *prompter;
    window.usePrompter(std::move(prompter));
    window.resize(1920, 1080);
    window.show();
    spinUntil([] { return false; }, 100);
    application.resetLongest();
    const int64_t before = statusKiB("VmRSS");
    resetPeakResident();
    const auto start = std::chrono::steady_clock::now();
    const double opened = measure([&] {
      if (window.opening().loadFile(file)) window.saving().journal().offerJournalRestore(file);
    });
    done = spinUntil([&] { return settled(window, answers); }, 600'000);
    opening.alerts = answers.alerts;
    if (done) {
      state.SetIterationTime(milliseconds(std::chrono::steady_clock::now() - start) / 1e3);
      opening.grownMiB = double(statusKiB("VmHWM") - before) / 1024.0;
      opening.longestMs = std::max(application.longestDispatchMilliseconds(), opened);
    } else {
      state.SkipWithError(answers.alerts.empty() ? "the journal was neither restored nor refused"
                                                 : answers.alerts.back().c_str());
    }
    window.tab().windowWillClose();
  }
  removeWithJournal(file);
  return done ? std::optional(opening) : std::nullopt;
}

void BM_PlantedJournalOpenedAndRestored(benchmark::State& state) {
  MainQueueQtBridge::install();
  const int64_t entries = std::max<int64_t>(1000, int64_t(benchBytes(200'000'000) / 41));
  std::vector<double> longest;
  double journalBytes = 0;
  for (auto _ : state) {
    const auto opening = openPlantedJournal(state, entries, [&](MainWindowController& window, const AgreeingPrompter&) {
      return window.saving().isDirty() && window.session.documentBuffer->byteCount() == entries + int64_t(kTyped.size());
    });
    if (!opening) break;
    longest.push_back(opening->longestMs);
    journalBytes = opening->journalBytes;
  }
  reportStall(state, longest);
  state.counters["entries"] = double(entries);
  state.counters["journal_mb"] = journalBytes / 1e6;
}
BENCHMARK(BM_PlantedJournalOpenedAndRestored)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlantedJournalRefused(benchmark::State& state) {
  MainQueueQtBridge::install();
  const auto planted = Planted(state.range(0));
  const int64_t bound = int64_t(DeltaJournalStore::kMaxJournalEntries);
  // Cut short, the typed line and the ranges make exactly the bound.
  const int64_t entries =
      planted == Planted::cutShort ? bound - 1 : std::max<int64_t>(bound + 1, int64_t(benchBytes(369'000'000) / 41));
  state.SetLabel(planted == Planted::whole ? "whole" : planted == Planted::behindMark ? "behind a byte-order mark"
                                                                                      : "cut short at the bound");
  std::vector<double> longest;
  double journalBytes = 0, grownMiB = 0;
  for (auto _ : state) {
    std::string reason;
    const auto opening = openPlantedJournal(
        state, entries,
        [&](MainWindowController& window, const AgreeingPrompter& answers) {
          const WindowJournal& journal = window.saving().journal();
          if (journal.isWorking() || journal.lastOffer().reading) return false;
          reason = answers.alerts.empty() ? journal.lastOffer().reason : answers.alerts.back();
          return true;
        },
        planted);
    if (!opening) break;
    const std::string expected = planted == Planted::cutShort ? "is not valid JSON" : "holds more than";
    if (reason.find(expected) == std::string::npos) {
      state.SkipWithError(("the journal was not refused as expected: " + reason).c_str());
      break;
    }
    longest.push_back(opening->longestMs);
    journalBytes = opening->journalBytes;
    grownMiB = opening->grownMiB;
  }
  reportStall(state, longest);
  state.counters["entries"] = double(entries);
  state.counters["journal_mb"] = journalBytes / 1e6;
  state.counters["refusal_peak_mb"] = grownMiB;
}
BENCHMARK(BM_PlantedJournalRefused)
    ->Arg(int(Planted::whole))
    ->Arg(int(Planted::behindMark))
    ->Arg(int(Planted::cutShort))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_JournalWritesAfterLargePaste(benchmark::State& state) {
  MainQueueQtBridge::install();
  StallApplication& application = StallApplication::current();
  const std::filesystem::path file = benchFolder() / ("pasted-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(file, std::ios::binary);
    out << "a small note\n";
  }
  std::string pasted;
  pasted.reserve(benchBytes(200'000'000));
  for (uint64_t n = 0; pasted.size() < benchBytes(200'000'000); ++n) appendLogLine(pasted, n);

  std::vector<double> longest, written;
  double journalBytes = 0;
  {
    MainWindowController window(MainWindowController::Services{});
    window.resize(1920, 1080);
    window.show();
    if (!window.opening().loadFile(file) ||
        !spinUntil([&] { return window.editorView()->editController() != nullptr; })) {
      state.SkipWithError("the note did not open");
      return;
    }
    std::shared_ptr<EditController> editor = window.editorView()->editController();
    editor->replaceBytes({0, 0}, ByteContent(Bytes(pasted.begin(), pasted.end())), "Paste");
    pasted = {};
    std::shared_ptr<JournalCoordinator> journal = window.saving().journal().journal();
    const std::filesystem::path journalFile = DeltaJournalStore::journalURL(file);
    spinUntil([&] { return !journal->isWorking(); }, 600'000);
    spinUntil([] { return false; }, 100);

    for (auto _ : state) {
      application.resetLongest();
      // A key, and the pause after it: the journal's write falls due 1.5 s later.
      editor->replace({0, 0}, "k", "Typing");
      if (!spinUntil([&] { return journal->isWorking(); }, 60'000)) {
        state.SkipWithError("no journal write was started");
        break;
      }
      const auto start = std::chrono::steady_clock::now();
      if (!spinUntil([&] { return !journal->isWorking(); }, 600'000)) {
        state.SkipWithError("the journal was not written");
        break;
      }
      const double elapsed = milliseconds(std::chrono::steady_clock::now() - start);
      state.SetIterationTime(elapsed / 1e3);
      written.push_back(elapsed);
      longest.push_back(application.longestDispatchMilliseconds());
      journalBytes = double(std::filesystem::file_size(journalFile));
    }
    window.saving().journal().removeJournal();
    journal->flush();
    window.tab().windowWillClose();
  }
  removeWithJournal(file);
  reportStall(state, longest);
  state.counters["write_ms"] = percentile(written, 0.5);
  state.counters["journal_mb"] = journalBytes / 1e6;
}
BENCHMARK(BM_JournalWritesAfterLargePaste)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
