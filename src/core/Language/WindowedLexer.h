#pragma once
// Highlighting without a syntax tree: a lexer that reads only a window of the document around the
// range being drawn, every time it is asked, and keeps nothing between calls. Drawing a screen of
// a multi-gigabyte file costs a few reads and one pass over some tens of kilobytes.
#include <memory>
#include <vector>

#include "Language/HighlightProvider.h"
#include "Language/HighlightSpan.h"
#include "Model/ByteRange.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

class WindowedLexer {
 public:
  virtual ~WindowedLexer() = default;
  // The spans of the tokens overlapping the range, in document order.
  virtual std::vector<HighlightSpan> spans(ByteRange in, DocumentByteReader& reader) const = 0;
};

// The provider over a windowed lexer. Each answer reads the document afresh, so edits need no
// handling and there is never anything to redraw on its own account.
class WindowedLexerHighlighter final : public HighlightProvider {
 public:
  WindowedLexerHighlighter(std::shared_ptr<DocumentByteReader> reader, std::shared_ptr<const WindowedLexer> lexer)
      : reader(std::move(reader)), lexer(std::move(lexer)) {}

  std::vector<HighlightSpan> spans(ByteRange in) override { return lexer->spans(in, *reader); }
  void didEdit(const BufferEdit&) override {}
  void reload() override {}

  const std::shared_ptr<DocumentByteReader> reader;
  const std::shared_ptr<const WindowedLexer> lexer;
};

}  // namespace quarn
