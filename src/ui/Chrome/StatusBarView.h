#pragma once
// The strip at the bottom of a document window: on the left the document's name, size, line
// count or indexing progress and a running filter's matches; on the right the caret position and
// its byte offset. The texts are built by StatusBarText; each setter shows its change at once.
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "UI/DisplayText.h"
#include "UI/StatusBarText.h"
#include "platform/NotificationCenter.h"

namespace quarn {

class ChromeLabel;

class StatusBarView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 24;

  // Numbers are grouped for the locale, by default the user's.
  explicit StatusBarView(QWidget* parent = nullptr, std::string locale = DisplayText::numberLocale());
  ~StatusBarView() override;

  // Starts the line count from 0 as still indexing and drops the filter part.
  void setDocument(const std::string& name, const std::string& sizeText);
  void setFileSizeText(const std::string& sizeText);
  void setLineCount(int64_t lineCount, bool isFullyIndexed);
  // "Indexing stopped at N lines" in place of the indexing progress, until the next document.
  void setIndexStopped();
  // Keys meant as edits wait for the index: the label says so until the index ends.
  void setEditingWaitsForIndex();
  // In place of the document's name, size and lines (a terminal's "Terminal"); nothing: them again.
  void setSummary(std::optional<std::string> summary);
  // Off: the document's line count is not shown (a binary file's "lines" mean nothing).
  void setCountsLines(bool counts);
  void setFilterMatches(const std::optional<FilterReadout>& readout);
  void setPositionText(const std::string& text);
  // "Going to the end…" in place of the position while the view waits for the last line.
  void setGoingToEnd(bool going);
  // "Going to line N…" in place of the position while the view waits for that 0-based line.
  void setGoingToLine(std::optional<int64_t> line);
  void setByteOffset(std::optional<int64_t> offset);

  int64_t lineCount() const { return text_.lineCount(); }
  bool isFullyIndexed() const { return text_.isFullyIndexed(); }
  std::string formatted(int64_t value) const { return text_.formatted(value); }

  const ChromeLabel* documentLabel() const { return documentLabel_; }
  const ChromeLabel* positionLabel() const { return positionLabel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void renderDocumentLabel();
  void renderPosition();

  StatusBarText text_;
  ChromeLabel* documentLabel_ = nullptr;
  ChromeLabel* positionLabel_ = nullptr;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
