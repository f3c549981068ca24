#include "App/CommandPickers.h"

#include <algorithm>
#include <utility>

#include "Commands/FuzzyMatch.h"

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

Provider symbolRows(std::vector<FlatSymbol> symbols, std::function<void(int64_t byteOffset)> jump) {
  return [symbols = std::move(symbols), jump = std::move(jump)](std::string_view query) {
    const std::string_view trimmed = FuzzyMatch::trimmed(query);
    const FuzzyMatch::Scorer scorer(trimmed);
    std::vector<std::pair<int64_t, const FlatSymbol*>> kept;
    for (const FlatSymbol& symbol : symbols) {
      if (trimmed.empty()) {
        kept.emplace_back(0, &symbol);
      } else if (const auto score = scorer(symbol.label)) {
        kept.emplace_back(*score, &symbol);
      }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PaletteRow> rows;
    rows.reserve(kept.size());
    for (const auto& [score, symbol] : kept) {
      rows.push_back({symbol->displayLabel, lineHint(symbol->line), [jump, offset = symbol->byteOffset] {
                        if (jump) jump(offset);
                      }});
    }
    return rows;
  };
}

}  // namespace quarn::CommandPickers
