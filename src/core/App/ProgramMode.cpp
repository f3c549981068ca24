#include "App/ProgramMode.h"

#include <algorithm>

namespace quarn::ProgramMode {

Mode choose(const std::vector<std::string>& arguments) {
  auto begin = arguments.begin() + (arguments.empty() ? 0 : 1);
  auto has = [&](const char* name) { return std::find(begin, arguments.end(), name) != arguments.end(); };
  if (has("--version")) return PrintVersion{};
  if (auto exportIcon = std::find(begin, arguments.end(), "--export-icon"); exportIcon != arguments.end()) {
    auto path = exportIcon + 1;
    if (path == arguments.end() || path->starts_with("--")) return ExportIconUsage{};
    return ExportIcon{*path};
  }
  if (has("--agent")) return Agent{};
  return Application{};
}

Mode choose(int argc, char** argv) { return choose(std::vector<std::string>(argv, argv + argc)); }

}  // namespace quarn::ProgramMode
