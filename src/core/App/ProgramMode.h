#pragma once
// Which of the program's modes a command line asks for, decided before anything else exists.
// "--command-guard" as the first argument is the guard of one shell command, whose other arguments
// are the command's own and never read as options. Otherwise the first that applies wins:
// "--version" anywhere, then "--export-icon" (its path is the argument after the first
// occurrence), then "--agent" anywhere, else the desktop application.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace quarn::ProgramMode {

struct PrintVersion {};
struct ExportIcon {
  std::string path;
};
// "--export-icon" was the last argument or was followed by one that begins with "--".
struct ExportIconUsage {};
struct Agent {};
struct CommandGuard {};
struct Application {};

using Mode = std::variant<PrintVersion, ExportIcon, ExportIconUsage, Agent, CommandGuard, Application>;

// The arguments as the process received them, the program's own path first.
Mode choose(const std::vector<std::string>& arguments);
Mode choose(int argc, char** argv);

inline constexpr const char* kExportIconUsage = "usage: quarn --export-icon <output.png>";

// The files the application is asked to open, in order and made absolute: the arguments after the
// program's path that do not begin with "-" and name an existing file that is not a folder.
std::vector<std::filesystem::path> filesToOpen(const std::vector<std::string>& arguments);

}  // namespace quarn::ProgramMode
