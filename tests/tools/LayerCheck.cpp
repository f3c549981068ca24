// Reads the tiers from src/Layers.txt and every quoted include of src/, and names each include that
// points up the order, each circle of folders that include each other, each vocabulary header that
// reaches above Model, and each Qt include outside the folders that may have one.
#include "tools/LayerCheck.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace quarn::layers {

namespace {

// "4.2" is sub-tier 2 of tier 4; "3" is tier 3 whole. Sub-tiers order inside their tier.
struct Tier {
  int major = 0;
  int minor = 0;
  std::string text;
  bool operator>(const Tier& other) const { return std::tie(major, minor) > std::tie(other.major, other.minor); }
};

struct Table {
  std::map<std::string, Tier> tierOf;
  std::set<std::string> vocabulary;  // as included: "Rendering/RowSource.h", "platform/X.h"
  std::set<std::string> qtFolders;
  // Programs of their own: they include nothing of the rest of src/, and nothing there includes them.
  std::set<std::string> alone;
  // Known circles, each counted as one folder by the circle check.
  std::vector<std::vector<std::string>> knots;
  // Folders of src/ whose own folders have tiers of their own ("ui" for "7.1 ui/Toolkit").
  std::set<std::string> split;
};

bool readTable(const fs::path& file, Table& table, std::ostream& err) {
  const std::regex tierPattern(R"((\d+)(?:\.(\d+))?)");
  return readTableLines(file, err, [&](int number, const std::string& line) {
    std::vector<std::string> w = words(line);
    if (w.empty()) return true;
    std::string key = w.front();
    w.erase(w.begin());
    std::smatch m;
    if (key == "vocabulary") {
      table.vocabulary.insert(w.begin(), w.end());
    } else if (key == "qt") {
      table.qtFolders.insert(w.begin(), w.end());
    } else if (key == "alone") {
      table.alone.insert(w.begin(), w.end());
    } else if (key == "knot" && w.size() >= 2) {
      table.knots.push_back(w);
    } else if (std::regex_match(key, m, tierPattern)) {
      const Tier tier{std::stoi(m[1].str()), m[2].matched ? std::stoi(m[2].str()) : 0, key};
      for (const std::string& folder : w) {
        table.tierOf[folder] = tier;
        if (folder.find('/') != std::string::npos) table.split.insert(folder.substr(0, folder.find('/')));
      }
    } else {
      err << file.string() << ":" << number
          << ": expected a tier number, \"vocabulary\", \"knot\" with two folders or more, \"qt\" or \"alone\"\n";
      return false;
    }
    return true;
  });
}

// src/platform/X.h -> platform, src/core/Model/X.h -> Model, src/main.cpp -> main.cpp; src/ui/App/X.h
// -> ui/App when the table names folders of src/ui as "ui/<Folder>", else ui.
std::string folderOf(const Table& table, const fs::path& relative) {
  std::vector<std::string> parts;
  for (const fs::path& p : relative) parts.push_back(p.string());
  if (parts.size() >= 3 && parts[0] == "core") return parts[1];
  if (parts.size() >= 3 && table.split.count(parts[0])) return parts[0] + "/" + parts[1];
  return parts[0];
}

// "ui/App" may include Qt when it or the whole of ui may.
bool mayIncludeQt(const Table& table, const std::string& folder) {
  return table.qtFolders.count(folder) || table.qtFolders.count(folder.substr(0, folder.find('/')));
}

// The name a file is included by: relative to src/core for core, else to src/.
std::string includeName(const fs::path& relative) {
  std::string name = relative.generic_string();
  return name.starts_with("core/") ? name.substr(5) : name;
}

// A vocabulary header's own implementation file is held to the same rule.
bool isVocabulary(const Table& table, const fs::path& relative) {
  fs::path header = relative;
  if (header.extension() != ".h") header.replace_extension(".h");
  return table.vocabulary.count(includeName(header)) > 0;
}

bool isSource(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".c";
}

// The includes that lead from one folder to another: "src/core/UI/X.h:9: includes "Lenses/Y.h"".
using Graph = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// The strongly connected parts of the graph with more than one folder, each sorted.
std::vector<std::vector<std::string>> knotsOf(const Graph& graph) {
  std::map<std::string, int> index, low;
  std::set<std::string> onStack;
  std::vector<std::string> stack;
  std::vector<std::vector<std::string>> found;
  int next = 0;
  auto visit = [&](auto&& self, const std::string& v) -> void {
    index[v] = low[v] = next++;
    stack.push_back(v);
    onStack.insert(v);
    if (auto out = graph.find(v); out != graph.end()) {
      for (const auto& [w, includes] : out->second) {
        if (!index.count(w)) {
          self(self, w);
          low[v] = std::min(low[v], low[w]);
        } else if (onStack.count(w)) {
          low[v] = std::min(low[v], index[w]);
        }
      }
    }
    if (low[v] != index[v]) return;
    std::vector<std::string> part;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      onStack.erase(w);
      part.push_back(w);
    } while (w != v);
    if (part.size() > 1) {
      std::sort(part.begin(), part.end());
      found.push_back(part);
    }
  };
  for (const auto& [v, out] : graph) {
    if (!index.count(v)) visit(visit, v);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A shortest circle from the first folder of a knot back to it, through the knot only.
std::vector<std::string> circleThrough(const Graph& graph, const std::vector<std::string>& knot) {
  const std::set<std::string> members(knot.begin(), knot.end());
  const std::string& start = knot.front();
  std::map<std::string, std::string> cameFrom;
  std::deque<std::string> queue{start};
  while (!queue.empty()) {
    const std::string v = queue.front();
    queue.pop_front();
    for (const auto& [w, includes] : graph.at(v)) {
      if (!members.count(w)) continue;
      if (w == start) {
        std::vector<std::string> circle{start};
        for (std::string at = v; at != start; at = cameFrom.at(at)) circle.insert(circle.begin() + 1, at);
        circle.push_back(start);
        return circle;
      }
      if (cameFrom.emplace(w, v).second) queue.push_back(w);
    }
  }
  return {};
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

}  // namespace

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool readTableLines(const fs::path& file, std::ostream& err,
                    const std::function<bool(int number, const std::string& text)>& line) {
  std::ifstream in(file);
  if (!in) {
    err << file.string() << ": cannot be read\n";
    return false;
  }
  bool ok = true;
  int number = 0;
  for (std::string text; std::getline(in, text);) ok = line(++number, text.substr(0, text.find('#'))) && ok;
  return ok;
}

int check(const fs::path& srcFolder, std::ostream& out, std::ostream& err) {
  const fs::path src = fs::weakly_canonical(srcFolder);
  const fs::path tableFile = src / "Layers.txt";
  const std::string tableName = "src/Layers.txt";
  Table table;
  if (!readTable(tableFile, table, err)) return 2;
  // Vocabulary includes only the standard library, platform and Model.
  const Tier vocabularyReach = table.tierOf.count("Model") ? table.tierOf.at("Model") : Tier{};

  // A known knot's folders stand for one node of the circle check, named "Persistence+Storage".
  std::map<std::string, std::string> nodeOf;
  for (const auto& knot : table.knots) {
    for (const std::string& folder : knot) nodeOf[folder] = joined(knot, "+");
  }
  auto node = [&](const std::string& folder) {
    auto found = nodeOf.find(folder);
    return found == nodeOf.end() ? folder : found->second;
  };

  auto display = [&](const fs::path& p) { return "src/" + p.lexically_relative(src).generic_string(); };
  int findings = 0;
  auto report = [&](const std::string& where, const std::string& what) {
    out << where << ": " << what << "\n";
    ++findings;
  };
  auto tierText = [](const std::string& folder, const Tier& tier) { return folder + " (tier " + tier.text + ")"; };

  for (const std::string& v : table.vocabulary) {
    if (!fs::is_regular_file(src / "core" / v) && !fs::is_regular_file(src / v))
      report(tableName, "vocabulary header " + v + " does not exist");
  }
  for (const auto& knot : table.knots) {
    for (const std::string& folder : knot) {
      if (!table.tierOf.count(folder)) report(tableName, "knot folder " + folder + " has no tier");
    }
  }

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (entry.is_regular_file() && isSource(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  const std::regex qt(R"(^\s*#\s*include\s*<(Q[A-Za-z0-9_]*(/[^>]*)?)>)");
  std::set<std::string> unplaced;
  Graph between;     // folder to folder, by the includes the order allows
  Graph insideKnot;  // the same between the folders of one known knot
  size_t includes = 0;
  for (const fs::path& file : files) {
    const std::string folder = folderOf(table, file.lexically_relative(src));
    auto tier = table.tierOf.find(folder);
    const bool alone = table.alone.count(folder) > 0;
    if (tier == table.tierOf.end() && !alone) {
      if (unplaced.insert(folder).second) report(display(file), "folder " + folder + " has no tier in " + tableName);
      continue;
    }
    const bool vocabulary = isVocabulary(table, file.lexically_relative(src));
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::smatch m;
      const std::string where = display(file) + ":" + std::to_string(number);
      if (std::regex_search(line, m, qt) && !mayIncludeQt(table, folder)) {
        report(where, "includes <" + m[1].str() + ">: Qt belongs in src/ui only");
        continue;
      }
      if (!std::regex_search(line, m, quoted)) continue;
      const std::string name = m[1].str();
      fs::path target;
      for (const fs::path& base : {file.parent_path(), src / "core", src}) {
        if (fs::is_regular_file(base / name)) {
          target = (base / name).lexically_normal();
          break;
        }
      }
      if (target.empty()) continue;  // generated at build time
      ++includes;
      const std::string targetFolder = folderOf(table, target.lexically_relative(src));
      if (targetFolder != folder && (alone || table.alone.count(targetFolder))) {
        report(where, "includes \"" + name + "\" across " + folder + " and " + targetFolder + ", and " +
                          (alone ? folder : targetFolder) + " is a program of its own");
        continue;
      }
      if (alone) continue;
      const bool targetIsVocabulary = table.vocabulary.count(includeName(target.lexically_relative(src))) > 0;
      auto targetTier = table.tierOf.find(targetFolder);
      if (targetTier == table.tierOf.end()) continue;  // reported with the folder's own files
      if (vocabulary && !targetIsVocabulary && targetTier->second > vocabularyReach) {
        report(where, "includes \"" + name + "\" from " + tierText(targetFolder, targetTier->second) +
                          "; as vocabulary it may include only the standard library, platform and Model");
      } else if (!targetIsVocabulary && targetTier->second > tier->second) {
        report(where, "includes \"" + name + "\" from " + tierText(targetFolder, targetTier->second) + ", above " +
                          tierText(folder, tier->second) + "; move the type down or list it as vocabulary in " +
                          tableName);
      } else if (!targetIsVocabulary && targetFolder != folder) {
        const std::string step = where + ": includes \"" + name + "\"";
        if (node(folder) != node(targetFolder)) {
          between[node(folder)][node(targetFolder)].push_back(step);
          between[node(targetFolder)];
        } else {
          insideKnot[folder][targetFolder].push_back(step);
          insideKnot[targetFolder];
        }
      }
    }
  }

  for (const auto& knot : knotsOf(between)) {
    const std::vector<std::string> circle = circleThrough(between, knot);
    std::string what = "folders include each other around a circle: " + joined(circle, " -> ");
    if (knot.size() + 1 > circle.size()) {
      std::vector<std::string> others;
      for (const std::string& folder : knot) {
        if (std::find(circle.begin(), circle.end(), folder) == circle.end()) others.push_back(folder);
      }
      what += " (in one knot with " + joined(others, ", ") + ")";
    }
    what += "; cut one of these includes or list a shared type as vocabulary";
    report(tableName, what);
    for (size_t i = 0; i + 1 < circle.size(); ++i) {
      for (const std::string& step : between.at(circle[i]).at(circle[i + 1])) out << "  " << step << "\n";
    }
  }
  // A knot kept for folders that no longer include each other is cut: its line goes.
  const std::vector<std::vector<std::string>> keptKnots = knotsOf(insideKnot);
  for (const auto& knot : table.knots) {
    const std::vector<std::string> sorted = [&] {
      std::vector<std::string> s = knot;
      std::sort(s.begin(), s.end());
      return s;
    }();
    if (std::find(keptKnots.begin(), keptKnots.end(), sorted) == keptKnots.end())
      report(tableName, "knot " + joined(knot, " ") + " no longer holds: its folders do not all include each other");
  }

  if (findings) {
    out << findings << " layer violation(s) in " << files.size() << " files\n";
    return 1;
  }
  out << "layers hold: " << includes << " includes in " << files.size() << " files\n";
  return 0;
}

}  // namespace quarn::layers
