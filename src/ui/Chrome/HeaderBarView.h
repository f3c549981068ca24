#pragma once
// The strip at the top of a document window: the document icon, its name, a dot while it has
// unsaved changes and its folder on the left; the caret's structure breadcrumb and up to four tag
// pills (remote connection, file on disk, type and encoding, save state) on the right. It shows
// only what it is told; the window decides what that is and sets the pills' handlers.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Language/StructureProvider.h"
#include "Model/DiskChangeStatus.h"
#include "UI/HeaderPills.h"
#include "platform/NotificationCenter.h"

class QHBoxLayout;
class QLabel;

namespace quarn {

class ChromeLabel;
class SymbolView;
class TagPillButton;

class HeaderBarView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 32;
  enum class ConnectionStatus { connected, lost };

  explicit HeaderBarView(QWidget* parent = nullptr);
  ~HeaderBarView() override;

  // "No document": no dot, no folder, no pills, no breadcrumb.
  void showPlaceholder();
  // Replaces the placeholder; the folder is shown with "~" for the home folder.
  void setDocument(const std::string& name, const std::string& directory, const std::string& language);
  // Nothing for UTF-8.
  void setEncodingSuffix(std::optional<std::string> suffix);
  // Hidden without a host.
  void setConnection(const std::optional<std::string>& host, ConnectionStatus status);
  void setState(SaveState state, bool actionable);
  // Off while the window shows no view of the document's bytes (a terminal): the type and state
  // pills and the dot of unsaved changes stay hidden, whatever they are set to meanwhile.
  void setDocumentPillsShown(bool shown);
  void setDiskChange(const DiskChangeStatus& status, bool actionable);
  void setDiskChange(const DiskChangeStatus& status, bool actionable, DiskChangeStatus::Date now,
                     const DisplayCalendar& calendar);
  // Rebuilds the breadcrumb: a button per segment, "›" between them; a click jumps to the segment.
  void setBreadcrumb(const std::vector<BreadcrumbSegment>& segments, std::function<void(int64_t)> onJump);

  // Run when the pill is pressed; each pill runs the handler set at the time of the press.
  std::function<void()> onConnectionClick;
  std::function<void()> onTypeClick;
  std::function<void()> onStateClick;
  std::function<void()> onDiskChangeClick;

  TagPillButton* connectionPill() const { return connectionPill_; }
  TagPillButton* diskPill() const { return diskPill_; }
  TagPillButton* typePill() const { return typePill_; }
  TagPillButton* statePill() const { return statePill_; }
  const SymbolView* iconView() const { return iconView_; }
  const ChromeLabel* nameLabel() const { return nameLabel_; }
  const QLabel* dirtyDot() const { return dirtyDot_; }
  const ChromeLabel* pathLabel() const { return pathLabel_; }
  // Holds the breadcrumb.
  QWidget* accessoryStack() const { return accessoryStack_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void build();
  void applyColors();
  void refreshTypePill();
  static void show(TagPillButton* pill, const PillAppearance& appearance);

  SymbolView* iconView_ = nullptr;
  ChromeLabel* nameLabel_ = nullptr;
  QLabel* dirtyDot_ = nullptr;
  ChromeLabel* pathLabel_ = nullptr;
  TagPillButton* connectionPill_ = nullptr;
  TagPillButton* diskPill_ = nullptr;
  TagPillButton* typePill_ = nullptr;
  TagPillButton* statePill_ = nullptr;
  QWidget* accessoryStack_ = nullptr;
  QHBoxLayout* accessoryLayout_ = nullptr;
  std::string documentLanguage_ = "Plain Text";
  std::optional<std::string> encodingSuffix_;
  bool documentPillsShown_ = true;
  // The state last set, shown again with the pills.
  std::optional<std::pair<SaveState, bool>> state_;
  std::function<void(int64_t)> breadcrumbJump_;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
