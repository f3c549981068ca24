#pragma once
// The application-wide services that the document controller and the application delegate reach
// through small interfaces: the assistant, the remote session coordinator, the settings window and
// the update client's installer. Each is made by a factory the application is given; until a
// service exists its factory gives none, and whatever asks it gets its empty result.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AI/AICoordinator.h"
#include "AI/AgentToolProvider.h"
#include "Remote/RemoteSessionCoordinator.h"

namespace quarn {

// The single settings window.
class PreferencesPresenter {
 public:
  virtual ~PreferencesPresenter() = default;
  // Creates the window or brings it forward.
  virtual void show() = 0;
  // Opens a file the window asks to edit (the custom theme file) as a document.
  std::function<void(const std::filesystem::path&)> onOpenFile;
};

// Replaces the installed program with a downloaded update, through a helper program that runs
// after Quarn has quit.
class UpdateInstaller {
 public:
  // The helper to start at quit and its arguments.
  struct PreparedInstall {
    std::filesystem::path helper;
    std::vector<std::string> arguments;
    friend bool operator==(const PreparedInstall&, const PreparedInstall&) = default;
  };

  virtual ~UpdateInstaller() = default;
  // Checks that the program can be replaced and readies the helper; throws QuarnError otherwise.
  virtual PreparedInstall prepare(const std::filesystem::path& package, const std::filesystem::path& currentApp) = 0;
  // Starts the helper without waiting for it; throws QuarnError when it cannot be started.
  virtual void launch(const PreparedInstall& install) = 0;
};

// The install chosen by the user, waiting for the quit that hands it to the helper.
struct UpdateInstallLifecycle {
  std::optional<UpdateInstaller::PreparedInstall> pending;
};

}  // namespace quarn
