/*
 * Turns a range of document lines into pages of printable rows. syncFromPrintSettings() may change
 * lineRange_, and paginator() copies its length, so a paginator must be made after the sync and
 * passed to page() while the range is unchanged. Rows count from the start of the range, and
 * page() adds the range's lower bound to find the document line. Methods that read the document
 * lock the weak buffer afresh, so it may be gone between calls.
 */
#include "Print/DocumentPrintContent.h"

#include <algorithm>
#include <string>

#include "Encoding/UnicodeCharacters.h"
#include "Model/TextBuffer.h"

namespace quarn {

HalfOpenRange<int64_t> clampedPrintRange(HalfOpenRange<int64_t> range, int64_t lineCount) {
  // With 10 lines, 8..20 becomes 8..10, 12..20 becomes the empty 10..10 and the reversed 7..3
  // becomes 3..3.
  const int64_t upper = std::min(std::max<int64_t>(lineCount, 0), range.upper);
  const int64_t lower = std::min(upper, std::max<int64_t>(0, range.lower));
  return {lower, upper};
}

DocumentPrintContent::DocumentPrintContent(std::weak_ptr<const TextBuffer> buffer, LineRange lineRange,
                                           bool showLineNumbers, std::string documentName)
    : buffer_(std::move(buffer)), showLineNumbers_(showLineNumbers), documentName_(std::move(documentName)) {
  std::shared_ptr<const TextBuffer> document = buffer_.lock();
  lineRange_ = clampedPrintRange(lineRange, document ? document->lineCount() : 0);
}

void DocumentPrintContent::syncFromPrintSettings(const PrintSettings& settings) {
  std::shared_ptr<const TextBuffer> document = buffer_.lock();
  if (!scopeResolver || !document) return;
  currentScope_ = settings.scope;
  showLineNumbers_ = settings.showLineNumbers;
  lineRange_ = clampedPrintRange(scopeResolver(currentScope_), document->lineCount());
}

PrintPaginator DocumentPrintContent::paginator(double pageHeight, double lineHeight) const {
  PrintPaginator paginator;
  paginator.pageHeight = pageHeight > 0 ? pageHeight : PrintPaginator::kLetterHeight;
  paginator.lineHeight = lineHeight;
  paginator.lineCount = lineRange_.count();
  return paginator;
}

std::optional<int64_t> DocumentPrintContent::pagesToPrint(double pageHeight, double lineHeight) const {
  const int64_t pages = paginator(pageHeight, lineHeight).totalPages();
  // Without a question set, the job goes on.
  if (shouldProceed && !shouldProceed(currentScope_, pages)) return std::nullopt;
  return pages;
}

double DocumentPrintContent::gutterWidth(double charWidth) const {
  if (!showLineNumbers_) return 0;
  // The upper bound is exclusive and counts from 0, which makes it the largest printed number:
  // 95..100 prints 96 to 100 and needs three digits.
  const int digits = int(std::to_string(std::max<int64_t>(lineRange_.upper, 1)).size());
  return charWidth * digits + kGutterPadding;
}

std::optional<DocumentPrintContent::Page> DocumentPrintContent::page(int64_t index,
                                                                     const PrintPaginator& paginator) const {
  const int64_t pages = paginator.totalPages();
  if (index < 0 || index >= pages) return std::nullopt;
  Page page;
  page.footer = "Page " + std::to_string(index + 1) + " of " + std::to_string(pages);
  std::shared_ptr<const TextBuffer> document = buffer_.lock();
  // The footer is already set, so a page without its document still shows its number.
  if (!document) return page;
  const HalfOpenRange<int64_t> rows = paginator.lineRange(index);
  const int64_t lineCount = document->lineCount();
  for (int64_t row = rows.lower; row < rows.upper; ++row) {
    const int64_t line = lineRange_.lower + row;
    if (line >= lineCount) break;
    page.rows.push_back(
        {showLineNumbers_ ? std::to_string(line + 1) : std::string(), printedText(document->lineText(line))});
  }
  return page;
}

std::string DocumentPrintContent::printedText(std::string line) {
  line.resize(UnicodeCharacters::prefixLength(line, kMaxPrintedCharacters));
  return line;
}

}  // namespace quarn
