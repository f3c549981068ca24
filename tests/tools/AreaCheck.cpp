// Reads src/ui/App/WindowAreas.txt and every quoted include of the window's areas (src/ui/App/Window*.h
// and .cpp), and names each include of another area's header that is not in a lower tier, of the
// window's own headers or of the document controller that the table does not allow.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/LayerCheck.h"

namespace fs = std::filesystem;

namespace quarn::layers {

namespace {

// Mind the form of the keys: shared and allowed hold file names with their extension, while
// ownerOf and tierOf go by the stem.
struct AreaTable {
  std::set<std::string> shared;                           // "WindowServices.h"
  std::map<std::string, std::set<std::string>> partsOf;   // "WindowLenses" -> {"WindowTerminalHost.h"}
  std::map<std::string, std::string> ownerOf;             // "WindowTerminalHost" -> "WindowLenses"
  std::set<std::pair<std::string, std::string>> allowed;  // ("WindowTab.cpp", "WindowDiskHost.h")
  // The table line of each allowed pair, for the report on unused ones. It is filled together with
  // allowed, which the at() in checkAreas relies on.
  std::map<std::pair<std::string, std::string>, int> allowedAt;
  std::map<std::string, int> tierOf;                      // "WindowSaving" -> 2
};

// The first word of a line chooses its form and the word count must fit it. A blank line passes; a
// line that fits no form is reported with its number and refused, and checkAreas then returns 2.
bool readAreaTable(const fs::path& file, AreaTable& table, std::ostream& err) {
  return readTableLines(file, err, [&](int number, const std::string& line) {
    std::vector<std::string> w = words(line);
    if (w.empty()) return true;
    const std::string key = w.front();
    if (key == "shared" && w.size() >= 2) {
      table.shared.insert(w.begin() + 1, w.end());
    } else if (key == "part" && w.size() >= 3) {
      // The owner is stored under the stem, so a part's .cpp file finds its area as well as its
      // header does. A header listed under two areas belongs to the later one.
      for (auto part = w.begin() + 2; part != w.end(); ++part) {
        table.partsOf[w[1]].insert(*part);
        table.ownerOf[fs::path(*part).stem().string()] = w[1];
      }
    } else if (key == "tier" && w.size() >= 3 && std::all_of(w[1].begin(), w[1].end(), [](unsigned char c) { return std::isdigit(c); })) {
      // The digit check in the condition sends "2a" and "-1" to the error branch; std::stoi alone
      // would read "2a" as 2. An area listed twice keeps its last tier.
      for (auto area = w.begin() + 2; area != w.end(); ++area) table.tierOf[*area] = std::stoi(w[1]);
    } else if (key == "allow" && w.size() == 3) {
      table.allowed.emplace(w[1], w[2]);
      table.allowedAt[{w[1], w[2]}] = number;
    } else {
      err << file.string() << ":" << number
          << ": expected \"shared\" with headers, \"part\" with an area and its headers, \"tier\" with a number "
             "and areas, or \"allow\" with a file and a header\n";
      return false;
    }
    return true;
  });
}

// WindowSaving.cpp, WindowSaving.h -> WindowSaving; WindowSaveHosts.h -> WindowSaving when it is a part.
std::string areaOf(const AreaTable& table, const std::string& fileName) {
  const std::string stem = fs::path(fileName).stem().string();
  auto owner = table.ownerOf.find(stem);
  return owner == table.ownerOf.end() ? stem : owner->second;
}

bool isAreaFile(const std::string& name) {
  const std::string ext = fs::path(name).extension().string();
  return name.starts_with("Window") && (ext == ".h" || ext == ".cpp");
}

// What an area may not include: another area's header, the window's headers, the document controller.
bool isForbiddenHeader(const std::string& name) {
  // The first two are prefixes, so any header whose name begins with MainWindowController counts;
  // DocumentController.h must match in full.
  return name.starts_with("Window") || name.starts_with("MainWindowController") || name == "DocumentController.h";
}

}  // namespace

// Returns 0 when the areas hold, 1 when there are findings and 2 when the table cannot be read.
// Findings go to out, errors in the table to err.
int checkAreas(const fs::path& srcFolder, std::ostream& out, std::ostream& err) {
  // The folder of each include target is compared with app further down, so both are built from
  // this one canonical path.
  const fs::path src = fs::weakly_canonical(srcFolder);
  const fs::path app = src / "ui" / "App";
  const std::string tableName = "src/ui/App/WindowAreas.txt";
  AreaTable table;
  if (!readAreaTable(app / "WindowAreas.txt", table, err)) return 2;

  int findings = 0;
  auto report = [&](const std::string& where, const std::string& what) {
    out << where << ": " << what << "\n";
    ++findings;
  };
  for (const std::string& header : table.shared) {
    if (!fs::is_regular_file(app / header)) report(tableName, "shared header " + header + " does not exist");
  }

  // Once the table has tiers, every area has one.
  auto isShared = [&](const std::string& area) { return table.shared.count(area + ".h") > 0; };
  std::set<std::string> untiered;

  std::vector<fs::path> files;
  if (fs::is_directory(app)) {
    for (const auto& entry : fs::directory_iterator(app)) {
      if (entry.is_regular_file() && isAreaFile(entry.path().filename().string())) files.push_back(entry.path());
    }
  }
  // Directory iteration has no set order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());

  // Only white space may stand before the #, so an include commented out with // does not match.
  // The backslash before the last quote keeps the raw string from ending at that point.
  const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  // The allowed pairs that an include really needed; those left over are reported at the end.
  std::set<std::pair<std::string, std::string>> used;
  size_t includes = 0;
  for (const fs::path& file : files) {
    const std::string fileName = file.filename().string();
    const std::string area = areaOf(table, fileName);
    // The insert comes last, so it runs only for an area without a tier and succeeds once per
    // area: WindowTab.cpp and WindowTab.h give one finding, at the .cpp, which sorts first.
    if (!table.tierOf.empty() && !isShared(area) && !table.tierOf.count(area) && untiered.insert(area).second)
      report("src/ui/App/" + fileName, "area " + area + " has no tier in " + tableName);
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, quoted)) continue;
      // Only the window's own folder: "ui/App/WindowLayout.h" or "WindowLayout.h" beside the file.
      const std::string name = m[1].str();
      const fs::path target = name.find('/') == std::string::npos ? app / name : src / name;
      // An include that leads to another folder or to no existing file is outside this check and
      // is not counted.
      if (target.parent_path() != app || !fs::is_regular_file(target)) continue;
      ++includes;
      const std::string header = target.filename().string();
      if (!isForbiddenHeader(header) || table.shared.count(header)) continue;
      // An area may include its own headers, those of its parts among them.
      if (header.starts_with("Window") && areaOf(table, header) == area) continue;
      // A lower area is called directly; news goes up through the listener.
      const std::string callee = areaOf(table, header);
      const auto from = table.tierOf.find(area);
      const auto to = table.tierOf.find(callee);
      if (header.starts_with("Window") && from != table.tierOf.end() && to != table.tierOf.end()) {
        // The tier must be strictly lower: tier 3 may include a header of tier 2, but an area of
        // tier 2 may not include another of tier 2. When both areas have tiers this decides alone,
        // so an "allow" line for such a pair is never marked used.
        if (to->second < from->second) continue;
        report("src/ui/App/" + fileName + ":" + std::to_string(number),
               "includes \"" + name + "\" of " + callee + " (tier " + std::to_string(to->second) + "), not below " +
                   area + " (tier " + std::to_string(from->second) +
                   "); news goes up through WindowDocumentListener");
        continue;
      }
      // Reached for the window's own headers, the document controller, and areas of which at least
      // one has no tier. The pair names the including file, so a line for WindowTab.cpp does not
      // cover WindowTab.h.
      if (table.allowed.count({fileName, header})) {
        used.emplace(fileName, header);
        continue;
      }
      const std::string what = header.starts_with("Window")
                                   ? "is another area's header"
                                   : "is the window's; an area asks the window through its own narrow host";
      report("src/ui/App/" + fileName + ":" + std::to_string(number), "includes \"" + name + "\", which " + what);
    }
  }
  // An allowed include that is gone was narrowed: its line goes too.
  for (const auto& pair : table.allowed) {
    // A pair is also unused when its file is gone or when the include was settled before the table
    // of allowed pairs was asked.
    if (!used.count(pair))
      report(tableName + ":" + std::to_string(table.allowedAt.at(pair)),
             pair.first + " no longer includes " + pair.second + ": its line goes");
  }

  if (findings) {
    out << findings << " area include(s) out of place in " << files.size() << " files\n";
    return 1;
  }
  out << "areas hold: " << includes << " includes in " << files.size() << " files, " << table.allowed.size()
      << " allowed\n";
  return 0;
}

}  // namespace quarn::layers
