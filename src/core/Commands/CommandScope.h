#pragma once
// How a command finds what it acts on. Every registrar gets one scope; the commands' closures keep
// copies of it and ask `target()` afresh each time they are evaluated or run, so they always act
// on the window that is current at that moment, and on none once it is gone.
#include <functional>
#include <memory>

#include "Model/DocumentViewMode.h"

namespace quarn {

// What the enabling tests ask of the window a command acts on; the document window implements it.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // The window's session holds a document.
  virtual bool hasDocument() const = 0;
  // The lens the window shows now.
  virtual DocumentViewMode viewMode() const = 0;
  // The editor has an edit controller whose primary selection is not empty.
  virtual bool hasNonEmptySelection() const = 0;

  // Saving. A window that cannot save answers false and ignores the requests.
  virtual bool canSave() const { return false; }
  virtual void save() {}
  virtual void saveAs() {}
};

// What application-wide commands act through; the document controller implements it.
class CommandApplication {
 public:
  virtual ~CommandApplication() = default;
};

struct CommandScope {
  // The window that window-scoped commands act on now; nothing when there is none.
  std::function<CommandTarget*()> target = [] { return nullptr; };
  std::weak_ptr<CommandApplication> app{};

  // A document in the text lens with a non-empty primary selection.
  bool hasSelectedText() const;
  // A document in the text or the byte lens.
  bool hasInsertableDoc() const;
};

}  // namespace quarn
