#pragma once
// Writes the bytes of a selection, as they are, to a new file: the file either receives the whole
// selection or stays as it was.
#include <filesystem>

#include "Model/ByteRange.h"
#include "Model/DocumentByteReader.h"
#include "Persistence/AtomicSaver.h"
#include "platform/QuarnError.h"

namespace quarn::SelectionExporter {

class IncompleteRead : public QuarnError {
 public:
  IncompleteRead() : QuarnError("The selection could not be read completely.") {}
};

// Returns the atomic saver's outcome (its warning, if any). Throws IncompleteRead, the writer's
// first error (preferred) or an atomic-save error.
AtomicSaver::SaveOutcome exportRange(ByteRange range, DocumentByteReader& reader, const std::filesystem::path& to);

}  // namespace quarn::SelectionExporter
