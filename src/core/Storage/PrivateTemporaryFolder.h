#pragma once
// The folder for the program's temporary files (decompressed copies, staging). The shared
// temporary folder is writable by everyone, so files are never made there directly, nor in a
// folder whose name another user could know in advance and make first: a planted name would be
// written through, read back, or simply refuse the program.
#include <filesystem>

namespace quarn::PrivateTemporaryFolder {

// This process's fresh folder "quarn-<uid>-XXXXXX" in the system's temporary folder ($TMPDIR,
// else /tmp), made by mkdtemp with mode 0700 on first use (preparePrivateTemporaryDirectory()).
// Throws QuarnError when it cannot be made.
std::filesystem::path path();

}  // namespace quarn::PrivateTemporaryFolder
