#pragma once
// Where Save sends a window's document. The first rule that applies decides: no document or a
// locked one is refused; a local save that waits for its reopen is finished on its file without
// writing the bytes again; a decompressed copy needs a new name; a remote document goes to its
// host; a device or disk image is patched in place; an untitled document needs a name; a file is
// written when it has changes. Main thread.
#include <filesystem>
#include <optional>

#include "App/DocumentSession.h"

namespace quarn {

struct SaveRoute {
  enum class Kind {
    refused,       // nothing is written; the save did not happen
    finishReopen,  // write to the pending save's file, not retitled; the coordinator only reopens
    saveAs,        // ask for a destination
    remote,        // through the host, which leaves a clean document alone
    patchInPlace,  // the changed bytes straight into the device or image
    write,         // the whole document onto its own file
    clean,         // nothing to write; the document is saved already
  };

  // What the window knows of its document besides the session.
  struct Facts {
    bool isDirty = false;
    // Locked by the user, or the file is known not to take writes.
    bool isWriteLocked = false;
    bool isRemote = false;
    // The file of a local save whose bytes are written but whose reopen is still pending.
    std::optional<std::filesystem::path> pendingLocalSave;
  };

  static SaveRoute decide(const DocumentSession& session, const Facts& facts);

  Kind kind = Kind::refused;
  // The file finishReopen and write go to.
  std::filesystem::path url;

  bool operator==(const SaveRoute&) const = default;
};

}  // namespace quarn
