/*
 * Runs one gzip open at a time as a round trip between threads: open() starts on the main queue,
 * the inflating goes to the global queue, and finished() comes back on the main queue to install
 * the copy or report the failure. Each open has its own Run, and run_ points to the current one,
 * so a result whose Run is no longer run_ is ignored. cancel() empties run_ at once and signals
 * the token that was handed to the decompressor.
 */
#include "App/DecompressionFlow.h"

#include "App/ArchiveDocument.h"
#include "App/DocumentPerfMetrics.h"
#include "Model/CancellationToken.h"
#include "platform/Dispatch.h"
#include "platform/QuarnError.h"

namespace quarn {

struct DecompressionFlow::Run {
  std::filesystem::path archiveURL;
  std::optional<DetectedEncoding> forced;
  std::function<void(bool)> completion;
  std::shared_ptr<CancellationToken> cancellation = std::make_shared<CancellationToken>();
  uint64_t startedAt = 0;
};

namespace {

std::string quoted(const std::filesystem::path& url) { return "\u201C" + url.filename().string() + "\u201D"; }

}  // namespace

DocumentIdentity DecompressionFlow::identity(const std::filesystem::path& archiveURL) {
  // A gzip file is named after the archive, and highlighted as the file it holds.
  DocumentIdentity identity = DocumentIdentity::derived(archiveURL);
  // For notes.txt.gz the language is chosen from notes.txt, since only the last extension is taken
  // off.
  identity.languageURL = std::filesystem::path(archiveURL).replace_extension();
  return identity;
}

void DecompressionFlow::open(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced,
                             std::function<void(bool)> completion) {
  cancel();
  auto run = std::make_shared<Run>();
  run->archiveURL = archiveURL;
  run->forced = forced;
  run->completion = std::move(completion);
  run_ = run;
  DocumentPerfMetrics& perf = host_.openMetrics();
  perf.beginOpen();
  run->startedAt = perf.now();
  // The queued blocks and the Cancel callback may outlive the flow, so they test this weak pointer
  // before touching it. Comparing run_ with run also keeps a Cancel left over from an earlier open
  // from ending a later one.
  std::weak_ptr<const int> alive = lifetime_;
  host_.showDecompressing("Decompressing " + quoted(archiveURL) + "\u2026", [this, alive, run] {
    if (!alive.expired() && run_ == run) cancel();
  });

  GzipDecompressor::Options options;
  options.cancellation = run->cancellation;
  std::optional<std::filesystem::path> folder = host_.temporaryDirectory();
  GlobalQueue::async([this, alive, run, options, folder] {
    std::shared_ptr<ContentProvider> provider;
    std::filesystem::path copyURL;
    std::optional<std::string> failure;
    bool cancelled = false;
    try {
      ArchiveDocument::Prepared prepared = ArchiveDocument::prepare(run->archiveURL, options, folder);
      provider = std::move(prepared.provider);
      copyURL = prepared.temporaryURL;
    } catch (const GzipDecompressor::GzipError& error) {
      cancelled = error.cancelled;
      failure = error.what();
    } catch (const QuarnError& error) {
      failure = error.description();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    MainQueue::async([this, alive, run, failure, cancelled, provider, copyURL] {
      // A copy nobody installs is deleted with its provider here.
      if (alive.expired()) return;
      finished(run, failure, cancelled, provider, copyURL);
    });
  });
}

void DecompressionFlow::cancel() {
  // run_ is emptied before the host is called, so isRunning() is already false there and the
  // pool's late answer no longer matches in finished().
  std::shared_ptr<Run> run = std::move(run_);
  run_.reset();
  if (!run) return;
  run->cancellation->cancel();
  host_.hideDecompressing();
  host_.openMetrics().abandonOpen();
  // The run's answer is dropped when it arrives.
  if (run->completion) MainQueue::async([completion = std::move(run->completion)] { completion(false); });
  run->completion = nullptr;
}

void DecompressionFlow::finished(const std::shared_ptr<Run>& run, std::optional<std::string> failure, bool cancelled,
                                 std::shared_ptr<ContentProvider> provider, const std::filesystem::path& copyURL) {
  if (run_ != run) return;  // cancelled or replaced meanwhile
  // Cleared before the completion is called, so a completion that calls open() again does not
  // cancel the run that has just ended.
  run_.reset();
  host_.hideDecompressing();
  DocumentPerfMetrics& perf = host_.openMetrics();
  auto finish = [&](bool opened) {
    if (run->completion) run->completion(opened);
  };
  // Tested before failure, which is set as well when the decompressor reports a cancellation;
  // otherwise the user's own cancel would be shown as an error.
  if (cancelled) {
    perf.abandonOpen();
    return finish(false);
  }
  if (failure) {
    perf.abandonOpen();
    host_.presentOpenFailure(run->archiveURL, *failure);
    return finish(false);
  }
  perf.recordDecompress(run->startedAt);
  // Two beginOpen() calls now stand, the one in open() and this one, so both ways out below make
  // two closing calls.
  perf.beginOpen();
  try {
    host_.installDecompressed(provider, copyURL, identity(run->archiveURL), run->forced);
  } catch (const std::exception& error) {
    perf.abandonOpen();
    perf.abandonOpen();
    const auto* quarnError = dynamic_cast<const QuarnError*>(&error);
    host_.presentOpenFailure(run->archiveURL, quarnError ? quarnError->description() : error.what());
    return finish(false);
  }
  perf.markReady();
  host_.addToRecents(run->archiveURL);
  perf.markReady();
  finish(true);
}

}  // namespace quarn
