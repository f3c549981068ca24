#pragma once
// The decisions a document window makes about its document's language services, none of which
// needs a window: which highlight provider serves the document, which decoration providers draw
// over it, which enclosing containers stay pinned above the text, which documents may enter
// outline mode, and the revert of the one change under a gutter click. Main thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/RibbonModel.h"
#include "Decorations/DecorationProvider.h"
#include "Language/HighlightProvider.h"
#include "Language/StructureProvider.h"
#include "Language/TreeSitter/GrammarCatalog.h"
#include "Language/TreeSitter/TreeSitterHighlighter.h"
#include "Model/DocumentViewMode.h"

namespace quarn {

class EditController;
class PieceTableBuffer;
class RuleModel;
class TextBuffer;

namespace WindowStructure {

// The binary test reads at most this much of the document's start.
inline constexpr int64_t kBinarySampleBytes = 8'192;
// Enclosing containers pinned above the text, outermost first.
inline constexpr size_t kMaxStickyHeaders = 5;
// The undo step of a change reverted from its gutter bar.
inline constexpr const char* kRevertChangeActionName = "Revert Change";

// Whether the document's first kBinarySampleBytes bytes look binary.
bool startLooksBinary(const PieceTableBuffer& buffer);

// The plain provider for a binary start or a document without a file; otherwise the language
// service's provider for the file's name, reading the buffer.
std::shared_ptr<HighlightProvider> highlightProvider(const std::optional<std::filesystem::path>& url,
                                                     const std::shared_ptr<PieceTableBuffer>& buffer,
                                                     const TreeSitterHighlighter::Services& services,
                                                     GrammarPacks& packs = GrammarCatalog::packs());

struct DecorationInputs {
  std::optional<std::filesystem::path> fileURL;
  bool rainbowEnabled = false;
  bool valueDecorationsEnabled = true;
  // The installed highlight provider; bracket colours need it to answer structure too.
  std::shared_ptr<HighlightProvider> highlighter;
  // The user's rules; none counts as no rules.
  std::shared_ptr<RuleModel> rules;
};

// In drawing order: bracket colours (a JSON file whose highlighter gives structure, with rainbow
// on), recognised values (when on), the user's rules (when there are any). Empty when none applies.
std::vector<std::shared_ptr<DecorationProvider>> decorationProviders(const std::shared_ptr<PieceTableBuffer>& buffer,
                                                                     const DecorationInputs& inputs);

struct StickyHeader {
  std::string text;
  int64_t offset = 0;
  friend bool operator==(const StickyHeader&, const StickyHeader&) = default;
};

// The objects and arrays that begin above the top line and reach it, the five outermost; none at
// the first line.
std::vector<StructureNode> stickyNodes(int64_t topLine, const TextBuffer& buffer, StructureProvider& structure);
// Their start lines, pinned over the text.
std::vector<StickyHeader> stickyHeaders(int64_t topLine, const TextBuffer& buffer, StructureProvider& structure);

// The document type outline mode is decided by, from the extension in any case; no file is plain text.
RibbonDocType docTypeForOutline(const std::optional<std::filesystem::path>& url);

// Outline mode is entered only for Markdown and plain text in the text lens; it can always be left.
bool outlineModeMayTurnOn(DocumentViewMode mode, bool hasDocument, RibbonDocType docType);

// Reverts the first change whose lines hold `line` to the saved bytes as one undo step "Revert
// Change". False when no change holds the line, the document cannot be edited, or the saved bytes
// cannot all be read.
bool revertChange(const PieceTableBuffer& buffer, EditController& controller, int64_t line);

}  // namespace WindowStructure

}  // namespace quarn
