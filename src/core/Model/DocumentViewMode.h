#pragma once
// The lens kinds a document can be shown in.
namespace quarn {

enum class DocumentViewMode { text, bytes, markdownReading, table, log, encoded, terminal };

}  // namespace quarn
