/*
 * Builds row providers that own what they search, so a picker can call them on each keystroke
 * after the builder has returned. Each call ranks afresh and returns rows whose actions hold their
 * own copies of the callback and its argument, so they outlive the provider.
 */
#include "App/CommandPickers.h"

#include <algorithm>
#include <utility>

#include "Commands/FuzzyMatch.h"

#include "Project/QuickOpenIndex.h"
#include "Remote/RemoteURL.h"

namespace quarn::CommandPickers {

Provider quickOpenRows(std::shared_ptr<const std::vector<std::filesystem::path>> files, std::filesystem::path root,
                       std::function<void(const std::filesystem::path&)> open) {
  const auto row = [open](const std::filesystem::path& file, std::string title, std::string hint) {
    return PaletteRow{std::move(title), std::move(hint), [open, file] {
                        if (open) open(file);
                      }};
  };
  // The names are decoded once here, not on every keystroke.
  if (RemoteURL::components(root)) {
    // A host's files are URLs: they are shown, and matched, by the names the host gives them.
    auto shown = std::make_shared<std::vector<std::string>>();
    shown->reserve(files->size());
    for (const std::filesystem::path& file : *files) {
      std::string relative = QuickOpenIndex::relativePath(file, root);
      // A name that cannot be decoded is shown as it stands.
      shown->push_back(RemoteURL::decodedPath(relative).value_or(std::move(relative)));
    }
    return [files = std::move(files), shown = std::move(shown), row](std::string_view query) {
      std::vector<PaletteRow> rows;
      // The ranking gives indexes, which fit both lists because shown was filled in the order of
      // files.
      for (size_t index : QuickOpenIndex::rank(*shown, query, kQuickOpenRows)) {
        // "src/a.cpp" gives "a.cpp"; without a slash, npos + 1 wraps to 0 and the whole name is
        // kept.
        const std::string& relative = (*shown)[index];
        rows.push_back(row((*files)[index], relative.substr(relative.rfind('/') + 1), relative));
      }
      return rows;
    };
  }
  return [files = std::move(files), root = std::move(root), row](std::string_view query) {
    std::vector<PaletteRow> rows;
    for (std::filesystem::path& file : QuickOpenIndex::rank(*files, root, query, kQuickOpenRows))
      rows.push_back(row(file, file.filename().string(), QuickOpenIndex::relativePath(file, root)));
    return rows;
  };
}

std::string lineHint(int64_t line) { return "Line " + std::to_string(line + 1); }

Provider symbolRows(std::vector<FlatSymbol> symbols, std::function<void(int64_t byteOffset)> jump) {
  return [symbols = std::move(symbols), jump = std::move(jump)](std::string_view query) {
    const std::string_view trimmed = FuzzyMatch::trimmed(query);
    const FuzzyMatch::Scorer scorer(trimmed);
    // The pointers lead into the captured symbols and are used only within this call.
    std::vector<std::pair<int64_t, const FlatSymbol*>> kept;
    for (const FlatSymbol& symbol : symbols) {
      if (trimmed.empty()) {
        // Equal scores leave a blank query's rows in outline order after the stable sort.
        kept.emplace_back(0, &symbol);
      } else if (const auto score = scorer(symbol.label)) {
        kept.emplace_back(*score, &symbol);
      }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PaletteRow> rows;
    rows.reserve(kept.size());
    for (const auto& [score, symbol] : kept) {
      // The offset is copied, so the action does not depend on the symbol it came from.
      rows.push_back({symbol->displayLabel, lineHint(symbol->line), [jump, offset = symbol->byteOffset] {
                        if (jump) jump(offset);
                      }});
    }
    return rows;
  };
}

}  // namespace quarn::CommandPickers
