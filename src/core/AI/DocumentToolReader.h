#pragma once
// The assistant's reads of the request's document: lines by number and a literal search. Both are
// bounded by bytes as well as by lines, so one enormous line or a document of millions of lines
// costs the main thread a fixed amount: reads take at most 4 MiB of line bytes (a longer first
// line is cut), a search looks at each line's first 256 KiB, at no more than 20,000 lines and
// 64 MiB of line text, and shows at most 1,000 bytes of each matching line.
#include <cstdint>
#include <string>
#include <vector>

#include "Model/TextBuffer.h"

namespace quarn::DocumentToolReader {

inline constexpr int64_t kMaxReadBytes = 4'194'304;
inline constexpr int64_t kMaxSearchLines = 20'000;
inline constexpr int64_t kMaxSearchBytes = 64 * 1024 * 1024;
inline constexpr size_t kMaxPreviewBytes = 1000;

// Lines start (1-based; 0 reads as 1) to start + count - 1 that exist, joined with "\n"; a note
// says where to continue when the byte budget stopped the read early, or that a first line longer
// than the budget shows only its start. Empty when no such line exists.
std::string readLines(const TextBuffer& buffer, int64_t start, int64_t count);

// "line N: <preview>" for each line holding the query (literal, case-sensitive), at most limit of
// them, then a note when not every line was searched.
std::vector<std::string> search(const TextBuffer& buffer, const std::string& query, int64_t limit);

}  // namespace quarn::DocumentToolReader
