/*
 * Keeps the on/off flag, the structure provider over the session's buffer and at most one pending
 * refresh in step for outline mode. Switching the mode goes through applyState, which tells the
 * host of flag, style, structure and ribbon in that order, while an edit only restarts the delayed
 * notice. The host is held weakly and locked again for each call, so without a window the state
 * still changes and the calls are skipped.
 */
#include "App/OutlineModeController.h"

#include "App/DocumentSession.h"
#include "Model/PieceTableBuffer.h"
#include "Outline/OutlineModeStructureProvider.h"
#include "Settings/AppSettings.h"

namespace quarn {

OutlineModeController::OutlineModeController(DocumentSession& session, std::shared_ptr<const AppSettings> settings,
                                             double refreshDelay, Scheduler scheduler)
    : session(session), refreshDelay(refreshDelay), settings_(std::move(settings)), scheduler_(std::move(scheduler)) {}

OutlineModeController::~OutlineModeController() { cancelPendingRefresh(); }

void OutlineModeController::setEnabled(bool enabled) {
  isEnabled_ = enabled;
  applyState();
}

void OutlineModeController::applyState() {
  if (auto window = host.lock()) window->setOutlineModeEnabled(isEnabled_);
  const int64_t unit = settings_->outlineIndentUnit();
  if (auto window = host.lock()) window->applyOutlineModeStyle({unit, settings_->outlineGlyphs()});
  // Settled before the host hears of the structure, so that a host calling provider() from that
  // notice gets the new one, or null when the mode is off or no buffer is open.
  if (isEnabled_ && session.documentBuffer) {
    provider_ = std::make_shared<OutlineModeStructureProvider>(session.documentBuffer, unit,
                                                               OutlineModeStructureProvider::kNodeBudget,
                                                               OutlineModeStructureProvider::kScanLineLimit);
  } else {
    provider_.reset();
  }
  if (auto window = host.lock()) window->outlineStructureDidChange();
  if (auto window = host.lock()) window->refreshRibbon();
}

void OutlineModeController::scheduleStructureRefresh() {
  if (!isEnabled_) return;
  // Restarts the delay: with 0.2 s, edits at 0, 0.1 and 0.2 s give a single refresh at about 0.4
  // s.
  cancelPendingRefresh();
  // The provider reads the buffer as it is when asked, so a refresh only tells the host.
  std::weak_ptr<OutlineModeController*> weakSelf = self_;
  pendingRefresh_ = scheduler_(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(refreshDelay)), [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        OutlineModeController& controller = **self;
        controller.pendingRefresh_.reset();
        // Switching off through setEnabled leaves a scheduled task in place, so the flag is tested
        // again when it fires.
        if (!controller.isEnabled_) return;
        if (auto window = controller.host.lock()) window->outlineStructureDidChange();
      });
}

void OutlineModeController::reset() {
  cancelPendingRefresh();
  isEnabled_ = false;
  provider_.reset();
  if (auto window = host.lock()) window->setOutlineModeEnabled(false);
}

void OutlineModeController::cancelPendingRefresh() {
  if (pendingRefresh_) pendingRefresh_->cancel();
  pendingRefresh_.reset();
}

}  // namespace quarn
