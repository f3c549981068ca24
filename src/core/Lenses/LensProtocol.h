#pragma once
// What every lens and every user of lenses shares: the description of the document handed to a
// lens, the go-to requests and prompts, the status-bar readout and each kind's fixed traits.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Encoding/DetectedEncoding.h"
#include "Model/DocumentViewMode.h"

namespace quarn {

class EditController;
class PieceTableBuffer;

// The document a lens is asked about or shown. The buffer is the live one, shared with the
// editor: a lens that keeps the document for longer takes a snapshot of it.
struct LensContext {
  std::shared_ptr<PieceTableBuffer> buffer;
  // Absent for untitled documents.
  std::optional<std::filesystem::path> fileURL;
  // Absent when the document is not editable.
  std::shared_ptr<EditController> editController;
  DetectedEncoding encoding = DetectedEncoding::utf8();
  int64_t bomLength = 0;
  // The document's first bytes, at most kSampleLimit of them.
  std::vector<uint8_t> sample;

  static constexpr size_t kSampleLimit = 8192;
};

// Where the go-to command moves a lens: a zero-based line, a zero-based row of a row lens, or a
// byte offset into the document.
struct LensGoTo {
  enum class Kind { line, row, offset };
  Kind kind = Kind::line;
  int64_t value = 0;

  static LensGoTo line(int64_t line) { return {Kind::line, line}; }
  static LensGoTo row(int64_t row) { return {Kind::row, row}; }
  static LensGoTo offset(int64_t offset) { return {Kind::offset, offset}; }
  friend bool operator==(const LensGoTo&, const LensGoTo&) = default;
};

// The prompt the go-to command opens while a lens is current; none opens nothing.
enum class LensGoToPrompt { line, offset, row, none };

// The position part of the status bar. Numbers are already one-based.
struct StatusReadout {
  enum class Kind { none, lineColumn, row };
  Kind kind = Kind::none;
  int64_t line = 0;
  int64_t column = 0;
  int64_t row = 0;

  static StatusReadout none() { return {}; }
  static StatusReadout lineColumn(int64_t line, int64_t column) { return {Kind::lineColumn, line, column, 0}; }
  static StatusReadout rowOf(int64_t row) { return {Kind::row, 0, 0, row}; }

  // "Ln 1 · Col 1", "Row 12,345" (numbers written by `format`), or "" for none.
  std::string positionText(const std::function<std::string(int64_t)>& format) const;
  // The same with numbers grouped as the locale groups them.
  std::string positionText(const std::string& locale) const;
  // The same in the user's locale for numbers.
  std::string positionText() const;

  friend bool operator==(const StatusReadout&, const StatusReadout&) = default;
};

// The fixed traits of each lens kind.
namespace LensKinds {

// The kinds in declaration order.
const std::vector<DocumentViewMode>& all();
// "Text", "Hex", "Markdown", "Table", "Log", "Encoded · " and the encoding's name, "Terminal".
std::string displayName(DocumentViewMode mode, DetectedEncoding encoding = DetectedEncoding::utf8());
// The symbol image of the kind in the lens switch.
std::string symbolName(DocumentViewMode mode);
LensGoToPrompt goToPrompt(DocumentViewMode mode);
bool supportsByteAddressing(DocumentViewMode mode);

}  // namespace LensKinds

}  // namespace quarn
