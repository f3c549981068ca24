#pragma once
// Documents for the benchmarks that edit: a buffer over a generated file, fully indexed before
// anything is timed.
#include <filesystem>
#include <memory>

#include "Model/PieceTableBuffer.h"

namespace quarn::bench {

// A buffer over the file (4 MiB index chunks, reports on the main queue, which this drains) once
// its line index is complete. Ends the program when the index fails or takes over five minutes.
std::shared_ptr<PieceTableBuffer> openIndexed(const std::filesystem::path& file);

}  // namespace quarn::bench
