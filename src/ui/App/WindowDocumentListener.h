#pragma once
// An area of the window told of its document and lens by the areas that change them: the index
// grew, another document is about to replace this one, the lens shown is about to change. An area
// registers with the window when it is made. Main thread.
#include <memory>
#include <vector>

namespace quarn {

class WindowDocumentListener {
 public:
  virtual ~WindowDocumentListener() = default;
  // After the views were told: a line asked for may be known now.
  virtual void indexDidProgress() {}
  // Before the new document's header is computed: waits for the old one end here.
  virtual void documentWillChange() {}
  // Before the lens shown changes or is shown afresh.
  virtual void lensWillChange() {}
  // Once the lens shown was activated, before the header follows it.
  virtual void lensDidChange() {}
};

// The window's listeners, held weakly and told in the order they came.
class WindowListeners {
 public:
  void add(std::weak_ptr<WindowDocumentListener> listener) { listeners_.push_back(std::move(listener)); }
  void tell(void (WindowDocumentListener::*message)()) const {
    for (const std::weak_ptr<WindowDocumentListener>& held : listeners_) {
      if (std::shared_ptr<WindowDocumentListener> listener = held.lock()) (*listener.*message)();
    }
  }

 private:
  std::vector<std::weak_ptr<WindowDocumentListener>> listeners_;
};

}  // namespace quarn
