#pragma once
// The rows of the window's two quick picks. "Go to file…" ranks the workspace's files (walked once
// when the picker opens) on every keystroke, at most kQuickOpenRows of them; "Go to symbol…" scores
// the outline captured when the picker opens. Row actions are the caller's, which holds its window
// weakly so that a row chosen after the window closed does nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/PaletteRow.h"
#include "Outline/FlatOutline.h"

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

// Rows of the flattened outline: all in outline order for a blank query, else those whose label
// scores, best first, equal scores in outline order. A row shows the display label and "Line N"
// and calls `jump` with the entry's offset.
Provider symbolRows(std::vector<FlatSymbol> symbols, std::function<void(int64_t byteOffset)> jump);

}  // namespace quarn::CommandPickers
