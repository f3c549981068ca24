/*
 * Lines up the two sides of a hunk in two stages: it finds anchors, index pairs of equal lines
 * that rise on both sides, then fills the gaps between them with rows. Anchors come from a
 * subsequence table while that stays small enough, otherwise from comparing lines position by
 * position. The row building is the same for both, as it relies only on the anchors rising.
 */
#include "Edits/HunkLineDiff.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "Encoding/UnicodeCharacters.h"

namespace quarn::HunkLineDiff {

namespace {

using Pairs = std::vector<std::pair<int64_t, int64_t>>;

// The lines of both sides as numbers, equal for canonically equivalent lines, so the table
// compares integers.
std::pair<std::vector<int64_t>, std::vector<int64_t>> interned(const std::vector<std::string>& old,
                                                               const std::vector<std::string>& now) {
  std::unordered_map<std::string, int64_t> ids;
  auto number = [&](const std::vector<std::string>& lines) {
    std::vector<int64_t> out;
    out.reserve(lines.size());
    for (const std::string& line : lines) {
      // The map's size is read before the insertion, so a new line gets the next free number and a
      // repeated one keeps its first: a, b, a becomes 0, 1, 0. Both sides share the map, which
      // makes their numbers comparable.
      out.push_back(ids.try_emplace(UnicodeCharacters::composed(line), int64_t(ids.size())).first->second);
    }
    return out;
  };
  auto a = number(old);
  auto b = number(now);
  return {std::move(a), std::move(b)};
}

Pairs lcsPairs(const std::vector<std::string>& old, const std::vector<std::string>& now) {
  const auto [a, b] = interned(old, now);
  const size_t m = a.size();
  const size_t n = b.size();
  const size_t width = n + 1;
  // cell(i, j) is the length of the longest common subsequence of old from i and new from j. The
  // extra row and column stay 0 for an exhausted side; filling runs backwards because a cell needs
  // those after it.
  std::vector<uint32_t> cells((m + 1) * width, 0);
  auto cell = [&](size_t i, size_t j) -> uint32_t& { return cells[i * width + j]; };
  for (size_t i = m; i-- > 0;) {
    for (size_t j = n; j-- > 0;) {
      cell(i, j) = a[i] == b[j] ? cell(i + 1, j + 1) + 1 : std::max(cell(i + 1, j), cell(i, j + 1));
    }
  }
  Pairs pairs;
  size_t i = 0;
  size_t j = 0;
  // Old A, B against new B, A ties at the start with 1 either way, so A is passed over and the
  // only pair is (1, 0).
  while (i < m && j < n) {
    if (a[i] == b[j]) {
      pairs.emplace_back(int64_t(i), int64_t(j));
      ++i;
      ++j;
    } else if (cell(i + 1, j) < cell(i, j + 1)) {
      ++j;
    } else {
      ++i;  // on a tie the old line is passed over first
    }
  }
  return pairs;
}

Pairs positionalPairs(const std::vector<std::string>& old, const std::vector<std::string>& now) {
  Pairs pairs;
  const size_t shorter = std::min(old.size(), now.size());
  for (size_t k = 0; k < shorter; ++k) {
    if (UnicodeCharacters::canonicallyEqual(old[k], now[k])) pairs.emplace_back(int64_t(k), int64_t(k));
  }
  return pairs;
}

std::optional<CharacterRange> highlight(CharacterRange range) {
  if (range.isEmpty()) return std::nullopt;
  return range;
}

std::optional<CharacterRange> wholeLine(const std::string& line) {
  return highlight({0, int64_t(UnicodeCharacters::count(line))});
}

}  // namespace

std::vector<AlignedRow> align(const std::vector<std::string>& old, const std::vector<std::string>& now) {
  const int64_t m = int64_t(old.size());
  const int64_t n = int64_t(now.size());
  // Dividing keeps m * n from overflowing: 500 by 500 lines still use the table, 500 by 501 do
  // not, as 250000 / 501 gives 499.
  const bool small = m > 0 && n > 0 && m <= kMaxLCSCells / n;
  const Pairs anchors = small ? lcsPairs(old, now) : positionalPairs(old, now);

  std::vector<AlignedRow> rows;
  int64_t o = 0;
  int64_t w = 0;
  auto gap = [&](int64_t p, int64_t q) {
    const int64_t k = std::min(p - o, q - w);
    for (int64_t t = 0; t < k; ++t) {
      const IntralineDiff::Change c = IntralineDiff::change(old[size_t(o + t)], now[size_t(w + t)]);
      rows.push_back(AlignedRow{o + t, w + t, highlight(c.oldRange), highlight(c.newRange)});
    }
    for (int64_t i = o + k; i < p; ++i)
      rows.push_back(AlignedRow{i, std::nullopt, wholeLine(old[size_t(i)]), std::nullopt});
    for (int64_t j = w + k; j < q; ++j)
      rows.push_back(AlignedRow{std::nullopt, j, std::nullopt, wholeLine(now[size_t(j)])});
  };
  for (const auto& [p, q] : anchors) {
    gap(p, q);
    rows.push_back(AlignedRow{p, q, std::nullopt, std::nullopt});
    o = p + 1;
    w = q + 1;
  }
  // The ends of both sides act as a last anchor; without this call the lines after the final pair
  // would be lost.
  gap(m, n);
  return rows;
}

}  // namespace quarn::HunkLineDiff
