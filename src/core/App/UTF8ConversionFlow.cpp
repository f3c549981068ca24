/*
 * Runs one conversion at a time, with the decoding on the pool and everything the window sees on
 * the main queue. start() makes a Run that both sides share; convert() works through the source,
 * and its progress and outcome are posted back to show() and finish(). run_ identifies the current
 * run: a posted block whose run is no longer run_ does nothing. Those blocks also test lifetime_
 * before touching the flow, which may be gone by then.
 */
#include "App/UTF8ConversionFlow.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "Encoding/EncodingDecoder.h"
#include "Model/CancellationToken.h"
#include "Model/ContentProvider.h"
#include "platform/Dispatch.h"

namespace quarn {

UTF8ConversionFlow::Outcome UTF8ConversionFlow::convert(ContentProvider& source, DetectedEncoding encoding,
                                                        uint64_t from, const CancellationToken& token,
                                                        const std::function<void(uint64_t)>& progress,
                                                        int64_t chunkBytes) {
  using Kind = Outcome::Kind;
  const EncodingDecoder decoder{encoding};
  const uint64_t total = source.byteCount();
  // At least one byte, so the loop moves on even for a chunk size of zero or less.
  const size_t chunk = size_t(std::max<int64_t>(chunkBytes, 1));
  try {
    Outcome outcome{Kind::converted, {}};
    // Most text is ASCII: one byte a code unit in UTF-8.
    outcome.text.reserve(size_t((total - std::min(from, total)) / uint64_t(encoding.codeUnitWidth())));
    // The chunk's bytes after the unfinished character the previous chunk ended with.
    Bytes pending;
    // A start past the end is clamped to it, which skips the loop and gives an empty converted
    // text.
    for (uint64_t offset = std::min(from, total); offset < total;) {
      if (token.isCancelled()) return {Kind::cancelled, {}};
      const size_t kept = pending.size();
      const size_t wanted = size_t(std::min<uint64_t>(chunk, total - offset));
      pending.resize(kept + wanted);
      if (source.read(offset, std::span<uint8_t>(pending.data() + kept, wanted)) < wanted)
        return {Kind::shortRead, {}};
      offset += wanted;
      const std::span<const uint8_t> bytes(pending);
      // If 3 bytes were read and the first 2 make whole characters, 2 are decoded and 1 stays in
      // pending, ahead of the next read. The last chunk is decoded to its end, because nothing can
      // follow to complete a cut character.
      const size_t whole = offset < total ? decoder.wholeCharacterPrefix(bytes) : bytes.size();
      const std::string decoded = decoder.decode(bytes.first(whole));
      outcome.text.insert(outcome.text.end(), decoded.begin(), decoded.end());
      pending.erase(pending.begin(), pending.begin() + ptrdiff_t(whole));
      if (progress) progress(offset);
    }
    // Catches a cancel that came during the last chunk, after the loop's own check.
    if (token.isCancelled()) return {Kind::cancelled, {}};
    return outcome;
  } catch (const std::bad_alloc&) {
    return {Kind::outOfMemory, {}};
  } catch (const std::length_error&) {
    // A reserve beyond what the container can ever hold throws this instead of bad_alloc.
    return {Kind::outOfMemory, {}};
  }
}

std::string UTF8ConversionFlow::progressMessage(const std::string& name, int percent) {
  std::string message = "Converting \u201C" + name + "\u201D to UTF-8\u2026";
  if (percent > 0) message += " " + std::to_string(percent) + "%";
  return message;
}

struct UTF8ConversionFlow::Run {
  std::shared_ptr<CancellationToken> token = std::make_shared<CancellationToken>();
  std::string name;
  std::function<void(Bytes)> install;
  std::shared_ptr<DelayedTask> reveal;
  // Atomic because the pool writes it while the main thread reads it.
  std::atomic<int> percent{0};
  bool shown = false;
};

UTF8ConversionFlow::~UTF8ConversionFlow() {
  if (!run_) return;
  // The pool's work is not waited for: it holds its own references to the run and the source, and
  // stops at its next check of the token.
  run_->token->cancel();
  if (run_->reveal) run_->reveal->cancel();
}

void UTF8ConversionFlow::start(std::shared_ptr<ContentProvider> source, DetectedEncoding encoding, int64_t bomLength,
                               const std::string& name, std::function<void(Bytes)> install) {
  if (run_ || !source) return;
  auto run = std::make_shared<Run>();
  run->name = name;
  run->install = std::move(install);
  run_ = run;
  std::weak_ptr<const int> alive = lifetime_;
  run->reveal = MainQueue::asyncAfter(progressDelay, [this, alive, run] {
    if (alive.expired() || run_ != run) return;
    run->shown = true;
    show(run, run->percent.load());
  });
  const uint64_t from = uint64_t(std::max<int64_t>(bomLength, 0));
  GlobalQueue::async([this, alive, run, source = std::move(source), encoding, from] {
    const uint64_t total = source->byteCount();
    Outcome outcome = convert(*source, encoding, from, *run->token, [this, alive, run, total](uint64_t read) {
      // Measured against the whole source: 5 of 12 bytes give 41. Held at 99, as the text has not
      // been installed yet when the last byte is read.
      const int percent = total > 0 ? int(std::min<uint64_t>(99, read * 100 / total)) : 0;
      // Small chunks often leave the percentage as it was; only a change is posted to the main
      // queue.
      if (run->percent.exchange(percent) == percent) return;
      MainQueue::async([this, alive, run, percent] {
        if (!alive.expired() && run_ == run && run->shown) show(run, percent);
      });
    });
    MainQueue::async([this, alive, run, outcome = std::move(outcome)]() mutable {
      if (!alive.expired()) finish(run, std::move(outcome));
    });
  });
}

void UTF8ConversionFlow::show(const std::shared_ptr<Run>& run, int percent) {
  std::weak_ptr<const int> alive = lifetime_;
  std::weak_ptr<Run> shown = run;
  host_.showConversionProgress(progressMessage(run->name, percent), [this, alive, shown] {
    // The Cancel of a run that has ended since does nothing.
    if (!alive.expired() && !shown.expired() && shown.lock() == run_) cancel();
  });
}

void UTF8ConversionFlow::cancel() {
  // Clearing run_ first makes progress or an outcome already on its way find another run, or none,
  // and drop out.
  std::shared_ptr<Run> run = std::exchange(run_, nullptr);
  if (!run) return;
  run->token->cancel();
  if (run->reveal) run->reveal->cancel();
  if (run->shown) host_.hideConversionProgress();
}

void UTF8ConversionFlow::finish(const std::shared_ptr<Run>& run, Outcome outcome) {
  if (run_ != run) return;
  // Cleared before install or the failure message is called, so that either may start a new
  // conversion.
  run_.reset();
  if (run->reveal) run->reveal->cancel();
  if (run->shown) host_.hideConversionProgress();
  using Kind = Outcome::Kind;
  switch (outcome.kind) {
    case Kind::converted: run->install(std::move(outcome.text)); return;
    case Kind::cancelled: return;
    case Kind::shortRead: host_.presentConversionFailure(kShortRead); return;
    case Kind::outOfMemory: host_.presentConversionFailure(kOutOfMemory); return;
  }
}

}  // namespace quarn
