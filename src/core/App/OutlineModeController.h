#pragma once
// Outline mode of one window: plain text and Markdown edited as an indented outline in the text
// lens. While it is on, the controller keeps the document's outline structure provider and
// refreshes folds and structure views a short time after the last of a burst of edits. The window
// owns the controller and is its host. Main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Dispatch.h"

namespace quarn {

class AppSettings;
class DocumentSession;
class OutlineModeStructureProvider;

// How outline levels look: spaces per level and the bullets drawn per level.
struct OutlineModeStyle {
  int64_t indentUnit = 4;
  std::string glyphs;
  friend bool operator==(const OutlineModeStyle&, const OutlineModeStyle&) = default;
};

// The window, as the controller drives it.
class OutlineModeHost {
 public:
  virtual ~OutlineModeHost() = default;
  // The editor view's and canvas's outline flags.
  virtual void setOutlineModeEnabled(bool enabled) = 0;
  virtual void applyOutlineModeStyle(const OutlineModeStyle& style) = 0;
  // Recomputes the foldable regions and tells the structure views.
  virtual void outlineStructureDidChange() = 0;
  virtual void refreshRibbon() = 0;
};

class OutlineModeController {
 public:
  using Scheduler = std::function<std::shared_ptr<DelayedTask>(std::chrono::nanoseconds, Task)>;
  static constexpr double kRefreshDelay = 0.2;

  OutlineModeController(DocumentSession& session, std::shared_ptr<const AppSettings> settings,
                        double refreshDelay = kRefreshDelay, Scheduler scheduler = MainQueue::asyncAfter);
  ~OutlineModeController();
  OutlineModeController(const OutlineModeController&) = delete;
  OutlineModeController& operator=(const OutlineModeController&) = delete;

  DocumentSession& session;
  std::weak_ptr<OutlineModeHost> host;
  const double refreshDelay;

  bool isEnabled() const { return isEnabled_; }
  // Turns the mode on or off and applies the state.
  void setEnabled(bool enabled);
  // The flags, the style of the settings, a new provider (while on and a document is open), the
  // structure and the ribbon; also after the settings changed while the mode is on.
  void applyState();
  // After every content edit: one structure refresh refreshDelay after the last of a burst.
  void scheduleStructureRefresh();
  // A document was installed: the mode is off, nothing pending, no provider; only the host's flags
  // are told.
  void reset();

  // The document's structure while the mode is on.
  const std::shared_ptr<OutlineModeStructureProvider>& provider() const { return provider_; }
  bool hasPendingRefresh() const { return pendingRefresh_ != nullptr; }

 private:
  void cancelPendingRefresh();

  std::shared_ptr<const AppSettings> settings_;
  Scheduler scheduler_;
  bool isEnabled_ = false;
  std::shared_ptr<OutlineModeStructureProvider> provider_;
  std::shared_ptr<DelayedTask> pendingRefresh_;
  // Lets a refresh that fires after the controller went do nothing.
  std::shared_ptr<OutlineModeController*> self_ = std::make_shared<OutlineModeController*>(this);
};

}  // namespace quarn
