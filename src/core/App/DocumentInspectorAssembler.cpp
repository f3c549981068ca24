/*
 * Turns a snapshot of a document into the titled sections of key-value rows that an inspector
 * shows. assemble() goes through the snapshot in display order and leaves the derived texts to the
 * helpers. A line ending or selection counts already in the snapshot are taken as they are;
 * otherwise they are worked out here by reading the provider or the buffer. Where a file, provider
 * or selection is absent, rows fall back to a dash or a fixed word, or the section is left out.
 */
#include "App/DocumentInspectorAssembler.h"

#include <algorithm>

#include "Encoding/UTF8Decoding.h"
#include "Encoding/UnicodeCharacters.h"
#include "Language/LanguageDetector.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/BlockDevice.h"
#include "UI/DisplayText.h"

namespace quarn {

// Judges by the first kLineEndingSampleBytes bytes alone, which bounds the read for a huge file; a
// different ending further on does not show.
std::string DocumentInspectorAssembler::lineEnding(ContentProvider& provider) {
  uint64_t count = provider.byteCount();
  if (count == 0) return "—";
  Bytes sample = provider.bytes({0, std::min<uint64_t>(count, kLineEndingSampleBytes)});
  if (sample.empty()) return "none";
  bool lf = false, crlf = false;
  for (size_t i = 0; i < sample.size(); ++i) {
    // Only a line feed decides, so a lone carriage return counts as no ending. In "a\r\nb\n" the
    // feed at index 2 sets crlf and the one at index 4 sets lf, which gives Mixed.
    if (sample[i] != 0x0A) continue;
    (i > 0 && sample[i - 1] == 0x0D ? crlf : lf) = true;
  }
  if (lf && crlf) return "Mixed (LF + CRLF)";
  if (lf) return "LF";
  if (crlf) return "CRLF";
  return "none";
}

// The range is half-open and must not be empty: the last line is looked up at upper - 1, so a
// selection that ends right after a line break does not count the line below.
SelectionCounts DocumentInspectorAssembler::selectionCounts(const PieceTableBuffer& buffer, ByteRange range) {
  int64_t lines = buffer.position(range.upper - 1).line - buffer.position(range.lower).line + 1;
  std::string characters = "— (selection too large)";
  // Counting characters copies and decodes the whole range, so above the bound only the line count
  // is given.
  if (range.upper - range.lower <= kMaxCountedSelectionBytes)
    characters = std::to_string(UnicodeCharacters::count(decodeUTF8Replacing(buffer.bytes(range))));
  return {std::to_string(lines), std::move(characters)};
}

namespace {

// The order of the tests matters: a remote document or in-place-only storage is named as such even
// when it has no file URL.
std::string saveStrategy(const DocumentInspectorSnapshot& s) {
  if (s.isRemote) return "Remote upload (diff)";
  if (dynamic_cast<InPlaceOnlyStorage*>(s.provider.get())) return "Aligned in-place (no rewrite)";
  if (!s.fileURL) return "Save As (new file)";
  if (s.canSaveInPlace) return "Atomic (in-place available)";
  return "Atomic streaming";
}

// The rounded size beside the exact count; below a kilobyte the rounded size is the count itself,
// which is said once.
std::string sizeText(int64_t size) {
  const std::string exact = DisplayText::counted(size, "byte", "bytes");
  return size < 1000 ? exact : DisplayText::fileSize(size) + " · " + exact;
}

std::string location(const DocumentInspectorSnapshot& s) {
  if (s.fileURL) return s.fileURL->parent_path().string();
  if (s.remoteHostName) return "ssh · " + *s.remoteHostName;
  return "—";
}

}  // namespace

KeyValueSections DocumentInspectorAssembler::assemble() const {
  const DocumentInspectorSnapshot& s = snapshot;
  int64_t size = s.provider ? int64_t(s.provider->byteCount()) : 0;
  KeyValueSections out;
  out.sections.push_back({"Document",
                          {{"Name", s.fileURL ? s.fileURL->filename().string() : "Untitled"},
                           {"Location", location(s)},
                           {"Size", sizeText(size)},
                           {"Language", s.languageName}}});
  out.sections.push_back({"Encoding",
                          {{"Charset", std::string(s.encoding.displayName())},
                           {"BOM", s.bomLength >= 1 ? DisplayText::counted(s.bomLength, "byte", "bytes") : "none"},
                           {"Line ending", s.lineEnding ? *s.lineEnding : s.provider ? lineEnding(*s.provider) : "—"}}});
  std::string watching = !s.fileURL ? "—" : s.hasExternalConflict ? "conflict (disk changed)" : "watching";
  out.sections.push_back({"Storage",
                          {{"Provider", s.provider ? s.provider->storageDescription() : "—"},
                           {"Save", saveStrategy(s)},
                           {"Watching", watching}}});
  bool plain = !s.fileURL || LanguageDetector::language(*s.fileURL) == DocumentLanguage::plain;
  std::string grammar = plain ? "plain" : s.languageName + " (tree-sitter)";
  // A refusal replaces the grammar's name only for a language that has one; plain text ignores it.
  const bool refused = !plain && s.syntaxRefusal;
  if (refused) grammar = s.languageName + " · " + *s.syntaxRefusal;
  out.sections.push_back({"View", {{"Lens", s.lensName}, {"Grammar", grammar, refused}}});
  out.sections.push_back(
      {"State", {{"Modified", s.isDirty ? "yes" : "no"}, {"Change count", std::to_string(s.revision)}}});

  if (s.textSelection && s.buffer) {
    ByteRange range = *s.textSelection;
    int64_t length = range.upper - range.lower;
    SelectionCounts counts = s.selectionCounts ? *s.selectionCounts : selectionCounts(*s.buffer, range);
    out.sections.push_back({"Selection",
                            {{"Range", std::to_string(range.lower) + "–" + std::to_string(range.upper)},
                             {"Length", DisplayText::counted(length, "byte", "bytes")},
                             {"Lines", std::move(counts.lines)},
                             {"Characters", std::move(counts.characters)}}});
  }
  return out;
}

}  // namespace quarn
