#pragma once
// The two texts of a document window's status bar, built from their pieces: on the left the
// document's name, size, line count (or indexing progress) and a running filter's matches; on the
// right the caret position and its byte offset. Numbers are grouped for the locale given.
#include <cstdint>
#include <optional>
#include <string>

#include "Lenses/FilterReadout.h"

namespace quarn {

class StatusBarText {
 public:
  // Shown on the left until a document is set.
  static constexpr const char* kStartHint = "Open a file with Ctrl+O, or drop one here";
  static constexpr const char* kGoingToEnd = "Going to the end\u2026";
  // After the line count while keys meant as edits wait for the index.
  static constexpr const char* kEditingWaitsForIndex = "Editing starts when indexing finishes";

  explicit StatusBarText(std::string locale) : locale_(std::move(locale)) {}

  // Starts the line count again from 0 as still indexing and drops the filter part.
  void setDocument(std::string name, std::string sizeText);
  void setFileSizeText(std::string sizeText) { fileSizeText_ = std::move(sizeText); }
  void setLineCount(int64_t lineCount, bool isFullyIndexed);
  // The index stopped short (the banner says why): the line part reads "Indexing stopped at N
  // lines" instead of indexing on, until the next document.
  void setIndexStopped();
  // Keys meant as edits arrived before the index finished, when the document takes none: the
  // label says why until the index has finished or stopped.
  void setEditingWaitsForIndex();
  // In place of the name, size and lines while the lens shown is no view of the document's bytes
  // (a terminal); nothing brings them back.
  void setSummary(std::optional<std::string> summary) { summary_ = std::move(summary); }
  // Off for a document whose line feeds are bytes like any other (a binary file): the label names
  // no lines. On until told otherwise.
  void setCountsLines(bool counts) { countsLines_ = counts; }
  void setFilterMatches(const std::optional<FilterReadout>& readout);
  void setPositionText(std::string text) { positionText_ = std::move(text); }
  // While set, the position reads kGoingToEnd: the view waits for the last line to go there.
  void setGoingToEnd(bool going) { goingToEnd_ = going; }
  // While set, the position reads "Going to line N…" (N 1-based): the view waits for the
  // 0-based line to go there. Going to the end wins over it.
  void setGoingToLine(std::optional<int64_t> line) { goingToLine_ = line; }
  void setByteOffset(std::optional<int64_t> offset);

  int64_t lineCount() const { return lineCount_; }
  bool isFullyIndexed() const { return isFullyIndexed_; }
  const std::string& positionText() const { return positionText_; }

  // Nothing until a document is set: the label keeps what it shows.
  std::optional<std::string> documentLabel() const;
  std::string positionLabel() const;

  std::string formatted(int64_t value) const;

 private:
  std::string locale_;
  std::optional<std::string> fileName_;
  std::optional<std::string> fileSizeText_;
  std::optional<std::string> summary_;
  int64_t lineCount_ = 0;
  bool isFullyIndexed_ = false;
  bool isIndexStopped_ = false;
  bool editingWaits_ = false;
  bool countsLines_ = true;
  std::string filterText_;
  std::string positionText_;
  bool goingToEnd_ = false;
  std::optional<int64_t> goingToLine_;
  std::string offsetText_;
};

}  // namespace quarn
