/*
 * Turns a body that writes into a ByteWriter into either a byte string or a file. The public run
 * methods differ only in the call they wrap: each puts one formatter, minifier or transform into a
 * lambda and gives it to inMemory or toFile. Errors travel as exceptions, so an in-memory run that
 * throws yields no bytes. The threshold is not consulted here; choosing between memory and file is
 * left to the caller.
 */
#include "Format/FormatController.h"

#include "Format/BoundedFormatWriter.h"
#include "Persistence/DurableByteStream.h"

namespace quarn {

Bytes FormatController::inMemory(const std::function<void(ByteWriter&)>& body) {
  InMemoryByteWriter collected;
  BoundedFormatWriter bounded(collected);
  body(bounded);
  // A body may return without asking its writer for errors; this check keeps output cut short at
  // the limit from coming back as if it were complete.
  if (bounded.limitError) std::rethrow_exception(bounded.limitError);
  collected.checkForError();
  // The move must be written out: a member of a local object is not moved from implicitly on
  // return.
  return std::move(collected.bytes);
}

void FormatController::toFile(const std::filesystem::path& url, const std::function<void(ByteWriter&)>& body) {
  DurableByteStream::write(url, [&](FileByteWriter& writer) { body(writer); });
}

Bytes FormatController::prettyString(const StructuredFormatter& formatter, DocumentByteReader& reading,
                                     const FormatOptions& options, const FormatRun& run) const {
  return inMemory([&](ByteWriter& out) { formatter.format(reading, out, options, run); });
}

Bytes FormatController::minifyString(const StructuredMinifier& minifier, DocumentByteReader& reading,
                                     const FormatRun& run) const {
  return inMemory([&](ByteWriter& out) { minifier.minify(reading, out, run); });
}

Bytes FormatController::transformString(TextTransform transform, DocumentByteReader& reading,
                                        const FormatRun& run) const {
  return inMemory([&](ByteWriter& out) { TextTransforms::apply(transform, reading, out, run); });
}

void FormatController::prettyToFile(const StructuredFormatter& formatter, DocumentByteReader& reading,
                                    const std::filesystem::path& url, const FormatOptions& options,
                                    const FormatRun& run) const {
  toFile(url, [&](ByteWriter& out) { formatter.format(reading, out, options, run); });
}

void FormatController::minifyToFile(const StructuredMinifier& minifier, DocumentByteReader& reading,
                                    const std::filesystem::path& url, const FormatRun& run) const {
  toFile(url, [&](ByteWriter& out) { minifier.minify(reading, out, run); });
}

void FormatController::transformToFile(TextTransform transform, DocumentByteReader& reading,
                                       const std::filesystem::path& url, const FormatRun& run) const {
  toFile(url, [&](ByteWriter& out) { TextTransforms::apply(transform, reading, out, run); });
}

}  // namespace quarn
