#pragma once
// An area of the window told of its document by the opening area: the index grew, or another
// document is about to replace this one. An area registers when it is made. Main thread.

namespace quarn {

class WindowDocumentListener {
 public:
  virtual ~WindowDocumentListener() = default;
  // After the views were told: a line asked for may be known now.
  virtual void indexDidProgress() {}
  // Before the new document's header is computed: waits for the old one end here.
  virtual void documentWillChange() {}
};

}  // namespace quarn
