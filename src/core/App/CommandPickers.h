#pragma once
// The rows of the window's two quick picks. "Go to file…" ranks the workspace's files (walked once
// when the picker opens) on every keystroke, at most kQuickOpenRows of them; "Go to symbol…" scores
// the outline captured when the picker opens. Row actions are the caller's, which holds its window
// weakly so that a row chosen after the window closed does nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Commands/FuzzyMatch.h"
#include "Commands/PaletteRow.h"

namespace quarn::CommandPickers {

using Provider = std::function<std::vector<PaletteRow>(std::string_view query)>;

constexpr size_t kQuickOpenRows = 200;
constexpr const char* kQuickOpenPlaceholder = "Go to file…";
constexpr const char* kSymbolPlaceholder = "Go to symbol…";

// Rows of the best-ranked files for each query: the file's name, its path below the root, and
// `open` with the file.
Provider quickOpenRows(std::shared_ptr<const std::vector<std::filesystem::path>> files, std::filesystem::path root,
                       std::function<void(const std::filesystem::path&)> open);

// "Line 1" for line 0.
std::string lineHint(int64_t line);

// Rows of the outline's entries (anything with `label`, `displayLabel`, `byteOffset` and a
// zero-based `line`): all in outline order for a blank query, else those whose label scores, best
// first, equal scores in outline order. A row shows the display label and "Line N" and calls
// `jump` with the entry's offset.
template <typename Symbol>
Provider symbolRows(std::vector<Symbol> symbols, std::function<void(int64_t byteOffset)> jump) {
  return [symbols = std::move(symbols), jump = std::move(jump)](std::string_view query) {
    const std::string_view trimmed = FuzzyMatch::trimmed(query);
    std::vector<std::pair<int64_t, const Symbol*>> kept;
    const FuzzyMatch::Scorer scorer(trimmed);
    for (const Symbol& symbol : symbols) {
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
