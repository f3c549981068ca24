#pragma once
// Whole-document clean-ups for text of any language, streamed byte by byte: only SPACE and TAB
// (whitespace) and CR and LF (each a line break on its own) mean anything; every other byte,
// every byte of a multi-byte character included, passes unchanged.
#include <cstdint>

#include "Format/FormatError.h"
#include "Model/ByteWriter.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

enum class TextTransform {
  // Removes the spaces and tabs directly before a line break or the end of the document.
  trimTrailingWhitespace,
  // Replaces every run of spaces and tabs by one space.
  collapseWhitespace,
  // Removes every line break.
  joinLines,
};

namespace TextTransforms {

// Transforms the whole document into the writer and finishes it. Throws FormatError (a
// whitespace run over 1 MiB while trimming), DocumentReadError, the writer's error or
// FormatCancelled.
void apply(TextTransform transform, DocumentByteReader& reading, ByteWriter& into, const FormatRun& run = {},
           int64_t readChunk = FormatLimits::readChunk);

}  // namespace TextTransforms

}  // namespace quarn
