/*
 * Reduces a loose collection of selections to a sorted list without overlaps and decides which
 * entry is primary. merged() does the reduction; all() and replaceAll() call it directly and
 * normalize() goes through all(), while adopt() relies on its caller having done so. After these
 * calls the extras are in document order, but the primary may belong anywhere among them.
 */
#include "Editing/SelectionSet.h"

#include <algorithm>

namespace quarn {

std::vector<Selection> SelectionSet::merged(std::vector<Selection> selections) {
  // Sorting first means each selection has to be compared only with the last one kept.
  std::stable_sort(selections.begin(), selections.end(), [](const Selection& a, const Selection& b) {
    if (a.lower() != b.lower()) return a.lower() < b.lower();
    return a.upper() < b.upper();
  });
  std::vector<Selection> out;
  out.reserve(selections.size());
  for (const Selection& s : selections) {
    if (out.empty()) {
      out.push_back(s);
      continue;
    }
    Selection& last = out.back();
    // Strict comparisons keep selections that merely touch apart: 2-6 and 4-9 become 2-9, but 2-6
    // and 6-9 stay two.
    if (!last.isCaret() && !s.isCaret() && last.lower() < s.upper() && s.lower() < last.upper()) {
      // Overlapping selections become one forward selection, whatever their directions.
      last = Selection{std::min(last.lower(), s.lower()), std::max(last.upper(), s.upper())};
      continue;
    }
    // A caret at 4 disappears into 2-6. One at 6 is not inside, so the head test below decides: it
    // is dropped after a forward selection and kept after a backward one, whose head is 2.
    if (s.isCaret() && last.lower() < s.head && s.head < last.upper()) continue;
    if (s.isCaret() && last.isCaret() && s.head == last.head) continue;
    // A caret where a selection's head touches it (at the selection's upper end) is the same caret.
    if (last.head == s.head && last.upper() == s.lower() && (last.isCaret() || s.isCaret())) continue;
    out.push_back(s);
  }
  return out;
}

std::vector<Selection> SelectionSet::all() const {
  std::vector<Selection> list;
  list.reserve(extras.size() + 1);
  list.push_back(primary);
  list.insert(list.end(), extras.begin(), extras.end());
  std::vector<Selection> result = merged(std::move(list));
  if (result.empty()) return {primary};
  return result;
}

bool SelectionSet::replaceAll(std::vector<Selection> selections) {
  std::vector<Selection> list = merged(std::move(selections));
  if (list.empty()) list.push_back(primary);
  // Last means last in document order after the merge, not last in the list passed in.
  primary = list.back();
  list.pop_back();
  extras = std::move(list);
  return true;
}

void SelectionSet::adopt(const std::vector<Selection>& mergedList, Selection fallback) {
  if (mergedList.empty()) {
    primary = fallback;
    extras.clear();
    return;
  }
  primary = mergedList.front();
  extras.assign(mergedList.begin() + 1, mergedList.end());
}

void SelectionSet::normalize() {
  std::vector<Selection> list = all();
  const Selection old = primary;
  Selection chosen = list.front();
  if (std::find(list.begin(), list.end(), old) != list.end()) {
    chosen = old;
  } else {
    auto holding = std::find_if(list.begin(), list.end(), [&](const Selection& s) {
      // The head comparison is needed because the range test excludes the upper end: a primary
      // from 4 to 8 merged with 2-6 gives 2-8, whose head 8 is the old caret.
      return s.head == old.head || (s.lower() <= old.head && old.head < s.upper());
    });
    if (holding != list.end()) chosen = *holding;
  }
  primary = chosen;
  extras.clear();
  for (const Selection& s : list) {
    // Comparing by value removes just the chosen entry, since merging leaves no two equal
    // selections.
    if (!(s == chosen)) extras.push_back(s);
  }
}

}  // namespace quarn
