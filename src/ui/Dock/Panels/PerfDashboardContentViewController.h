#pragma once
// The performance panel's content: the process's and the active document's figures, sampled once
// a second while the panel shows. Collapsed sections are kept under "panel.perf.<title>.collapsed".
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "App/KeyValueSections.h"

class QTimer;

namespace quarn {

class DefaultsStore;
class KeyValuePanelView;

class PerfDashboardContentViewController final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kEmptyText = "No document.";
  static constexpr int kSampleIntervalMs = 1000;

  explicit PerfDashboardContentViewController(std::shared_ptr<DefaultsStore> defaults = nullptr,
                                              QWidget* parent = nullptr);

  // The figures of the active window; none without one.
  std::function<std::optional<KeyValueSections>()> provider;

  // Shows the figures now and samples them every second from then on; a second call while
  // sampling starts no second timer.
  void startSampling();
  // No more samples until the next startSampling().
  void stopSampling();

  KeyValuePanelView* panel() const { return panel_; }
  // The sampling timer while sampling, else none.
  QTimer* timer() const { return timer_; }

 protected:
  // Hiding the panel stops the samples; showing it again samples at once and resumes them.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void sample();

  KeyValuePanelView* panel_ = nullptr;
  QPointer<QTimer> timer_;
  bool resumeOnShow_ = false;
};

}  // namespace quarn
