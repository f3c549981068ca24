#pragma once
// Work split into numbered units, done on several threads and handed back in unit order on the
// calling thread. Helpers from the global pool do the units; the caller hands them back and does
// the next one itself when no helper has taken it. No unit starts more than `ahead` units past the
// one being handed back, so results wait in a ring of `ahead` slots and memory stays bounded
// however many units there are. A scan split by byte range this way keeps what a one-thread scan
// promises: results arrive from the start, in order, and a stop (cancelled, failed, found enough)
// takes effect after the units in hand. What a unit's work throws, on any thread, stops the run as
// it would have stopped one thread's loop, and the caller gets it.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Dispatch.h"

namespace quarn {

// Threads for one scan of a large input: the processors, at most 8 (more only queue on memory).
int defaultScanThreads();

struct OrderedParallelOptions {
  // 1: the caller does every unit itself. More: that many helpers do them and the caller hands
  // them back (and does the next one itself when no helper has taken it).
  int threads = 1;
  // Units started ahead of the one being handed back; at least 1.
  size_t ahead = 2;
  // Asked by a helper, on its thread, before each unit it takes (may be empty): true stops the
  // run at once, as shouldStop would, without waiting for the caller to hand back what is done.
  std::function<bool()> abandon;
  // True: the call returns once no helper runs work or abandon any more, so both may use what the
  // caller holds. False: it returns as soon as it has stopped, while helpers may still finish the
  // units in their hands (a slow read need not hold up a result already known); work and abandon
  // must then own what they use.
  bool waitForHelpers = true;
};

namespace detail {

template <class Result, class Scratch>
struct OrderedState {
  std::function<void(size_t, Result&, Scratch&)> work;
  std::function<bool()> abandon;
  std::mutex mutex;
  // Helpers wait for room to claim a unit; the caller waits for the unit it hands back next (and,
  // at the end, for the helpers to be done). Each hears only what it waits for: waking every
  // thread at every unit would cost more than many units.
  std::condition_variable roomFreed;
  std::condition_variable unitDone;
  std::vector<Result> results;  // ring: unit u in slot u % ahead
  std::vector<char> done;
  size_t count = 0;
  size_t ahead = 1;
  size_t nextClaim = 0;
  size_t nextConsume = 0;
  // Threads between claiming a unit and reporting it.
  size_t active = 0;
  bool stopped = false;
  // The first exception of a unit's work or of the caller's hand-back: the run stops, and the
  // caller throws it.
  std::exception_ptr failure;

  void fail(std::exception_ptr thrown) {
    if (!failure) failure = std::move(thrown);
    stopped = true;
    roomFreed.notify_all();
    unitDone.notify_all();
  }

  // Claims and does one unit with the lock held on entry and exit; false when none can be claimed.
  // The caller claims only the unit it hands back next: a unit further on could hold it (a slow
  // read) while the units before it are ready.
  bool doOne(std::unique_lock<std::mutex>& lock, Scratch& scratch, bool caller) {
    if (stopped || nextClaim >= count || nextClaim >= nextConsume + ahead) return false;
    if (caller && nextClaim != nextConsume) return false;
    const size_t unit = nextClaim++;
    ++active;
    lock.unlock();
    std::exception_ptr thrown;
    bool abandoning = false;
    try {
      abandoning = !caller && abandon && abandon();
      if (!abandoning) work(unit, results[unit % ahead], scratch);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    --active;
    if (thrown) {
      fail(std::move(thrown));
      return true;
    }
    if (abandoning) {
      stopped = true;
      roomFreed.notify_all();
    } else {
      done[unit % ahead] = 1;
    }
    if (abandoning || stopped || unit == nextConsume) unitDone.notify_one();
    return true;
  }
};

}  // namespace detail

// Runs work(unit, result, scratch) for units 0 to count − 1 and consume(unit, result) for each in
// unit order on the calling thread; consume returns false to stop. work may run on any thread;
// it finds in `result` what an earlier unit left there (to reuse its memory) and in `scratch` the
// memory of its thread, default-constructed. shouldStop (may be empty) is asked on the calling
// thread before the first unit and after each one consumed, as a one-thread loop would between
// its units; true stops, and no further unit is started. Returns the number of units consumed; what
// work or consume throws is thrown here once the run has stopped (and, with waitForHelpers, once no
// helper runs any more).
template <class Result, class Scratch>
size_t runOrderedParallel(size_t count, const OrderedParallelOptions& options,
                          std::function<void(size_t, Result&, Scratch&)> work,
                          const std::function<bool(size_t, Result&)>& consume,
                          const std::function<bool()>& shouldStop) {
  if (count == 0 || (shouldStop && shouldStop())) return 0;
  using State = detail::OrderedState<Result, Scratch>;
  auto state = std::make_shared<State>();
  state->work = std::move(work);
  state->abandon = options.abandon;
  state->count = count;
  state->ahead = std::max<size_t>(options.ahead, 1);
  state->results.resize(state->ahead);
  state->done.assign(state->ahead, 0);

  const size_t helpers = options.threads > 1 ? std::min(size_t(options.threads), count) : 0;
  for (size_t i = 0; i < helpers; ++i) {
    try {
      GlobalQueue::async([state] {
        Scratch scratch;
        std::unique_lock lock(state->mutex);
        while (!state->stopped && state->nextClaim < state->count) {
          if (!state->doOne(lock, scratch, false)) state->roomFreed.wait(lock);
        }
      });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the caller does the units no helper takes
    }
  }

  Scratch scratch;
  size_t consumed = 0;
  std::unique_lock lock(state->mutex);
  while (!state->stopped && state->nextConsume < count) {
    const size_t slot = state->nextConsume % state->ahead;
    if (state->done[slot]) {
      state->done[slot] = 0;
      const size_t unit = state->nextConsume;
      lock.unlock();
      bool go = false;
      try {
        go = consume(unit, state->results[slot]) && !(shouldStop && shouldStop());
      } catch (...) {
        lock.lock();
        state->fail(std::current_exception());
        break;
      }
      lock.lock();
      ++consumed;
      ++state->nextConsume;
      // One more unit may be claimed.
      state->roomFreed.notify_one();
      if (!go) break;
      continue;
    }
    // The unit to hand back next is being done elsewhere: wait for it.
    if (!state->doOne(lock, scratch, true)) state->unitDone.wait(lock);
  }
  state->stopped = true;
  state->roomFreed.notify_all();
  if (options.waitForHelpers) state->unitDone.wait(lock, [&] { return state->active == 0; });
  if (state->failure) {
    std::exception_ptr failure = state->failure;
    lock.unlock();
    std::rethrow_exception(failure);
  }
  return consumed;
}

}  // namespace quarn
