#include "Commands/CommandScope.h"

namespace quarn {

namespace {

CommandTarget* current(const CommandScope& scope) { return scope.target ? scope.target() : nullptr; }

}  // namespace

bool CommandScope::hasSelectedText() const {
  // Each check asks for the target anew, so none of them reads a window that has gone meanwhile.
  CommandTarget* window = current(*this);
  if (!window || !window->hasDocument()) return false;
  window = current(*this);
  if (!window || window->viewMode() != DocumentViewMode::text) return false;
  window = current(*this);
  return window && window->hasNonEmptySelection();
}

bool CommandScope::hasInsertableDoc() const {
  CommandTarget* window = current(*this);
  if (!window || !window->hasDocument()) return false;
  window = current(*this);
  if (!window) return false;
  DocumentViewMode mode = window->viewMode();
  return mode == DocumentViewMode::text || mode == DocumentViewMode::bytes;
}

}  // namespace quarn
