#include "Outline/OutlineModeStructureProvider.h"

#include <algorithm>

#include "Encoding/UTF8Decoding.h"
#include "Outline/OutlineModel.h"

namespace quarn {

namespace {

constexpr const char* kHeaderType = "header";

struct Indentation {
  bool blank = true;
  int64_t spaces = 0;
};

// Reads a line only as far as its first character that is not a space, as much of it as lineText
// would give.
Indentation indentation(const TextBuffer& buffer, const ByteRange& text) {
  const int64_t end = std::min(text.upper, text.lower + TextBuffer::kMaxLineTextBytes);
  Indentation result;
  int64_t piece = 64;
  for (int64_t at = text.lower; at < end;) {
    const Bytes bytes = buffer.bytes({at, std::min(end, at + piece)});
    if (bytes.empty()) break;
    for (uint8_t byte : bytes) {
      if (byte != ' ') {
        result.blank = false;
        return result;
      }
      ++result.spaces;
    }
    at += int64_t(bytes.size());
    piece = 4096;
  }
  return result;
}

Indentation indentation(const TextBuffer& buffer, int64_t line) {
  auto text = buffer.textByteRange(line);
  return text ? indentation(buffer, *text) : Indentation{};
}

}  // namespace

std::string OutlineModeStructureProvider::label(int64_t forLine, const TextBuffer& buffer) {
  const std::string empty = "(empty)";
  auto text = buffer.textByteRange(forLine);
  if (!text) return empty;
  const Indentation indent = indentation(buffer, *text);
  if (indent.blank) return empty;
  const int64_t start = text->lower + indent.spaces;
  // A few bytes more than a label holds, so a character cut by the read falls beyond the cut below.
  const int64_t end = std::min({text->upper, text->lower + TextBuffer::kMaxLineTextBytes, start + kMaxLabelBytes + 4});
  std::string label = decodeUTF8Replacing(buffer.bytes({start, end}));
  if (int64_t(label.size()) > kMaxLabelBytes) {
    size_t cut = size_t(kMaxLabelBytes);
    while (cut > 0 && (uint8_t(label[cut]) & 0xC0) == 0x80) --cut;
    label.resize(cut);
  }
  return label.empty() ? empty : label;
}

int64_t OutlineModeStructureProvider::scannedLines() const { return std::min(buffer->lineCount(), scanLineLimit); }

std::vector<OutlineModeStructureProvider::Header> OutlineModeStructureProvider::headers() const {
  std::vector<Header> found;
  const int64_t lines = scannedLines();
  for (int64_t line = 0; line < lines && int64_t(found.size()) < nodeBudget; ++line) {
    const Indentation indent = indentation(*buffer, line);
    if (indent.blank) continue;
    const OutlineModel::LineKind kind = OutlineModel::classify(indent.spaces, unit);
    if (kind.kind == OutlineModel::LineKind::Kind::header) found.push_back({line, kind.level, indent.spaces});
  }
  return found;
}

StructureNode OutlineModeStructureProvider::region(int64_t line, int64_t endLine) const {
  const int64_t lower = buffer->byteOffset(line);
  const int64_t upper = endLine + 1 < buffer->lineCount() ? buffer->byteOffset(endLine + 1) : buffer->byteCount();
  return {kHeaderType, {lower, std::max(lower, upper)}, line, endLine};
}

std::vector<StructureNode> OutlineModeStructureProvider::foldableRegions() {
  struct Opened {
    int64_t line;
    int64_t indent;
    int64_t end;
  };
  std::vector<Opened> opened;
  std::vector<size_t> open;
  int64_t lastNonBlank = -1;
  const int64_t lines = scannedLines();
  for (int64_t line = 0; line < lines; ++line) {
    const Indentation indent = indentation(*buffer, line);
    if (indent.blank) continue;
    while (!open.empty() && indent.spaces <= opened[open.back()].indent) {
      opened[open.back()].end = lastNonBlank;
      open.pop_back();
    }
    // Past the header budget lines still close the headers already open.
    if (int64_t(opened.size()) < nodeBudget &&
        OutlineModel::classify(indent.spaces, unit).kind == OutlineModel::LineKind::Kind::header) {
      opened.push_back({line, indent.spaces, line});
      open.push_back(opened.size() - 1);
    }
    lastNonBlank = line;
  }
  for (size_t index : open) opened[index].end = lastNonBlank;

  std::vector<StructureNode> regions;
  for (const Opened& header : opened) {
    if (header.end > header.line) regions.push_back(region(header.line, header.end));
  }
  return regions;
}

int64_t OutlineModeStructureProvider::lineOf(int64_t offset) const {
  if (auto* editable = dynamic_cast<const EditableTextBuffer*>(buffer.get())) return editable->position(offset).line;
  // The last line starting at or before the offset.
  int64_t low = 0;
  int64_t high = buffer->lineCount() - 1;
  int64_t found = 0;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    if (buffer->byteOffset(middle) <= offset) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

// One pass down to the line with a stack of open headers, instead of a scan from every header
// above it: the headers still open there are exactly those whose region reaches the line.
std::vector<OutlineModeStructureProvider::Header> OutlineModeStructureProvider::enclosingHeaders(int64_t line) const {
  const int64_t lines = scannedLines();
  if (line < 0 || line >= lines) return {};
  if (checkpoints_.empty() || checkpointStamp_ != buffer->contentStamp()) {
    checkpointStamp_ = buffer->contentStamp();
    checkpoints_.assign(1, Checkpoint{});
  }
  const size_t nearest = std::min(size_t(line / kCheckpointLines), checkpoints_.size() - 1);
  Checkpoint state = checkpoints_[nearest];
  std::vector<Header>& open = state.open;
  auto close = [&open](int64_t spaces) {
    while (!open.empty() && spaces <= open.back().indent) open.pop_back();
  };
  for (int64_t i = state.line; i <= line; ++i) {
    if (i % kCheckpointLines == 0 && size_t(i / kCheckpointLines) == checkpoints_.size())
      checkpoints_.push_back({i, state.found, open});
    ++enclosingLinesRead_;
    const Indentation indent = indentation(*buffer, i);
    if (indent.blank) continue;
    close(indent.spaces);
    if (state.found >= nodeBudget) continue;
    const OutlineModel::LineKind kind = OutlineModel::classify(indent.spaces, unit);
    if (kind.kind == OutlineModel::LineKind::Kind::header) {
      open.push_back({i, kind.level, indent.spaces});
      ++state.found;
    }
  }
  if (!indentation(*buffer, line).blank) return open;
  // A blank line belongs to the headers that the next non-blank line is still inside.
  for (int64_t i = line + 1; i < lines; ++i) {
    const Indentation indent = indentation(*buffer, i);
    if (indent.blank) continue;
    close(indent.spaces);
    return open;
  }
  return {};
}

std::vector<StructureNode> OutlineModeStructureProvider::ancestors(int64_t atByteOffset) {
  const int64_t line = lineOf(atByteOffset);
  const std::vector<Header> enclosing = enclosingHeaders(line);
  if (enclosing.empty()) return {};
  // Where each region ends: one pass on from the line until the outermost one closes.
  std::vector<int64_t> ends(enclosing.size(), line);
  size_t open = enclosing.size();
  int64_t lastNonBlank = line;
  const int64_t lines = scannedLines();
  for (int64_t i = line + 1; i < lines && open > 0; ++i) {
    const Indentation indent = indentation(*buffer, i);
    if (indent.blank) continue;
    while (open > 0 && indent.spaces <= enclosing[open - 1].indent) ends[--open] = lastNonBlank;
    lastNonBlank = i;
  }
  for (size_t k = 0; k < open; ++k) ends[k] = lastNonBlank;

  std::vector<StructureNode> nodes;
  nodes.reserve(enclosing.size());
  for (size_t k = 0; k < enclosing.size(); ++k) nodes.push_back(region(enclosing[k].line, ends[k]));
  return nodes;
}

std::vector<BreadcrumbSegment> OutlineModeStructureProvider::breadcrumb(int64_t atByteOffset) {
  const std::vector<Header> enclosing = enclosingHeaders(lineOf(atByteOffset));
  const size_t shown = std::min(enclosing.size(), size_t(kMaxBreadcrumbSegments));
  std::vector<BreadcrumbSegment> segments;
  for (auto header = enclosing.end() - ptrdiff_t(shown); header != enclosing.end(); ++header)
    segments.push_back({label(header->line, *buffer), buffer->byteOffset(header->line)});
  return segments;
}

int64_t OutlineModeStructureProvider::containerDepth(int64_t atByteOffset) {
  return int64_t(enclosingHeaders(lineOf(atByteOffset)).size());
}

OutlineForest OutlineModeStructureProvider::outline() {
  const std::vector<Header> all = headers();
  if (all.empty()) return {};
  int64_t top = all.front().level;
  for (const Header& header : all) top = std::min(top, header.level);

  // The recursive build written with a stack of its own, so deep outlines cannot exhaust the
  // thread's stack. A frame collects the entries of one level: a header's children, or the
  // entries of a deeper level spliced in where a header skips levels.
  struct Frame {
    int64_t minLevel;
    OutlineForest built;
    const Header* owner;  // the header whose children these are; none for a splice
  };
  std::vector<Frame> frames;
  frames.push_back({top, {}, nullptr});
  size_t next = 0;
  while (true) {
    Frame& frame = frames.back();
    if (next < all.size() && all[next].level >= frame.minLevel) {
      const Header& header = all[next];
      if (header.level > frame.minLevel && frame.built.empty()) {
        frames.push_back({header.level, {}, nullptr});
      } else {
        ++next;
        frames.push_back({header.level + 1, {}, &header});
      }
      continue;
    }
    Frame done = std::move(frames.back());
    frames.pop_back();
    if (frames.empty()) return std::move(done.built);
    OutlineForest& parent = frames.back().built;
    if (done.owner) {
      parent.push_back(std::make_shared<const OutlineNode>(label(done.owner->line, *buffer),
                                                           buffer->byteOffset(done.owner->line), done.owner->line,
                                                           std::move(done.built)));
    } else {
      parent.insert(parent.end(), std::make_move_iterator(done.built.begin()),
                    std::make_move_iterator(done.built.end()));
    }
  }
}

}  // namespace quarn
