// Holds the folder order of src/: reads the tiers from src/Layers.txt and every quoted include of
// src/, and names each include that points up the order, each vocabulary header that reaches above
// Model, and each Qt include outside the folders that may have one. Exit status 1 on any finding.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Table {
  std::map<std::string, int> tierOf;
  std::set<std::string> vocabulary;  // as included: "Rendering/RowSource.h", "platform/X.h"
  std::set<std::string> qtFolders;
  // Programs of their own: they include nothing of the rest of src/, and nothing there includes them.
  std::set<std::string> alone;
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool readTable(const fs::path& file, Table& table) {
  std::ifstream in(file);
  if (!in) {
    std::cerr << file.string() << ": cannot be read\n";
    return false;
  }
  bool ok = true;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    std::string key = w.front();
    w.erase(w.begin());
    if (key == "vocabulary") {
      table.vocabulary.insert(w.begin(), w.end());
    } else if (key == "qt") {
      table.qtFolders.insert(w.begin(), w.end());
    } else if (key == "alone") {
      table.alone.insert(w.begin(), w.end());
    } else if (!key.empty() && std::all_of(key.begin(), key.end(), ::isdigit)) {
      for (const std::string& folder : w) table.tierOf[folder] = std::stoi(key);
    } else {
      std::cerr << file.string() << ":" << number << ": expected a tier number, \"vocabulary\", \"qt\" or \"alone\"\n";
      ok = false;
    }
  }
  return ok;
}

// src/platform/X.h -> platform, src/core/Model/X.h -> Model, src/ui/App/X.h -> ui, src/main.cpp -> main.cpp.
std::string folderOf(const fs::path& relative) {
  std::vector<std::string> parts;
  for (const fs::path& p : relative) parts.push_back(p.string());
  if (parts.size() >= 3 && parts[0] == "core") return parts[1];
  return parts[0];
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <src folder>\n";
    return 2;
  }
  const fs::path src = fs::weakly_canonical(argv[1]);
  const fs::path tableFile = src / "Layers.txt";
  const std::string tableName = "src/Layers.txt";
  Table table;
  if (!readTable(tableFile, table)) return 2;
  // Vocabulary includes only the standard library, platform and Model.
  const int vocabularyReach = table.tierOf.count("Model") ? table.tierOf.at("Model") : 0;

  auto display = [&](const fs::path& p) { return "src/" + p.lexically_relative(src).generic_string(); };
  int findings = 0;
  auto report = [&](const std::string& where, const std::string& what) {
    std::cout << where << ": " << what << "\n";
    ++findings;
  };
  auto tierText = [](const std::string& folder, int tier) { return folder + " (tier " + std::to_string(tier) + ")"; };

  for (const std::string& v : table.vocabulary) {
    if (!fs::is_regular_file(src / "core" / v) && !fs::is_regular_file(src / v))
      report(tableName, "vocabulary header " + v + " does not exist");
  }

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (entry.is_regular_file() && isSource(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  const std::regex qt(R"(^\s*#\s*include\s*<(Q[A-Za-z0-9_]*(/[^>]*)?)>)");
  std::set<std::string> unplaced;
  size_t includes = 0;
  for (const fs::path& file : files) {
    const std::string folder = folderOf(file.lexically_relative(src));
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
      if (std::regex_search(line, m, qt) && !table.qtFolders.count(folder)) {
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
      const std::string targetFolder = folderOf(target.lexically_relative(src));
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
      }
    }
  }
  if (findings) {
    std::cout << findings << " layer violation(s) in " << files.size() << " files\n";
    return 1;
  }
  std::cout << "layers hold: " << includes << " includes in " << files.size() << " files\n";
  return 0;
}
