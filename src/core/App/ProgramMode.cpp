/*
 * Maps the argument list to one mode and, separately, to the files to open. Choosing a mode only
 * compares strings; filesToOpen is the part that consults the file system.
 */
#include "App/ProgramMode.h"

#include <algorithm>

#include "Shell/CommandGuard.h"

namespace quarn::ProgramMode {

Mode choose(const std::vector<std::string>& arguments) {
  if (arguments.size() > 1 && arguments[1] == quarn::CommandGuard::kModeArgument) return ProgramMode::CommandGuard{};
  // Skips the program's own path, which must not be matched as an option; an empty list is
  // searched as an empty range.
  auto begin = arguments.begin() + (arguments.empty() ? 0 : 1);
  auto has = [&](const char* name) { return std::find(begin, arguments.end(), name) != arguments.end(); };
  if (has("--version")) return PrintVersion{};
  if (auto exportIcon = std::find(begin, arguments.end(), "--export-icon"); exportIcon != arguments.end()) {
    auto path = exportIcon + 1;
    // "--export-icon --agent" therefore gives the usage mode, not Agent, while a path with a
    // single leading dash is accepted.
    if (path == arguments.end() || path->starts_with("--")) return ExportIconUsage{};
    return ExportIcon{*path};
  }
  if (has("--agent")) return Agent{};
  return Application{};
}

Mode choose(int argc, char** argv) { return choose(std::vector<std::string>(argv, argv + argc)); }

std::vector<std::filesystem::path> filesToOpen(const std::vector<std::string>& arguments) {
  std::vector<std::filesystem::path> files;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || argument.front() == '-') continue;
    std::error_code error;
    auto status = std::filesystem::status(argument, error);
    // The error-code overloads make a missing or unreadable file a skipped argument instead of an
    // exception.
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
    std::filesystem::path absolute = std::filesystem::absolute(argument, error);
    if (!error) files.push_back(absolute);
  }
  return files;
}

}  // namespace quarn::ProgramMode
