#pragma once
// The per-user folder for the program's temporary files (decompressed copies, downloads). The
// shared temporary folder is writable by everyone, so files are never made there directly: a
// name another user could have planted first would be written through or read back.
#include <filesystem>

namespace quarn::PrivateTemporaryFolder {

// "quarn-<uid>" in the system's temporary folder ($TMPDIR, else /tmp), created with mode 0700
// when missing and made 0700 when it is ours but readable by others (the copies hold document
// text). Throws QuarnError when the folder cannot be made, or when what exists under that name
// is not a real folder owned by this user that nobody else can write to.
std::filesystem::path path();

}  // namespace quarn::PrivateTemporaryFolder
