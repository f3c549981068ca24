#pragma once
// The desktop application's side of the program: libquarn_app.so exports only quarn_app_main,
// which the program calls with its unchanged arguments for the icon export and the application.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int quarn_app_main(int argc, char** argv);

namespace quarn::QuarnApp {

// Writes the application icon at 1024 × 1024 as PNG to the path (relative to the current folder),
// replacing what is there. Returns the exit status; a failure is one line on standard error.
int exportIcon(const std::string& path);
// The file the application opens at start: the first argument after the program's path that does
// not begin with "-" and names an existing file.
std::optional<std::filesystem::path> fileToOpen(const std::vector<std::string>& arguments);
int runApplication(int argc, char** argv);

}  // namespace quarn::QuarnApp
