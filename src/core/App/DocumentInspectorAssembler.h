#pragma once
// The inspector panel's content: what file the document is, how its bytes are encoded, stored and
// saved, how it is viewed, whether it is modified and what the text selection covers. A pure
// function of the snapshot, except two bounded reads: at most 64 KiB of the saved file for the
// line ending and at most 1 MiB of the document for the selection's characters, each unless the
// snapshot brings the answer, as a window's does, read off the interface thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "App/KeyValueSections.h"
#include "Encoding/DetectedEncoding.h"
#include "Model/ByteRange.h"

namespace quarn {

class ContentProvider;
class PieceTableBuffer;

// The "Lines" and "Characters" rows of the selection.
struct SelectionCounts {
  std::string lines;
  std::string characters;
  friend bool operator==(const SelectionCounts&, const SelectionCounts&) = default;
};

struct DocumentInspectorSnapshot {
  std::shared_ptr<ContentProvider> provider;
  std::shared_ptr<PieceTableBuffer> buffer;
  std::optional<std::filesystem::path> fileURL;
  std::optional<std::string> remoteHostName;
  bool isRemote = false;
  DetectedEncoding encoding = DetectedEncoding::utf8();
  int64_t bomLength = 0;
  // "Plain Text" without a file.
  std::string languageName;
  // Why the document's grammar did not parse it (it nests too deeply); nothing while it is parsed.
  std::optional<std::string> syntaxRefusal;
  // Empty without an active lens.
  std::string lensName;
  // Only while the text lens shows a non-empty primary selection.
  std::optional<ByteRange> textSelection;
  // The selection's counts when already known (SelectionCountSample); counted from the buffer otherwise.
  std::optional<SelectionCounts> selectionCounts;
  // The "Line ending" row when already known (LineEndingSample); read from the provider otherwise.
  std::optional<std::string> lineEnding;
  bool isDirty = false;
  int64_t revision = 0;
  bool hasExternalConflict = false;
  bool canSaveInPlace = false;
};

class DocumentInspectorAssembler {
 public:
  static constexpr int64_t kLineEndingSampleBytes = 65'536;
  static constexpr int64_t kMaxCountedSelectionBytes = 1'048'576;

  explicit DocumentInspectorAssembler(DocumentInspectorSnapshot snapshot) : snapshot(std::move(snapshot)) {}
  // Main thread.
  KeyValueSections assemble() const;

  // "Mixed (LF + CRLF)", "LF", "CRLF" or "none" for a sample of the saved bytes; "—" when the
  // provider is empty.
  static std::string lineEnding(ContentProvider& provider);
  // Reads at most kMaxCountedSelectionBytes of the buffer; any thread for a snapshot.
  static SelectionCounts selectionCounts(const PieceTableBuffer& buffer, ByteRange range);

  DocumentInspectorSnapshot snapshot;
};

}  // namespace quarn
