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
#include "Update/UpdateInstaller.h"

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

}  // namespace quarn
