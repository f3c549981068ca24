#pragma once
// Edits of the desktop's bookmark file (the freedesktop recently-used.xbel), which every program of
// the session may write. The list is never built into a document: one flat pass over its bytes
// checks it and finds the places an edit touches, and the new list is the old one's bytes with a
// few spans replaced, so other programs' entries stay byte for byte as they were and the work is
// one read and one write of the file, whatever its shape.
//
// Refused before anything of it is used, and so left as it is: a list larger than the bound, one
// that is not UTF-8 text, one that declares a document type or entities (the format needs neither,
// and only a declaration lets a small file expand into gigabytes), one that refers to an entity
// XML does not predefine, one that nests deeper than the bound, and one that is not well-formed.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn::DesktopBookmarkFile {

// A bookmark file needs six levels; a list of 16 MiB holds tens of thousands of bookmarks.
inline constexpr int kMaxNestingDepth = 32;
inline constexpr size_t kMaxListBytes = size_t(16) << 20;

// What a list that does not yet exist starts as.
extern const std::string_view kEmptyList;

// Why a list is not edited, in words that follow "is not a bookmark file" (empty when there is
// nothing more to say, as for a root element other than <xbel>).
struct Refusal {
  std::string reason;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// One span of the old list and what takes its place.
struct Replacement {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

// The new list: the old one with its replacements, in order and apart.
struct Rewrite {
  std::vector<Replacement> replacements;
  bool changed() const { return !replacements.empty(); }
  // The new list's bytes in order: spans of `list` (which must outlive them) and of the replacements.
  std::vector<std::string_view> pieces(std::string_view list) const;
};

using Outcome = std::variant<Rewrite, Refusal>;

// A program's registration of one document.
struct Registration {
  // The document's address as the list writes it ("file:///data/big%20log.csv").
  std::string href;
  // When the list holds no type for it yet.
  std::function<std::string()> mimeType;
  // The time of the registration in ISO 8601 ("2024-03-01T10:00:00.000Z").
  std::string stamp;
  std::string application;
  std::string exec;
};

// The document's bookmark (made at the list's end when there is none) visited now, with the
// application's entry in it counted once more (made when there is none).
Outcome registerDocument(std::string_view list, const Registration& registration);

// Every entry of the application taken out; a bookmark no other program registers goes with it.
Outcome removeApplication(std::string_view list, std::string_view application);

// Reads the list at `file` (a missing one as kEmptyList when `missingAsEmpty`), applies the edit
// and replaces the file atomically when anything changed. Answers the problem in words (naming the
// file), or nothing.
std::optional<std::string> update(const std::filesystem::path& file, bool missingAsEmpty,
                                  const std::function<Outcome(std::string_view)>& edit);

}  // namespace quarn::DesktopBookmarkFile
