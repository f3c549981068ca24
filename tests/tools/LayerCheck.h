#pragma once
// Holds the folder order of a src/ tree against its Layers.txt (see src/Layers.txt).
#include <filesystem>
#include <ostream>

namespace quarn::layers {

// Names each finding on `out` as "file:line: what" and ends with a summary line; a table that
// cannot be read goes to `err`. 0 when the order holds, 1 on any finding, 2 on an unreadable table.
int check(const std::filesystem::path& src, std::ostream& out, std::ostream& err);

}  // namespace quarn::layers
