/*
 * Reads numbered lines and searches for literal text in a document buffer, stopping at fixed
 * budgets. Both walk line by line, count bytes as they go and append a note for the reader when a
 * budget cuts them short. Cuts within a line go through characterBoundaryBefore, so no UTF-8
 * character is split.
 */
#include "AI/DocumentToolReader.h"

#include <algorithm>

#include "Encoding/UTF8Decoding.h"

namespace quarn::DocumentToolReader {

namespace {

// The first maxBytes of the text, never ending inside a character.
size_t characterBoundaryBefore(std::string_view text, size_t maxBytes) {
  // text[end] is the first byte left out; while it is a continuation byte, the cut moves back. For
  // "aé" (61 C3 A9) and a limit of 2, the cut falls to 1 and drops the whole é.
  if (text.size() <= maxBytes) return text.size();
  size_t end = maxBytes;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::string_view trimmedBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string readLines(const TextBuffer& buffer, int64_t start, int64_t count) {
  const int64_t first = std::max<int64_t>(start - 1, 0);
  // Compares by subtraction so that a huge count cannot overflow first + count; the range is
  // clamped to the last line instead.
  const int64_t end = first > buffer.lineCount() - count ? buffer.lineCount() : first + count;
  if (first >= end) return "";

  std::string text;
  int64_t size = 0;
  int64_t line = first;
  for (; line < end; ++line) {
    const ByteRange range = buffer.textByteRange(line).value_or(ByteRange{0, 0});
    const int64_t length = range.upper - range.lower;
    const int64_t separator = line > first ? 1 : 0;
    // With lines of 3 MiB and 2 MiB, the second would bring the size to 5,242,881 bytes, over
    // 4,194,304, so it is left out whole and the note names it as the line to continue from.
    if (line > first && size + separator + length > kMaxReadBytes) break;
    if (line == first && length > kMaxReadBytes) {
      // Only the start of the line is read: a few bytes past the budget find where the character
      // at the cut begins.
      const Bytes head = buffer.bytes(ByteRange{range.lower, range.lower + kMaxReadBytes + 4});
      const std::string decoded = decodeUTF8Replacing(
          std::span<const uint8_t>(head.data(), std::min<size_t>(head.size(), kMaxReadBytes + 4)));
      // Cut again after decoding, because replacement characters can make the text longer than the
      // bytes read.
      const size_t cut = characterBoundaryBefore(decoded, static_cast<size_t>(kMaxReadBytes));
      return decoded.substr(0, cut) + "\n\u2026 (line " + std::to_string(line + 1) + " is longer than " +
             std::to_string(kMaxReadBytes) + " bytes; only its start is shown)";
    }
    if (separator) text += '\n';
    text += decodeUTF8Replacing(buffer.bytes(range));
    size += separator + length;
    if (size >= kMaxReadBytes) {
      // This line was taken in full, so the note must point to the next one; if it was the last
      // requested, no note follows.
      ++line;
      break;
    }
  }
  if (line >= end) return text;
  return text + "\n\u2026 (read stopped at " + std::to_string(kMaxReadBytes) + " bytes; continue from line " +
         std::to_string(line + 1) + ")";
}

std::vector<std::string> search(const TextBuffer& buffer, const std::string& query, int64_t limit) {
  std::vector<std::string> entries;
  if (query.empty()) return entries;
  const int64_t lineCount = buffer.lineCount();
  const int64_t end = std::min(lineCount, kMaxSearchLines);
  int64_t scannedBytes = 0;
  int64_t line = 0;
  // The byte budget is tested before each line, so the line that crosses it is still searched.
  for (; line < end && std::ssize(entries) < limit && scannedBytes < kMaxSearchBytes; ++line) {
    // lineText is the line's first 256 KiB.
    const std::string text = buffer.lineText(line);
    scannedBytes += static_cast<int64_t>(text.size());
    if (text.find(query) == std::string::npos) continue;
    const std::string_view preview = trimmedBlanks(text);
    std::string entry = "line " + std::to_string(line + 1) + ": ";
    const size_t cut = characterBoundaryBefore(preview, kMaxPreviewBytes);
    entry.append(preview.substr(0, cut));
    if (cut < preview.size()) entry += "\u2026";
    entries.push_back(std::move(entry));
  }
  // line has already moved past the last line searched, so it equals the number of lines covered.
  const bool stoppedByBytes = scannedBytes >= kMaxSearchBytes && line < lineCount && std::ssize(entries) < limit;
  if (stoppedByBytes) {
    entries.push_back("\u2026 (searched the first " + std::to_string(line) + " lines)");
  } else if (lineCount > kMaxSearchLines) {
    entries.push_back("\u2026 (searched the first " + std::to_string(kMaxSearchLines) + " lines)");
  }
  return entries;
}

}  // namespace quarn::DocumentToolReader
