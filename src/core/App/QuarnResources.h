#pragma once
// Where the program's resource bundle is and where native libraries loaded at run time are looked
// for, both found from the program's own file (/proc/self/exe). Never from the working directory,
// the support folder or an environment variable: the first library found runs with the user's rights.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn::QuarnResources {

inline constexpr std::string_view kBundleName = "Quarn_Quarn.bundle";

// The running program's file; nothing when the system cannot say.
std::optional<std::filesystem::path> executablePath();

// "Quarn_Quarn.bundle" beside the program, else in <program folder>/../share/quarn, else the
// program's folder itself (where lookups of the program's resources then find nothing). Found once
// per process; empty only when the system cannot say where the program is.
const std::filesystem::path& bundle();

// The file of a resource in the bundle ("json-highlights", "scm"); nothing when it is absent.
std::optional<std::filesystem::path> url(std::string_view resource, std::string_view extension);

// The folder holding the bundle, the program's folder, then <program folder>/../lib/quarn, each
// once by canonical path, as first built. Built anew on every call. Without a bundle the program's
// parent folder is not searched: only folders of the installation are.
std::vector<std::filesystem::path> nativeLibraryDirectories();

// The same answers for a program at `executable`; `bundle` is what findBundle() found.
std::optional<std::filesystem::path> findBundle(const std::filesystem::path& executable);
std::vector<std::filesystem::path> nativeLibraryDirectories(const std::filesystem::path& executable,
                                                            const std::optional<std::filesystem::path>& bundle);
std::optional<std::filesystem::path> url(const std::filesystem::path& bundle, std::string_view resource,
                                         std::string_view extension);

}  // namespace quarn::QuarnResources
