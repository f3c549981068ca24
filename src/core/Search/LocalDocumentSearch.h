#pragma once
// Searches a document in this process. The reader function is asked once per operation, on the
// calling thread; in the editor it returns a snapshot, so an operation sees the document as it was
// when it started however it is edited meanwhile. First and last match run one after the other on
// the instance's serial queue; all-matches and all-ranges run on the global pool beside them.
// Operations are started on the main thread.
#include <functional>
#include <memory>

#include "Model/DocumentByteReader.h"
#include "Search/BoyerMooreSearcher.h"
#include "Search/DocumentSearch.h"
#include "platform/Dispatch.h"

namespace quarn {

class LocalDocumentSearch final : public DocumentSearch {
 public:
  // Empty when there is nothing to search (a viewer without an editable buffer).
  using ReaderFunction = std::function<std::shared_ptr<DocumentByteReader>()>;

  // maxRanges is lowered only by tests.
  LocalDocumentSearch(BoyerMooreSearcher searcher, ReaderFunction reader, int64_t maxRanges = kMaxRanges);

  std::shared_ptr<Cancellable> firstMatch(const SearchQuery& query, int64_t from, MatchCompletion completion) override;
  std::shared_ptr<Cancellable> lastMatch(const SearchQuery& query, int64_t before, MatchCompletion completion) override;
  std::shared_ptr<Cancellable> allMatches(const SearchQuery& query, OnBatch onBatch, OnProgress onProgress,
                                          OnComplete onComplete) override;
  std::shared_ptr<Cancellable> allRanges(const SearchQuery& query, RangesCompletion completion) override;
  // Scans the window plus the pattern's length minus one on each side; never none.
  std::optional<std::vector<Match>> matchesInWindow(const SearchQuery& query, ByteRange window) override;

  // The last match inside [lo, hi), found window by window from the end. Windows overlap by the
  // pattern's length minus one; one that cannot be read is passed over and the result says so.
  static MatchResult lastMatch(const BoyerMooreSearcher& searcher, const SearchQuery& query,
                               const std::shared_ptr<DocumentByteReader>& reader, int64_t lo, int64_t hi,
                               const std::shared_ptr<const CancellationToken>& token);

  const BoyerMooreSearcher searcher;
  const ReaderFunction reader;
  const int64_t maxRanges;

 private:
  std::shared_ptr<DocumentByteReader> currentReader() const { return reader ? reader() : nullptr; }
  std::shared_ptr<Cancellable> navigate(
      const SearchQuery& query, MatchCompletion completion,
      std::function<MatchResult(const std::shared_ptr<DocumentByteReader>&, const std::shared_ptr<CancellationToken>&)>
          find);

  // Made at the first navigation: the find bar makes a new search after every edit. Held by the
  // queued work too, so a search released while a scan runs never waits for it.
  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace quarn
