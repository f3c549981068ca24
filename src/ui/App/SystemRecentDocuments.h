#pragma once
// The desktop's list of recently used documents: the freedesktop bookmark file
// $XDG_DATA_HOME/recently-used.xbel, shared by every program of the session. Each add registers
// Quarn as an application of the file's bookmark; clearing removes only Quarn's registrations (and
// the bookmarks no other program registered), so other programs' entries stay as they were. The
// file is replaced atomically and never rewritten when it cannot be parsed. Main thread.
#include <QDateTime>
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

class SystemRecentDocuments {
 public:
  static constexpr const char* kApplicationName = "Quarn";

  explicit SystemRecentDocuments(std::filesystem::path file) : file(std::move(file)) {}
  // $XDG_DATA_HOME/recently-used.xbel (default ~/.local/share/recently-used.xbel).
  static std::filesystem::path standardLocation();

  // Each answers the problem in words, or nothing when the list was updated (or had nothing of
  // Quarn's to remove).
  std::optional<std::string> add(const std::filesystem::path& path,
                                 const QDateTime& now = QDateTime::currentDateTimeUtc());
  std::optional<std::string> clearOwnEntries();

  const std::filesystem::path file;
};

}  // namespace quarn
