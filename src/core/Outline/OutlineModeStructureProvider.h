#pragma once
// Structure of plain text written as an outline by indentation alone: headers fold their subtree,
// enclose the lines below them in breadcrumbs and form the outline. Questions scan the buffer's
// current lines, at most the first 200,000 of them and their first 50,000 headers; the headers open
// at a line (breadcrumb, ancestors, depth) start from the nearest of the checkpoints that the scan
// leaves every 4,096 lines, kept until the content changes, so a caret move scans at most that far.
// Only the indentation of a line is read, not the whole line, except for the labels of headers
// shown. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Language/StructureProvider.h"
#include "Model/TextBuffer.h"

namespace quarn {

class OutlineModeStructureProvider final : public StructureProvider {
 public:
  static constexpr int64_t kNodeBudget = 50'000;
  static constexpr int64_t kScanLineLimit = 200'000;
  // Labels stay under 4,096 bytes, cut at a character boundary.
  static constexpr int64_t kMaxLabelBytes = 4'095;
  static constexpr int64_t kCheckpointLines = 4'096;

  OutlineModeStructureProvider(std::shared_ptr<TextBuffer> buffer, int64_t unit, int64_t nodeBudget = kNodeBudget,
                               int64_t scanLineLimit = kScanLineLimit)
      : buffer(std::move(buffer)), unit(unit), nodeBudget(nodeBudget), scanLineLimit(scanLineLimit) {}

  // The line without its indentation; "(empty)" when nothing else is on it.
  static std::string label(int64_t forLine, const TextBuffer& buffer);

  // A header's region runs through the last non-blank line before the next line indented no deeper
  // than it; trailing blank lines stay outside. Headers without deeper lines give none.
  std::vector<StructureNode> foldableRegions() override;
  // The headers whose region holds the offset's line, outermost first; a header line is among its
  // own ancestors.
  std::vector<StructureNode> ancestors(int64_t atByteOffset) override;
  std::vector<BreadcrumbSegment> breadcrumb(int64_t atByteOffset) override;
  // Rooted at the shallowest header level in the document, so no header is left out; a header
  // that skips levels is attached as if the missing levels were there.
  OutlineForest outline() override;
  int64_t containerDepth(int64_t atByteOffset) override;

  // Lines read so far to find the headers open at a line, so a test can bound a caret move's work.
  int64_t enclosingLinesRead() const { return enclosingLinesRead_; }

  const std::shared_ptr<TextBuffer> buffer;
  const int64_t unit;
  const int64_t nodeBudget;
  const int64_t scanLineLimit;

 private:
  struct Header {
    int64_t line = 0;
    int64_t level = 0;
    int64_t indent = 0;
  };

  // The scan's state before one line: the headers found so far and those still open.
  struct Checkpoint {
    int64_t line = 0;
    int64_t found = 0;
    std::vector<Header> open;
  };

  int64_t scannedLines() const;
  std::vector<Header> headers() const;
  // The headers whose region holds the line, outermost first.
  std::vector<Header> enclosingHeaders(int64_t line) const;
  int64_t lineOf(int64_t offset) const;
  StructureNode region(int64_t line, int64_t endLine) const;

  // Every kCheckpointLines lines of the content with this stamp, from line 0 on.
  mutable uint64_t checkpointStamp_ = 0;
  mutable std::vector<Checkpoint> checkpoints_;
  mutable int64_t enclosingLinesRead_ = 0;
};

}  // namespace quarn
