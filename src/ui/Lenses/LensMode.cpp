/*
 * Helpers the lenses share, and the registry that finds a lens by its kind.
 */
#include "ui/Lenses/LensMode.h"

#include <QWidget>
#include <algorithm>

#include "ui/Chrome/StatusBarView.h"

namespace quarn {

void applyStatusReadout(const StatusReadout& readout, StatusBarView& bar) {
  bar.setPositionText(readout.positionText([&](int64_t value) { return bar.formatted(value); }));
}

void deleteIfOrphan(QWidget* view) {
  // A view with a parent is left alone, since Qt deletes children with their parent.
  if (view && !view->parent()) delete view;
}

LensMode* LensModeRegistry::lens(DocumentViewMode mode) const {
  auto found = lenses_.find(mode);
  return found == lenses_.end() ? nullptr : found->second.get();
}

std::vector<QWidget*> LensModeRegistry::allViews() const {
  std::vector<QWidget*> views;
  for (const auto& [mode, lens] : lenses_) {
    QWidget* view = lens->view();
    // Kinds may share a view; the first occurrence stays, which keeps the map's key order.
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
  }
  return views;
}

}  // namespace quarn
