#pragma once
// What a document window does about a change of its file on disk, decided from the facts alone
// so that the window only carries it out: suspend the journal, show a status and a banner, mark
// the conflict, reload a clean document at once. Whether the file can be written plays no part:
// a reload only reads, so only the user's lock keeps a document from following its file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "External/FileWatcher.h"
#include "Model/DiskChangeStatus.h"

namespace quarn {

struct ExternalChangeFacts {
  FileWatcher::Change change = FileWatcher::Change::inPlace;
  bool hasFileLocation = true;
  bool originalBytesUnavailable = false;
  bool lockedByUser = false;
  bool hasUnsavedEdits = false;
  // The "autoReloadCleanDocuments" setting; absent (or not a Boolean in the store) means on.
  std::optional<bool> autoReloadCleanDocuments;
  bool logLensFollowsEnd = false;
  DiskChangeStatus::Date now{};
};

enum class ExternalChangeButton { reload, keepMyChanges, dismiss };

std::string_view title(ExternalChangeButton button);  // "Reload", "Keep My Changes", "Dismiss"

struct ExternalChangeBanner {
  std::string message;
  std::vector<ExternalChangeButton> buttons;
  friend bool operator==(const ExternalChangeBanner&, const ExternalChangeBanner&) = default;
};

struct ExternalChangeDecision {
  bool ignored = false;         // a document without a file location: nothing at all happens
  bool suspendJournal = false;  // before anything else
  bool reloadNow = false;
  bool markConflict = false;  // set the flag; false leaves it as it was
  std::optional<ExternalChangeBanner> banner;
  // The status to show; when reloadNow, the one to show once the reload has been done.
  std::optional<DiskChangeStatus> status;
  friend bool operator==(const ExternalChangeDecision&, const ExternalChangeDecision&) = default;
};

namespace ExternalChangeText {
inline constexpr std::string_view deleted = "This file was deleted on disk. Your changes are kept here.";
inline constexpr std::string_view changed = "This file changed on disk.";
inline constexpr std::string_view originalUnavailable =
    "The original bytes changed on disk and are unavailable. Your edits are retained, but editing and saving are "
    "blocked. Reload to use the disk version.";
}  // namespace ExternalChangeText

ExternalChangeDecision handleExternalChange(const ExternalChangeFacts& facts);

}  // namespace quarn
