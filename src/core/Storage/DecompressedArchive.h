#pragma once
// The owner of the plain copy of a gzip archive: it names the copy and deletes it, with the copy's
// crash journal, when it is released. The archive provider holds it, so the copy lives exactly as
// long as the document that shows it.
#include <filesystem>

namespace quarn {

class DecompressedArchive {
 public:
  // Names the copy "quarn-gz-<UUID>-<archive name without its last extension>" in the folder, that
  // name shortened when the whole would be too long for the folder; nothing is written.
  DecompressedArchive(std::filesystem::path archiveURL, const std::filesystem::path& temporaryDirectory);
  ~DecompressedArchive();
  DecompressedArchive(const DecompressedArchive&) = delete;
  DecompressedArchive& operator=(const DecompressedArchive&) = delete;

  const std::filesystem::path archiveURL;
  const std::filesystem::path temporaryURL;
};

}  // namespace quarn
