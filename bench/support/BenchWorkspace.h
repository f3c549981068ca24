#pragma once
// Workspace folders for the benchmarks, generated once under benchFolder() and kept between runs:
// a tree of 50,000 files in 2,000 folders, and one flat folder of 100,000 files. QUARN_BENCH_BYTES
// scales both (the default 1 GiB gives the full size).
#include <cstdint>
#include <filesystem>

namespace quarn::bench {

// Top folders "moduleNN", each holding "componentNN" folders, 25 files of mixed kinds in each.
const std::filesystem::path& workspaceTree();
// One folder of "entry_N.txt" files, empty.
const std::filesystem::path& flatFolder();
uint64_t flatFolderEntries();

}  // namespace quarn::bench
