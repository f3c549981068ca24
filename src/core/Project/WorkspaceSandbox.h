#pragma once
// Reading workspace files for the assistant from paths the model wrote, which are treated as
// hostile: nothing outside the workspace folder is ever opened or read, whatever the path says.
//
// A path is appended to the root as text ("/etc/passwd" names root/etc/passwd) and resolved with
// realpath; only the root itself or a path below it is accepted. The file is then opened without
// following a final link and the descriptor itself is checked (the path the kernel says it names,
// and that it is a regular file), so a folder or file swapped for a link between the check and
// the open is refused, and a FIFO or device never blocks the reader.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Model/ByteRange.h"

namespace quarn {

struct WorkspaceSandbox {
  // The workspace folder with links resolved and standardized, compared exactly as stored.
  std::filesystem::path root;

  // The file the path names inside the workspace, links resolved; none when it leads outside. A
  // path naming nothing gives its lexically normalised location when that lies inside, so reading
  // it fails as unreadable rather than as outside.
  std::optional<std::filesystem::path> resolve(std::string_view path) const;
  // Whether a resolved path is the root or below it.
  bool contains(std::string_view resolvedPath) const;

  enum class ReadFailure { outside, unreadable };
  // At most maxBytes from the start of a file given by resolve, after checking what was opened.
  std::variant<Bytes, ReadFailure> readPrefix(const std::filesystem::path& resolved, int64_t maxBytes) const;
};

// The assistant's excerpt of a workspace file: lines of its first maxBytes bytes, or a message.
// Every outcome is text for the assistant; nothing throws.
struct WorkspaceExcerptReader {
  static constexpr int64_t kDefaultMaxBytes = 4'194'304;

  WorkspaceSandbox sandbox;
  int64_t maxBytes = kDefaultMaxBytes;

  // Lines start (from 1; 0 also means the first line) up to count lines, joined with line feeds;
  // carriage returns stay in the lines and a final line feed gives an empty last line.
  std::string excerpt(std::string_view path, int64_t start, int64_t count) const;
};

}  // namespace quarn
