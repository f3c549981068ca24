#pragma once
// The one way a new local file is written from a stream of bytes: an atomic save (metadata
// preserved) whose body writes through a buffered FileByteWriter.
#include <filesystem>
#include <functional>

#include "Persistence/AtomicSaver.h"
#include "Persistence/FileByteWriter.h"

namespace quarn::DurableByteStream {

// Runs the body with a writer over the staging file, finishes the writer, fails with its first
// error if any, and commits. Returns the atomic saver's outcome (its warning, if any). Throws
// AtomicSaver::SaveError, the writer's error or the body's.
AtomicSaver::SaveOutcome write(const std::filesystem::path& to, const std::function<void(FileByteWriter&)>& body);

}  // namespace quarn::DurableByteStream
