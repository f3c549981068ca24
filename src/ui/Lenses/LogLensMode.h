#pragma once
// The log lens: a document's lines with log levels and timestamps coloured, a streaming filter and
// a follow mode. It shows a snapshot taken at activation; the same document activated again keeps
// its filter and follow mode, another starts without them.
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>

#include "ui/Lenses/LensMode.h"
#include "ui/Lenses/LogView.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quarn {

class LogLensMode final : public LensMode {
 public:
  LogLensMode();
  ~LogLensMode() override;
  LogLensMode(const LogLensMode&) = delete;
  LogLensMode& operator=(const LogLensMode&) = delete;

  QWidget* view() const override;
  std::vector<QWidget*> ribbonItems() const override;
  std::string displayName() const override { return "Log"; }
  std::string symbolName() const override { return "list.bullet.rectangle"; }

  bool supportsByteAddressing() const override { return true; }
  // A line or row becomes the top row; an offset, the row of its line. Always handled.
  bool goTo(const LensGoTo& target, PieceTableBuffer& buffer) override;
  // The first byte of the top row; the row holding a byte (or the next one a filter shows)
  // becomes the top row, once the rows reach it.
  std::optional<int64_t> readingOffset() const override;
  bool showReadingOffset(int64_t offset, PieceTableBuffer& buffer) override;
  // Until its index reaches the record read, the lens shows the picture of the lens it replaced.
  bool mayWaitForReadingOffset() const override { return true; }
  void showUntilPlaced(const QPixmap& picture) override;

  void activate(const LensContext& context) override;
  // The top visible row, counted from 1; none while the log waits for the row read.
  StatusReadout statusReadout() const override;
  void makeFirstResponder(QWidget* window) override;
  void contentDidChange(EditController* editController) override;
  bool isApplicable(const LensContext& context) const override;
  bool canRender(const LensContext& context) const override;
  std::optional<std::string> activeFilter() const override;
  void restoreFilter(const std::optional<std::string>& filter) override;

  LogView* logView() const { return logView_; }
  QCheckBox* followCheckbox() const { return followCheckbox_; }
  QLineEdit* filterField() const { return filterField_; }
  QPushButton* clearButton() const { return clearButton_; }
  const std::shared_ptr<PieceTableBuffer>& frozen() const { return frozen_; }
  // Turned on, the view shows its last row at once; the check box follows either way, and the
  // window hears of it (onFollowingChanged), however the user asked.
  void setFollowing(bool on);
  // Following was turned on or off by the user, from the check box, a command or a reload.
  std::function<void()> onFollowingChanged;

 private:
  // The view and the check box only: an activation's own state, which its lens switch shows.
  void applyFollowing(bool on);
  void setFilterText(const std::optional<std::string>& text);

  QPointer<LogView> logView_;
  QPointer<QCheckBox> followCheckbox_;
  QPointer<QLineEdit> filterField_;
  QPointer<QPushButton> clearButton_;
  std::weak_ptr<PieceTableBuffer> buffer_;
  std::shared_ptr<PieceTableBuffer> frozen_;
};

}  // namespace quarn
