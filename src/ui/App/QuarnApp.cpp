#include "ui/App/QuarnApp.h"

#include <QApplication>
#include <QBuffer>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "App/IndexScanHold.h"
#include "App/ParseReportFile.h"
#include "App/ProgramMode.h"
#include "App/SingleInstance.h"
#include "Editing/InputQueue.h"
#include "Settings/AppSettings.h"
#include "Settings/SupportDirectory.h"
#include "Shell/ShellRunner.h"
#include "UI/CustomTheme.h"
#include "UI/Theme.h"
#include "platform/AtomicFile.h"
#include "platform/HostWait.h"
#include "ui/App/AppDelegate.h"
#include "ui/App/HandOverServer.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/TerminationSignals.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/QuarnIconImage.h"

namespace quarn::QuarnApp {

namespace {

int fail(const std::string& message) {
  std::string line = message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace

int exportIcon(const std::string& path) {
  // Writing a file needs no display: the icon is drawn into an image in memory, with no
  // application object and so no window-system platform at all.
  QImage icon = QuarnIcon::render(1024);
  QByteArray png;
  QBuffer buffer(&png);
  if (icon.isNull() || !buffer.open(QIODevice::WriteOnly) || !icon.save(&buffer, "PNG") || png.isEmpty())
    return fail("icon render failed");
  if (auto problem = writeFileAtomically(path, std::string_view(png.constData(), size_t(png.size())), 0644))
    return fail(path + ": " + *problem);
  return 0;
}

std::optional<std::filesystem::path> fileToOpen(const std::vector<std::string>& arguments) {
  std::vector<std::filesystem::path> files = ProgramMode::filesToOpen(arguments);
  if (files.empty()) return std::nullopt;
  return files.front();
}

int runApplication(int argc, char** argv) {
  // Read before Qt takes its own options out of the arguments.
  const std::vector<std::string> arguments(argv, argv + argc);
  QApplication application(argc, argv);
  QApplication::setApplicationName("Quarn");
  QApplication::setOrganizationDomain("quarn.org");
  MainQueueQtBridge::install();
  // This thread draws: it never waits for a host (a test of the program arms the tripwire).
  HostWait::setInterfaceThread();
  HostWait::armFromEnvironment();
  // The guard of each shell command is this program in its guard mode. /proc/self/exe names the
  // running file even after an update replaced it on disk.
  ShellRunner::guardCommandsWith("/proc/self/exe");
  IndexScanHold::installFromEnvironment();
  InputQueue::setTripwireFromEnvironment();
  ParseReportFile::installFromEnvironment();
  // Before any document asks for highlighting: the user's theme and the grammar libraries.
  Theme::useSources(AppSettings::shared(), CustomThemeStore::inFolder(SupportDirectory::url()));
  EditorFont::install();

  AppDelegate delegate(AppDelegate::Services::standard());
  // Caught from here on; one that comes during the launch is answered once the loop runs.
  TerminationSignals terminationSignals;
  delegate.applicationDidFinishLaunching(arguments);
  terminationSignals.deliverTo([&delegate] { delegate.terminateOnSignal(); });
  // The session's later starts hand their files to this process once it has launched.
  std::unique_ptr<HandOverServer> handOver;
  if (std::optional<SingleInstance::Listener> listener = SingleInstance::takeListener()) {
    handOver = std::make_unique<HandOverServer>(
        std::move(*listener), [&delegate](const auto& files) { return delegate.openHandedOverFiles(files); });
  }
  // Two processes may now hold one file: the user is told, not left to find out.
  if (std::optional<std::string> message = SingleInstance::takeSeparateProcessMessage()) {
    if (MainWindowController* window = delegate.documentController().active()) showSeparateProcess(*window, *message);
  }
  const int status = QApplication::exec();
  // Whatever ended the loop, no save stops half way through its file, and no command outlives the
  // program.
  delegate.waitForRunningSaves();
  ShellRunner::stopAll();
  return status;
}

}  // namespace quarn::QuarnApp

extern "C" int quarn_app_main(int argc, char** argv) {
  using namespace quarn;
  ProgramMode::Mode mode = ProgramMode::choose(argc, argv);
  if (auto* icon = std::get_if<ProgramMode::ExportIcon>(&mode)) return QuarnApp::exportIcon(icon->path);
  if (std::holds_alternative<ProgramMode::ExportIconUsage>(mode)) {
    std::fprintf(stderr, "%s\n", ProgramMode::kExportIconUsage);
    return 1;
  }
  return QuarnApp::runApplication(argc, argv);
}
