/*
 * Assembles the services the running program uses, and records a file in whichever recent lists
 * are present.
 */
#include "ui/App/WindowServices.h"

#include "App/GrammarLoadMetrics.h"
#include "App/RecentFiles.h"
#include "App/SaveWriteDelay.h"
#include "Settings/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "ui/App/SystemRecentDocuments.h"

namespace quarn {

WindowServices WindowServices::shared() {
  // The braces fill the first four fields by position, so they must follow the struct's order;
  // prompter, temporaryDirectory, saveOpener and terminalLoader stay at their empty defaults.
  WindowServices services{RecentFiles::shared(),
                          std::make_shared<SystemRecentDocuments>(SystemRecentDocuments::standardLocation()),
                          GrammarLoadMetrics::shared(),
                          {}};
  services.defaults = DefaultsStore::standard();
  services.settings = AppSettings::shared();
  services.aroundSaveWrite = SaveWriteDelay::fromEnvironment();
  return services;
}

void WindowServices::addToRecents(const std::filesystem::path& url) const {
  if (recentFiles) recentFiles->add(url);
  if (systemRecents) systemRecents->addLater(url);
}

}  // namespace quarn
