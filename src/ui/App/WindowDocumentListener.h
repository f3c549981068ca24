#pragma once
// An area of the window told of its document and lens by the areas that change them: the document
// was installed, edited, written or became editable, the index grew, another document is about to
// replace this one, the lens shown is about to change. An area registers with the window when it is
// made. Main thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Model/ByteRange.h"

namespace quarn {

// An edit of the document: the undo revision it brought and the bytes it changed in the document
// as it now stands; none after a batch, when the whole document may have changed.
struct DocumentEdit {
  int64_t revision = 0;
  std::optional<ByteRange> range;
};

class WindowDocumentListener {
 public:
  virtual ~WindowDocumentListener() = default;
  // A new document is about to take the session: what holds the one it replaces lets go.
  virtual void documentWillInstall() {}
  // A new document's session is open, before the editor and the header show it.
  virtual void documentInstalled() {}
  // After the window's counts, edited mark and header followed the edit.
  virtual void documentEdited(const DocumentEdit& /*edit*/) {}
  // A save wrote the document to the file it now stands for.
  virtual void documentWritten() {}
  // A write began or ended, or the user's lock turned: the header follows.
  virtual void saveStateDidChange() {}
  // A save is about to write the document's file: the change on disk is its own.
  virtual void fileWillBeWritten() {}
  // The save is over; the document stands for the file at the url (none when untitled) from now on.
  virtual void fileWriteEnded(const std::optional<std::filesystem::path>& /*url*/) {}
  // The editor took an edit controller for the document.
  virtual void editableDidChange() {}
  // After the views were told: a line asked for may be known now.
  virtual void indexDidProgress() {}
  // The index counted the document's last line, after the status bar showed the count.
  virtual void indexDidFinish() {}
  // Before the new document's header is computed: waits for the old one end here.
  virtual void documentWillChange() {}
  // The new document is in the editor and its name in the bars: the header's state follows it.
  virtual void documentDidChange() {}
  // The new document shows in its lens; it stands for the file at the url (none when untitled).
  virtual void documentShown(const std::optional<std::filesystem::path>& /*url*/) {}
  // Before the lens shown changes or is shown afresh.
  virtual void lensWillChange() {}
  // Once the lens shown was activated, before the header follows it.
  virtual void lensDidChange() {}
  // The document is about to be replaced by its file read again (a host's file), and has been: the
  // user's lens and place are kept before and shown again after.
  virtual void documentWillBeReread() {}
  virtual void documentReread() {}
};

// The window's listeners, held weakly and told in the order they came, but for one put first.
class WindowListeners {
 public:
  void add(std::weak_ptr<WindowDocumentListener> listener) { listeners_.push_back(std::move(listener)); }
  void addFirst(std::weak_ptr<WindowDocumentListener> listener) {
    listeners_.insert(listeners_.begin(), std::move(listener));
  }
  template <class... Params, class... Args>
  void tell(void (WindowDocumentListener::*message)(Params...), const Args&... args) const {
    for (const std::weak_ptr<WindowDocumentListener>& held : listeners_) {
      if (std::shared_ptr<WindowDocumentListener> listener = held.lock()) (*listener.*message)(args...);
    }
  }

 private:
  std::vector<std::weak_ptr<WindowDocumentListener>> listeners_;
};

}  // namespace quarn
