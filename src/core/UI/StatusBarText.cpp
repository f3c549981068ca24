/*
 * Turns the status bar's state into text in two stages. The filter and offset parts are formatted
 * as they are set, while the line part, the waiting note and the joins are worked out at each
 * read. Setting a document clears the index and filter state of the one before, so the calls about
 * its index and filter must follow it.
 */
#include "UI/StatusBarText.h"

#include <charconv>
#include <initializer_list>

#include "UI/DisplayText.h"

namespace quarn {

namespace {

// A separator goes in only once something has been joined, so an empty part leaves no doubled or
// leading dash.
std::string joinNonEmpty(std::initializer_list<const std::string*> parts, const std::string& separator) {
  std::string joined;
  for (const std::string* part : parts) {
    if (part->empty()) continue;
    if (!joined.empty()) joined += separator;
    joined += *part;
  }
  return joined;
}

// std::to_chars writes lowercase digits without a prefix, so the letters are raised afterwards:
// 255 gives "ff", then "FF". Sixteen digits and a sign fit in the 24 characters, so the conversion
// can't run out of room.
std::string upperHex(int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  std::string text(digits, end);
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// The summary, the line-count switch and the position parts carry over; a caller that wants them
// changed sets them itself.
void StatusBarText::setDocument(std::string name, std::string sizeText) {
  fileName_ = std::move(name);
  fileSizeText_ = std::move(sizeText);
  lineCount_ = 0;
  isFullyIndexed_ = false;
  isIndexStopped_ = false;
  editingWaits_ = false;
  filterText_.clear();
}

void StatusBarText::setLineCount(int64_t lineCount, bool isFullyIndexed) {
  lineCount_ = lineCount;
  isFullyIndexed_ = isFullyIndexed;
}

void StatusBarText::setIndexStopped() { isIndexStopped_ = true; }

void StatusBarText::setEditingWaitsForIndex() { editingWaits_ = true; }

void StatusBarText::setFilterMatches(const std::optional<FilterReadout>& readout) {
  filterText_ = readout ? formatted(readout->matches) + " matching" + (readout->isComplete ? "" : "…") : "";
}

void StatusBarText::setByteOffset(std::optional<int64_t> offset) {
  offsetText_ = offset ? "0x" + upperHex(*offset) + " · " + formatted(*offset) : "";
}

std::optional<std::string> StatusBarText::documentLabel() const {
  if (!fileName_ || !fileSizeText_) return std::nullopt;
  if (summary_) return *summary_;
  // A finished index wins over a stop: with both flags set, the count shows without a prefix.
  const bool indexing = !isFullyIndexed_ && !isIndexStopped_;
  std::string lines;
  if (countsLines_) {
    lines = DisplayText::counted(formatted(lineCount_), lineCount_, "line", "lines");
    if (isIndexStopped_ && !isFullyIndexed_) {
      lines = "Indexing stopped at " + lines;
    } else if (indexing) {
      lines = "Indexing… " + lines;
    }
  }
  std::string waiting = editingWaits_ && indexing ? kEditingWaitsForIndex : "";
  return joinNonEmpty({&*fileName_, &*fileSizeText_, &lines, &waiting, &filterText_}, " — ");
}

std::string StatusBarText::positionLabel() const {
  if (goingToEnd_) return kGoingToEnd;
  if (goingToLine_) return "Going to line " + formatted(*goingToLine_ + 1) + "\u2026";
  return joinNonEmpty({&positionText_, &offsetText_}, "   ");
}

std::string StatusBarText::formatted(int64_t value) const { return DisplayText::grouped(value, locale_); }

}  // namespace quarn
