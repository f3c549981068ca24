#pragma once
// What a document window records opens in and reads its timings from, and the seams tests and the
// program replace: the prompter, the defaults, the temporary folder, the save's re-open and write.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "App/DocumentPerfMetrics.h"
#include "App/DocumentSaveCoordinator.h"

namespace quarn {

class AppSettings;
class DefaultsStore;
class GrammarLoadMetrics;
class RecentFiles;
class SystemRecentDocuments;
class TerminalLoader;
class WindowPrompter;

struct WindowServices {
  std::shared_ptr<RecentFiles> recentFiles;
  // Nothing keeps the desktop's list untouched.
  std::shared_ptr<SystemRecentDocuments> systemRecents;
  std::shared_ptr<GrammarLoadMetrics> grammarMetrics;
  DocumentPerfMetrics::Clock clock;
  // The program's: RecentFiles::shared(), the desktop list, the shared grammar metrics.
  static WindowServices shared();
  // The program's recent files and the desktop's.
  void addToRecents(const std::filesystem::path& url) const;
  // Alerts, questions and panels; nothing: Qt dialogs on the window.
  std::shared_ptr<WindowPrompter> prompter{};
  // Where the frame is kept under "MainWindow"; nothing keeps no frame.
  std::shared_ptr<DefaultsStore> defaults{};
  // Where inflated copies of gzip files go; nothing: the user's private temporary folder.
  std::optional<std::filesystem::path> temporaryDirectory{};
  // How a written file is opened again after a save; nothing: as a local file.
  DocumentSaveCoordinator::LocalOpener saveOpener{};
  // Runs around each save's write (the seam that slows saves for tests of the program); nothing: none.
  std::function<void(const std::function<void()>& write)> aroundSaveWrite{};
  // The editor's editing and view preferences; nothing keeps the editor's defaults.
  std::shared_ptr<AppSettings> settings{};
  // Finds the terminal library; nothing: TerminalLoader::shared().
  TerminalLoader* terminalLoader = nullptr;
};

}  // namespace quarn
