#pragma once
// The view a search session drives: the editor view implements it, puts the matches on its canvas
// and minimap, and selects the current one.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/DocumentByteReader.h"
#include "Search/SearchQuery.h"

namespace quarn {

class EditController;

class SearchTarget {
 public:
  // The matches of the rows being drawn, asked while drawing; none when they cannot be had at once.
  using VisibleMatchProvider = std::function<std::optional<std::vector<Match>>(ByteRange)>;

  virtual ~SearchTarget() = default;

  // The range shown as the current match, if any.
  virtual std::optional<ByteRange> searchCurrentMatch() const = 0;
  // None while the view is read-only.
  virtual std::shared_ptr<EditController> editController() const = 0;
  // Makes the range the current match, shows it and selects it.
  virtual void selectSearchMatch(ByteRange range) = 0;
  // Called after every batch of a highlight-all scan with the session's whole list, which only
  // grows within one search: a target that keeps a copy need only copy what is new.
  virtual void setSearchHighlights(const std::vector<Match>& matches, std::optional<ByteRange> current) = 0;
  virtual void clearSearchHighlights() = 0;
  // An empty function removes the provider. Setting it redraws.
  virtual void setVisibleMatchProvider(VisibleMatchProvider provider) = 0;
  // A reader over a snapshot of the document, for a local search; none without an editable buffer.
  virtual std::shared_ptr<DocumentByteReader> searchReader() const = 0;
  // Runs what reads or moves the view's selection (a search from the caret, a step, a replace) in
  // the order of what the user did: after their input that still waits for the document, if any.
  // The action calls `settled` once what it does has landed (a search's match selected or found
  // missing); input that waited behind it goes on then.
  using Settled = std::function<void()>;
  virtual void inOrder(std::function<void(Settled settled)> action) {
    action([] {});
  }
};

}  // namespace quarn
