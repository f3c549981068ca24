#include "App/CommandPickers.h"

#include "Project/QuickOpenIndex.h"

namespace quarn::CommandPickers {

Provider quickOpenRows(std::shared_ptr<const std::vector<std::filesystem::path>> files, std::filesystem::path root,
                       std::function<void(const std::filesystem::path&)> open) {
  return [files = std::move(files), root = std::move(root), open = std::move(open)](std::string_view query) {
    std::vector<PaletteRow> rows;
    for (std::filesystem::path& file : QuickOpenIndex::rank(*files, root, query, kQuickOpenRows)) {
      std::string title = file.filename().string();
      std::string hint = QuickOpenIndex::relativePath(file, root);
      rows.push_back({std::move(title), std::move(hint), [open, file] {
                        if (open) open(file);
                      }});
    }
    return rows;
  };
}

std::string lineHint(int64_t line) { return "Line " + std::to_string(line + 1); }

}  // namespace quarn::CommandPickers
