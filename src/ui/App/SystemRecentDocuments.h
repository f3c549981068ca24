#pragma once
// The desktop's list of recently used documents: the freedesktop bookmark file
// $XDG_DATA_HOME/recently-used.xbel, shared by every program of the session. Each add registers
// Quarn as an application of the file's bookmark; clearing removes only Quarn's registrations (and
// the bookmarks no other program registered), so other programs' entries stay as they were, byte
// for byte. The list is edited in one flat pass without building a document of it
// (DesktopBookmarkFile), replaced atomically, and left as it is when it is larger or nests deeper
// than a bookmark file does, declares a document type or entities, or cannot be read.
//
// Why a queue? The list belongs to the whole session and can be megabytes long; reading and
// flushing it to disk on every open would hold up the window (the first one at launch most).
// The window's updates run in order on a queue of the list's own, which its end lets finish.
#include <QDateTime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "App/DesktopBookmarkFile.h"

namespace quarn {

class SerialQueue;

class SystemRecentDocuments {
 public:
  static constexpr const char* kApplicationName = "Quarn";

  // Larger or deeper lists are left as they are, as unreadable ones are.
  static constexpr size_t kMaxListBytes = DesktopBookmarkFile::kMaxListBytes;
  static constexpr int kMaxNestingDepth = DesktopBookmarkFile::kMaxNestingDepth;

  explicit SystemRecentDocuments(std::filesystem::path file);
  ~SystemRecentDocuments();
  // $XDG_DATA_HOME/recently-used.xbel (default ~/.local/share/recently-used.xbel).
  static std::filesystem::path standardLocation();

  // Each answers the problem in words, or nothing when the list was updated (or had nothing of
  // Quarn's to remove).
  std::optional<std::string> add(const std::filesystem::path& path,
                                 const QDateTime& now = QDateTime::currentDateTimeUtc());
  std::optional<std::string> clearOwnEntries();

  // The same on the list's queue, in the order asked; what goes wrong leaves the list as it was.
  void addLater(const std::filesystem::path& path);
  void clearOwnEntriesLater();
  // Returns once every update asked so far is done.
  void waitForUpdates();

  const std::filesystem::path file;

 private:
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace quarn
