#include "ui/App/WindowRunProgress.h"

#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLayout.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"

namespace quarn {

void WindowRunProgress::show(const std::string& message, std::function<void()> cancel) {
  shownMessage_ = message;
  std::optional<BannerButton> button;
  if (cancel) button = BannerButton{"Cancel", std::move(cancel)};
  window_.layout().showBanner(message, std::move(button), std::nullopt);
}

void WindowRunProgress::hide() {
  if (window_.banner()->messageLabel()->text().toStdString() == shownMessage_) window_.layout().hideBanner();
}

}  // namespace quarn
