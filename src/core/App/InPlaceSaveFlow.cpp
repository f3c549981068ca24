/*
 * Runs the checks in order, asks the user, then hands the write to the coordinator and turns its
 * outcome into a Step. Each path ends in a call of the completion: the early refusals through
 * deliver, the rest from the coordinator's callback. The completion is called without a test, so
 * it must not be empty.
 */
#include "App/InPlaceSaveFlow.h"

#include "platform/Dispatch.h"

namespace quarn {

namespace {

void deliver(std::function<void(InPlaceSaveFlow::Step)> completion, InPlaceSaveFlow::Step step) {
  // Posted rather than called, so the caller's completion does not run inside run.
  MainQueue::async([completion = std::move(completion), step] { completion(step); });
}

void presentLengthAlert(InPlaceSavePresenting& window) {
  window.presentSaveAlert(InPlaceSaveFlow::kLengthTitle, InPlaceSaveFlow::kLengthMessage);
}

}  // namespace

void InPlaceSaveFlow::run(const std::optional<FileIdentity>& baseline, std::function<void(Step)> completion) {
  std::shared_ptr<InPlaceSavePresenting> window = presenter.lock();
  if (!window || !window->hasWindow()) return deliver(std::move(completion), Step::noWindow);
  if (!coordinator->hasFileBackedDocument()) return deliver(std::move(completion), Step::noFile);
  // Checked before the user is asked.
  if (!coordinator->isInPlaceSavePossible()) {
    presentLengthAlert(*window);
    return deliver(std::move(completion), Step::notPossible);
  }
  if (!window->confirmNonAtomicOverwrite()) return deliver(std::move(completion), Step::declined);
  // The strong reference ends here, so a save in progress does not keep the window alive through
  // this flow.
  window.reset();

  coordinator->saveInPlace(
      baseline, [presenter = presenter, completion = std::move(completion)](const DocumentSaveOutcome& outcome) {
        std::shared_ptr<InPlaceSavePresenting> window = presenter.lock();
        // A presenter that has lost its window is treated as gone: no alert, but the completion
        // still gets its step.
        if (window && !window->hasWindow()) window.reset();
        switch (outcome.kind) {
          case DocumentSaveOutcome::Kind::saved:
            if (window) {
              window->setEdited(false);
              window->refreshHeaderState();
            }
            return completion(Step::saved);
          case DocumentSaveOutcome::Kind::failed:
            if (window) window->presentSaveAlert(kFailedTitle, outcome.message);
            return completion(Step::failed);
          case DocumentSaveOutcome::Kind::savedButNotRebaselined:
            // The edited mark is not cleared on this path, in line with what the message tells the
            // user.
            if (window) window->presentSaveAlert(kNotReopenedTitle, kNotReopenedMessage);
            return completion(Step::savedButNotReopened);
          case DocumentSaveOutcome::Kind::refusedLengthChange:
            if (window) presentLengthAlert(*window);
            return completion(Step::notPossible);
          case DocumentSaveOutcome::Kind::nothingToSave: return completion(Step::nothingToSave);
        }
      });
}

}  // namespace quarn
