#pragma once
// Saves an edit that keeps the file's length and every unchanged byte where it was by writing only
// the changed bytes into the existing file, after checking that the file is still the one the
// document was opened from. Not atomic: a failure part-way leaves the regions written so far.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Model/SaveSegment.h"
#include "Persistence/FileIdentity.h"
#include "platform/QuarnError.h"

namespace quarn {

struct ChangedRegion {
  int64_t offset = 0;
  Bytes bytes;
  friend bool operator==(const ChangedRegion&, const ChangedRegion&) = default;
};

namespace InPlaceSaver {

class InPlaceError : public QuarnError {
 public:
  explicit InPlaceError(const std::string& message) : QuarnError(message), message(message) {}
  std::string message;
};

// The regions to write, in plan order, or nothing when the plan is not a same-length overwrite of
// a file of that size (an original range that moved, or a different total length).
std::optional<std::vector<ChangedRegion>> changedRegions(const std::vector<SaveSegment>& plan, int64_t originalSize);

// Writes the changed regions into the file and synchronises it. Returns false, touching nothing,
// when the plan is not a same-length overwrite. The baseline (the identity the document was opened
// with) is required: without it nothing can show that the file is still the same one. The path is
// opened without following a final symbolic link unless the document was opened through that link.
// Throws InPlaceError.
bool save(const std::vector<SaveSegment>& plan, const std::filesystem::path& url, int64_t originalSize,
          const std::optional<FileIdentity>& baseline, bool openedThroughLink = false);

}  // namespace InPlaceSaver
}  // namespace quarn
