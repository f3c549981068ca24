/*
 * Feeds a key-value panel from the provider on a repeating timer. The timer's existence is the
 * sampling state: starting creates it, stopping deletes it, and hiding remembers in resumeOnShow_
 * whether showing must start it again.
 */
#include "ui/Dock/Panels/PerfDashboardContentViewController.h"

#include <QTimer>
#include <QVBoxLayout>

#include "ui/Dock/Panels/KeyValuePanelView.h"

namespace quarn {

PerfDashboardContentViewController::PerfDashboardContentViewController(std::shared_ptr<DefaultsStore> defaults,
                                                                       QWidget* parent)
    : QWidget(parent), panel_(new KeyValuePanelView(std::move(defaults), this)) {
  panel_->persistenceKey = "perf";
  panel_->setEmptyText(QString::fromUtf8(kEmptyText));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel_);
}

void PerfDashboardContentViewController::startSampling() {
  sample();
  if (timer_) return;
  timer_ = new QTimer(this);
  timer_->setInterval(kSampleIntervalMs);
  connect(timer_, &QTimer::timeout, this, &PerfDashboardContentViewController::sample);
  timer_->start();
}

void PerfDashboardContentViewController::stopSampling() {
  // An explicit stop while hidden also cancels the pending resume.
  resumeOnShow_ = false;
  // The QPointer becomes null by itself, which lets startSampling make a new timer.
  delete timer_;
}

void PerfDashboardContentViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (std::exchange(resumeOnShow_, false)) startSampling();
}

void PerfDashboardContentViewController::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!timer_) return;
  stopSampling();
  // Set after stopSampling, which clears it.
  resumeOnShow_ = true;
}

// Without a provider the panel is updated with nullopt.
void PerfDashboardContentViewController::sample() { panel_->update(provider ? provider() : std::nullopt); }

}  // namespace quarn
