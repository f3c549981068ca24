#pragma once
// The update client's host in the desktop application: its alerts go over the active window,
// release notes and the package's folder open with the desktop's handlers, and the install goes to
// the application delegate, which keeps it for the quit. Main thread.
#include <functional>

#include "Update/UpdateClient.h"

namespace quarn {

class DesktopUpdateHost final : public UpdateClientHost {
 public:
  using Install = std::function<void(const std::filesystem::path& package, const std::filesystem::path& app)>;

  DesktopUpdateHost(std::function<std::shared_ptr<WindowPrompter>()> alerts, Install install)
      : alerts_(std::move(alerts)), install_(std::move(install)) {}

  std::shared_ptr<WindowPrompter> alerts() override { return alerts_(); }
  void openURL(const std::string& url) override;
  void showInFolder(const std::filesystem::path& file) override;
  void installAndRelaunch(const std::filesystem::path& package, const std::filesystem::path& app) override {
    install_(package, app);
  }

 private:
  std::function<std::shared_ptr<WindowPrompter>()> alerts_;
  Install install_;
};

}  // namespace quarn
