#pragma once
// What the search tests share: a plain byte-by-byte reference search, waiting on the main queue for
// a document search's results, and the contract every DocumentSearch keeps, checked against the
// reference so that local and remote search are held to the same answers.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "Editing/EditController.h"
#include "Model/DocumentByteReader.h"
#include "Model/PieceTableBuffer.h"
#include "Search/DocumentSearch.h"
#include "Search/SearchTarget.h"

namespace quarn {
// Readable failure messages.
void PrintTo(const SearchStatus& status, std::ostream* out);
void PrintTo(const Match& match, std::ostream* out);
}  // namespace quarn

namespace quarn::test {

// Every match of the query in the document starting at or after `from` and ending at or before
// `to`, found by comparing at every offset; whole-word neighbours are judged in the whole document.
std::vector<Match> referenceMatches(std::string_view document, const SearchQuery& query, int64_t from = 0,
                                    int64_t to = INT64_MAX);

// Drains the main queue until the completion has run; none when it did not within a minute.
std::optional<MatchResult> awaitMatch(
    const std::function<std::shared_ptr<Cancellable>(DocumentSearch::MatchCompletion)>& start);

struct AllMatchesRun {
  std::vector<Match> matches;
  std::vector<size_t> batchSizes;
  std::vector<int64_t> progress;
  // Set once the completion has run.
  std::optional<int64_t> count;
  SearchStatus status = SearchStatus::complete();
};
// Starts highlight-all and drains the main queue until it completes.
AllMatchesRun awaitAllMatches(DocumentSearch& search, const SearchQuery& query);

struct RangesRun {
  bool delivered = false;
  std::vector<ByteRange> ranges;
  SearchStatus status = SearchStatus::complete();
};
RangesRun awaitAllRanges(DocumentSearch& search, const SearchQuery& query);

// A reader whose reads starting inside [slowFrom, slowTo) take a few milliseconds, so that a scan on
// several threads has the chunks after them ready first.
class SlowReader final : public DocumentByteReader {
 public:
  SlowReader(std::shared_ptr<DocumentByteReader> base, int64_t slowFrom, int64_t slowTo)
      : base_(std::move(base)), slowFrom_(slowFrom), slowTo_(slowTo) {}
  int64_t byteCount() const override { return base_->byteCount(); }
  int64_t read(int64_t from, std::span<uint8_t> into) override;

 private:
  std::shared_ptr<DocumentByteReader> base_;
  int64_t slowFrom_;
  int64_t slowTo_;
};

// A reader that holds every read starting at or after `at` until the test opens it, so a search
// can be caught in the middle of its scan.
class GatedReader final : public DocumentByteReader {
 public:
  GatedReader(std::shared_ptr<DocumentByteReader> base, int64_t at) : base_(std::move(base)), at_(at) {}
  int64_t byteCount() const override { return base_->byteCount(); }
  int64_t read(int64_t from, std::span<uint8_t> into) override;
  // Blocks until a read has reached the gate; false after a minute without one.
  bool waitUntilReached();
  void open();

 private:
  std::shared_ptr<DocumentByteReader> base_;
  int64_t at_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// The editor view's side of a session, recording what the session asked of it.
class RecordingTarget final : public SearchTarget {
 public:
  RecordingTarget(std::shared_ptr<PieceTableBuffer> buffer, std::shared_ptr<EditController> controller)
      : buffer(std::move(buffer)), controller(std::move(controller)) {}

  std::optional<ByteRange> searchCurrentMatch() const override { return current; }
  std::shared_ptr<EditController> editController() const override { return readOnly ? nullptr : controller; }
  void selectSearchMatch(ByteRange range) override {
    current = range;
    ++selections;
    if (controller) controller->select(range);
  }
  // Keeps no copy: the list grows batch by batch, and copying it each time would be quadratic.
  void setSearchHighlights(const std::vector<Match>& matches, std::optional<ByteRange> shown) override {
    highlighted = matches.size();
    current = shown;
  }
  void clearSearchHighlights() override {
    highlighted = 0;
    current.reset();
    ++clears;
  }
  void setVisibleMatchProvider(VisibleMatchProvider provider) override { visible = std::move(provider); }
  std::shared_ptr<DocumentByteReader> searchReader() const override {
    return readerOverride ? readerOverride() : buffer->searchSnapshotReader();
  }
  // While `holding`, what must wait its turn is kept, as the view keeps it behind keys typed while
  // a save's file is counted; applyHeld runs it in order.
  void inOrder(std::function<void(Settled settled)> action) override {
    if (!holding) return action([] {});
    held.push_back(std::move(action));
  }
  void applyHeld() {
    holding = false;
    for (auto& action : std::exchange(held, {})) action([] {});
  }

  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<EditController> controller;
  bool readOnly = false;
  std::function<std::shared_ptr<DocumentByteReader>()> readerOverride;
  std::optional<ByteRange> current;
  size_t highlighted = 0;
  int selections = 0;
  int clears = 0;
  VisibleMatchProvider visible;
  bool holding = false;
  std::vector<std::function<void(Settled)>> held;
};

std::vector<ByteRange> rangesOf(const std::vector<Match>& matches);

// First match from each offset, last match before each offset, all matches and all ranges, each
// compared with the reference over the document's bytes.
void expectSearchAgreesWithReference(DocumentSearch& search, std::string_view document, const SearchQuery& query,
                                     const std::vector<int64_t>& offsets);

}  // namespace quarn::test
