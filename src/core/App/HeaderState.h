#pragma once
// What the window's header shows for its document, decided from the window's state as plain
// values: the save state and the disk pill (with whether each may be clicked), the encoding
// suffix of the type pill, the connection pill's host text and the breadcrumb. The window gathers
// the inputs at each refresh and hands the answer to the header bar; nothing here is remembered.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Encoding/DetectedEncoding.h"
#include "Language/StructureProvider.h"
#include "Model/DiskChangeStatus.h"
#include "Model/DocumentViewMode.h"
#include "Remote/RemoteDocumentContext.h"
#include "Storage/FileWritability.h"
#include "UI/HeaderPills.h"

namespace quarn::HeaderState {

// A document is writable unless the file is known not to be: no file counts as writable.
constexpr bool isWritable(FileWritability verdict) {
  return verdict == FileWritability::writable || verdict == FileWritability::unknown;
}

// A remote document is never watched; one without a file is in sync; otherwise what the watcher
// last said.
DiskChangeStatus effectiveDiskChangeStatus(bool isRemote, bool hasFile, const DiskChangeStatus& watched);

struct Inputs {
  bool hasEditController = false;
  bool isDirty = false;
  bool hasExternalConflict = false;
  bool hasFile = false;
  bool isRemote = false;
  bool canSave = false;
  bool isLockedByUser = false;
  FileWritability writability = FileWritability::unknown;
  DiskChangeStatus diskChangeStatus = DiskChangeStatus::inSync();
};

struct Outcome {
  SaveState state = SaveState::newDocument;
  bool stateActionable = false;
  DiskChangeStatus disk = DiskChangeStatus::inSync();
  bool diskActionable = false;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// New, Saved, Modified or Conflict (never Saving) and the disk pill: a dirty document is Modified,
// or Conflict once the file changed under it; a clean one is New only when it is local and has no
// file, and nothing of it is in conflict. The disk pill may act (reload) unless the user locked
// the document.
Outcome derive(const Inputs& inputs);

// Nothing for UTF-8; otherwise the encoding's name ("UTF-16 BE", "Latin-1", "Windows-1252").
std::optional<std::string> encodingSuffix(DetectedEncoding encoding);

// The remote host as the connection pill names it, with " · no agent" when the host runs none.
std::string connectionHost(const std::string& host, bool withoutAgent);

// What the connection pill shows: the host text of a remote document (nothing for a local one),
// and whether its connection is known to be lost.
struct Connection {
  std::optional<std::string> host;
  bool lost = false;
};
Connection connection(const std::optional<RemoteDocumentContext>& remote);

// The caret's breadcrumb: only in the text lens, and only when the highlighter knows the
// document's structure.
std::vector<BreadcrumbSegment> breadcrumb(DocumentViewMode mode, StructureProvider* structure, int64_t caret);

}  // namespace quarn::HeaderState
