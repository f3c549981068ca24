#pragma once
// The document side of one print job: which lines it prints, resolved again from the job's
// settings before it paginates, whether the user lets a long job go on, and what each page holds.
// The document is held weakly, so a job never keeps a closed window's document alive: its pages
// then keep their header and footer and lose their lines. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/ByteRange.h"
#include "Print/PrintPaginator.h"
#include "Print/PrintSettings.h"

namespace quarn {

class TextBuffer;

class DocumentPrintContent {
 public:
  using LineRange = HalfOpenRange<int64_t>;
  using ScopeResolver = std::function<LineRange(PrintScope)>;
  using ProceedQuestion = std::function<bool(PrintScope, int64_t pages)>;

  // Longer lines print their first characters only, on one row that ends at the page's edge.
  static constexpr size_t kMaxPrintedCharacters = 2000;
  // The gutter is this much wider than its digits; numbers end this far before its edge.
  static constexpr double kGutterPadding = 12;
  static constexpr double kNumberGap = 6;

  struct Row {
    // Empty without line numbers.
    std::string number;
    std::string text;
    friend bool operator==(const Row&, const Row&) = default;
  };
  struct Page {
    // "Page X of Y".
    std::string footer;
    std::vector<Row> rows;
  };

  // The range is clamped to the document's lines.
  DocumentPrintContent(std::weak_ptr<const TextBuffer> buffer, LineRange lineRange, bool showLineNumbers,
                       std::string documentName);

  // Turns a scope into document lines; given by the window.
  ScopeResolver scopeResolver;
  // Asked with the scope and the page count whether the job may go on.
  ProceedQuestion shouldProceed;

  LineRange lineRange() const { return lineRange_; }
  bool showLineNumbers() const { return showLineNumbers_; }
  PrintScope currentScope() const { return currentScope_; }
  const std::string& documentName() const { return documentName_; }

  // The job's settings decide the scope and the line numbers, and the scope's lines are resolved
  // again and clamped to the document as it is now. Nothing changes without a resolver or once
  // the document is gone.
  void syncFromPrintSettings(const PrintSettings& settings);
  PrintPaginator paginator(double pageHeight, double lineHeight) const;
  // The pages of the lines, or nothing when shouldProceed refused them: the job then ends
  // before anything is printed.
  std::optional<int64_t> pagesToPrint(double pageHeight, double lineHeight) const;
  // The width of the line-number gutter: 0 without line numbers, else room for the digits of the
  // largest number printed (the range's upper bound) plus the padding.
  double gutterWidth(double charWidth) const;
  // A page of the paginator's, nothing outside its pages. Its rows stop at the first line the
  // document no longer has; a document that is gone gives none.
  std::optional<Page> page(int64_t index, const PrintPaginator& paginator) const;

  // The line as printed: its first kMaxPrintedCharacters characters (grapheme clusters).
  static std::string printedText(std::string line);

 private:
  std::weak_ptr<const TextBuffer> buffer_;
  LineRange lineRange_;
  bool showLineNumbers_;
  std::string documentName_;
  PrintScope currentScope_ = PrintScope::currentPage;
};

// A range of lines cut to a document of `lineCount` lines: never below 0, never past the end,
// never reversed.
HalfOpenRange<int64_t> clampedPrintRange(HalfOpenRange<int64_t> range, int64_t lineCount);

}  // namespace quarn
