/*
 * Answers the questions that commands ask about the window they act on, and fetches that window's
 * families of operations. Each method goes through `current()`, which calls `target` on the spot,
 * and keeps no window between calls. Without a window the tests answer false and the family
 * getters return null, so callers check the pointer they get.
 */
#include "Commands/CommandScope.h"

namespace quarn {

// Calling an empty std::function throws, so a scope whose `target` was cleared is treated like one
// without a window.
CommandTarget* CommandScope::current() const { return target ? target() : nullptr; }

bool CommandScope::hasDocument() const {
  CommandTarget* window = current();
  return window && window->hasDocument();
}

bool CommandScope::isTextLens() const {
  CommandTarget* window = current();
  return window && window->viewMode() == DocumentViewMode::text;
}

bool CommandScope::hasSelectedText() const {
  // Each check asks for the target anew, so none of them reads a window that has gone meanwhile.
  CommandTarget* window = current();
  if (!window || !window->hasDocument()) return false;
  window = current();
  if (!window || window->viewMode() != DocumentViewMode::text) return false;
  window = current();
  return window && window->hasNonEmptySelection();
}

// Having a document is not enough: with a table or log lens showing, this answers false.
bool CommandScope::hasInsertableDoc() const {
  CommandTarget* window = current();
  if (!window || !window->hasDocument()) return false;
  window = current();
  if (!window) return false;
  DocumentViewMode mode = window->viewMode();
  return mode == DocumentViewMode::text || mode == DocumentViewMode::bytes;
}

// Null has two causes, no window or a window that hands out no such family, and callers cannot
// tell them apart. The getters below follow the same pattern.
FileCommandActions* CommandScope::file() const {
  CommandTarget* window = current();
  return window ? window->fileActions() : nullptr;
}

FindCommandActions* CommandScope::find() const {
  CommandTarget* window = current();
  return window ? window->findActions() : nullptr;
}

NavigationCommandActions* CommandScope::navigation() const {
  CommandTarget* window = current();
  return window ? window->navigationActions() : nullptr;
}

CodeCommandActions* CommandScope::code() const {
  CommandTarget* window = current();
  return window ? window->codeActions() : nullptr;
}

LensCommandActions* CommandScope::lens() const {
  CommandTarget* window = current();
  return window ? window->lensActions() : nullptr;
}

ViewCommandActions* CommandScope::view() const {
  CommandTarget* window = current();
  return window ? window->viewActions() : nullptr;
}

}  // namespace quarn
