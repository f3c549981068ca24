/*
 * Chooses a document's highlighter and decorations, its pinned headers and its outline type, and
 * reverts a single change, through free functions that keep no state between calls. The
 * highlighter comes first: it goes into decorationProviders as an input, where its ability to
 * answer structure decides on bracket colours. stickyHeaders builds on stickyNodes, and the type
 * from docTypeForOutline is what outlineModeMayTurnOn judges. Answers hold for the moment of the
 * call, so they must be asked for again when the file, the rules or the text change.
 */
#include "App/WindowStructure.h"

#include <algorithm>
#include <cctype>

#include "Decorations/RainbowDecorationProvider.h"
#include "Decorations/RuleDecorationProvider.h"
#include "Decorations/RuleModel.h"
#include "Decorations/ValueRecognizer.h"
#include "Detection/BinaryDetector.h"
#include "Editing/EditController.h"
#include "Edits/PieceTableSelfDiff.h"
#include "Language/LanguageDetector.h"
#include "Language/LanguageService.h"
#include "Language/PlainHighlightProvider.h"
#include "Model/PieceTableBuffer.h"

namespace quarn::WindowStructure {

bool startLooksBinary(const PieceTableBuffer& buffer) {
  const int64_t count = std::min(buffer.byteCount(), kBinarySampleBytes);
  if (count < 1) return false;
  const Bytes sample = buffer.bytes({0, count});
  // A sample that comes back empty although the document has bytes counts as text, not as binary.
  return !sample.empty() && BinaryDetector::classify(sample);
}

std::shared_ptr<HighlightProvider> highlightProvider(const std::optional<std::filesystem::path>& url,
                                                     const std::shared_ptr<PieceTableBuffer>& buffer,
                                                     const TreeSitterHighlighter::Services& services,
                                                     GrammarPacks& packs) {
  // The null tests must stay in front, since the sample dereferences the buffer and the line below
  // dereferences the url.
  if (!url || !buffer || startLooksBinary(*buffer)) return std::make_shared<PlainHighlightProvider>();
  return LanguageService::makeProvider(*url, buffer, services, packs);
}

std::vector<std::shared_ptr<DecorationProvider>> decorationProviders(const std::shared_ptr<PieceTableBuffer>& buffer,
                                                                     const DecorationInputs& inputs) {
  std::vector<std::shared_ptr<DecorationProvider>> providers;
  if (!buffer) return providers;
  // A JSON file served by the windowed lexer answers no structure, so it gets no bracket colours.
  auto structure = std::dynamic_pointer_cast<StructureProvider>(inputs.highlighter);
  // The cast gives null both for a missing highlighter and for one without structure, so testing
  // it here covers both cases.
  if (inputs.fileURL && LanguageDetector::language(*inputs.fileURL) == DocumentLanguage::json &&
      inputs.rainbowEnabled && structure) {
    providers.push_back(std::make_shared<RainbowDecorationProvider>(buffer, structure));
  }
  if (inputs.valueDecorationsEnabled) {
    providers.push_back(std::make_shared<ValueRecognizer>(
        buffer, std::set<ValueRecognizer::Kind>(ValueRecognizer::kAllKinds.begin(), ValueRecognizer::kAllKinds.end())));
  }
  // Rules are counted now: a model that is empty at this call gets no provider, and rules added to
  // it later need a new list.
  if (inputs.rules && !inputs.rules->rules().empty()) {
    providers.push_back(std::make_shared<RuleDecorationProvider>(inputs.rules, buffer));
  }
  return providers;
}

std::vector<StructureNode> stickyNodes(int64_t topLine, const TextBuffer& buffer, StructureProvider& structure) {
  std::vector<StructureNode> nodes;
  // Lines count from 0, and the upper bound keeps byteOffset from being asked for a line past the
  // end.
  if (topLine < 1 || topLine >= buffer.lineCount()) return nodes;
  for (StructureNode& node : structure.ancestors(buffer.byteOffset(topLine))) {
    if (node.type != "object" && node.type != "array") continue;
    if (!(node.startLine < topLine && topLine <= node.endLine)) continue;
    nodes.push_back(std::move(node));
    // Stopping here keeps the outermost containers because the ancestors are taken in the order
    // given, outermost first; deeper ones are dropped.
    if (nodes.size() == kMaxStickyHeaders) break;
  }
  return nodes;
}

std::vector<StickyHeader> stickyHeaders(int64_t topLine, const TextBuffer& buffer, StructureProvider& structure) {
  std::vector<StickyHeader> headers;
  for (const StructureNode& node : stickyNodes(topLine, buffer, structure))
    headers.push_back({buffer.lineText(node.startLine), node.byteRange.lower});
  return headers;
}

RibbonDocType docTypeForOutline(const std::optional<std::filesystem::path>& url) {
  std::string extension = url ? url->extension().string() : std::string();
  // Drops the leading dot, so "A.JSON" goes from ".JSON" to "JSON" and then "json". A name such as
  // ".json" has no extension for std::filesystem and ends as plain text.
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (extension == "json") return RibbonDocType::json;
  if (extension == "xml" || extension == "xsd" || extension == "xsl" || extension == "svg" || extension == "plist")
    return RibbonDocType::xml;
  if (extension == "toml") return RibbonDocType::toml;
  if (extension == "csv" || extension == "tsv") return RibbonDocType::csv;
  if (extension == "ndjson" || extension == "jsonl") return RibbonDocType::ndjson;
  if (extension == "md" || extension == "markdown" || extension == "mdown" || extension == "mkd")
    return RibbonDocType::markdown;
  return RibbonDocType::plainText;
}

bool outlineModeMayTurnOn(DocumentViewMode mode, bool hasDocument, RibbonDocType docType) {
  return mode == DocumentViewMode::text && hasDocument &&
         (docType == RibbonDocType::markdown || docType == RibbonDocType::plainText);
}

bool revertChange(const PieceTableBuffer& buffer, EditController& controller, int64_t line) {
  const PieceTableSelfDiff diff(buffer);
  const std::vector<SelfDiff::Hunk> hunks = diff.hunks();
  auto hunk = std::find_if(hunks.begin(), hunks.end(), [line](const SelfDiff::Hunk& candidate) {
    return candidate.startLine <= line && line <= std::max(candidate.startLine, candidate.endLine);
  });
  if (hunk == hunks.end() || !buffer.isEditable()) return false;
  // A revert never puts back part of what was replaced.
  std::optional<Bytes> saved = diff.savedBytes(*hunk);
  if (!saved) return false;
  return controller.applyBatch({EditPair{hunk->currentRange, ByteContent(std::move(*saved))}},
                               kRevertChangeActionName) > 0;
}

}  // namespace quarn::WindowStructure
