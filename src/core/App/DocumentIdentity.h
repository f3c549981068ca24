#pragma once
// What names a document in its window: the title, the folder shown in the header, and the URL its
// language is chosen from. Documents whose file is not the one the user chose (a decompressed
// copy, a remote file) get an explicit identity from whoever opens them.
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

struct DocumentIdentity {
  std::string name;
  std::string directory;
  // Nothing gives plain text.
  std::optional<std::filesystem::path> languageURL;

  // The URL's last component, its folder and the URL itself; "Untitled", no folder and no
  // language without a URL.
  static DocumentIdentity derived(const std::optional<std::filesystem::path>& url);

  friend bool operator==(const DocumentIdentity&, const DocumentIdentity&) = default;
};

}  // namespace quarn
