#pragma once
// The navigator panel's content: two stacked sections, Folder (the workspace tree) and Outline (the
// current document's symbols), each collapsible to its header. Both expanded share the height; a
// collapsed one is its 22-high header and the other takes the rest. Whether each is collapsed is
// kept in the defaults ("navigator.folder.collapsed", "navigator.outline.collapsed"). The folder
// tree is made on the first folder and re-rooted for later ones. Main thread only.
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "Language/StructureProvider.h"
#include "ui/Toolkit/ThemedLayerBackground.h"

class QVBoxLayout;

namespace quarn {

class DefaultsStore;
class DirectoryLister;
class OutlineContentViewController;
class PanelLabel;
class SectionHeader;
class WorkspaceContentViewController;

// One collapsible section: its header, and below it either its body or a message in its place.
class NavigatorSection final : public ThemedLayerBackgroundView {
  Q_OBJECT

 public:
  NavigatorSection(const QString& title, const QString& emptyMessage, bool collapsed, QWidget* parent = nullptr);

  // Called with the new state after a click on the header.
  std::function<void(bool collapsed)> onToggleCollapsed;

  void setBody(QWidget* body);
  QWidget* bodyView() const { return bodyView_; }
  // The message instead of the body, or the body.
  void setShowingEmpty(bool showingEmpty);
  bool isShowingEmpty() const { return showingEmpty_; }
  void toggle();
  void setCollapsed(bool collapsed);
  bool isCollapsed() const { return collapsed_; }
  SectionHeader* header() const { return header_; }
  PanelLabel* emptyLabel() const { return emptyLabel_; }
  void applyTheme();

 private:
  void applyCollapseState();
  void applyBodyVisibility();

  SectionHeader* header_ = nullptr;
  QWidget* bodyContainer_ = nullptr;
  PanelLabel* emptyLabel_ = nullptr;
  QWidget* bodyView_ = nullptr;
  bool collapsed_ = false;
  bool showingEmpty_ = true;
  NotificationCenter::Token themeChanged_;
};

class NavigatorContentViewController final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kFolderCollapsedKey = "navigator.folder.collapsed";
  static constexpr const char* kOutlineCollapsedKey = "navigator.outline.collapsed";

  // Without a store, the application's defaults.
  explicit NavigatorContentViewController(std::shared_ptr<DefaultsStore> defaults = nullptr, QWidget* parent = nullptr);

  // A file double-clicked in the folder tree.
  std::function<void(const std::filesystem::path&)> onOpenFile;
  // A symbol clicked in the outline, with its byte offset.
  std::function<void(int64_t)> onJump;

  // The outline's roots; none shows "No outline".
  void setOutline(OutlineForest roots);
  // Shows the folder (a lister for a folder on a host, none for a local one) and expands the
  // Folder section.
  void setFolderRoot(const std::filesystem::path& url, std::shared_ptr<const DirectoryLister> lister);
  // Expands the Folder section if collapsed, and stores it expanded.
  void expandFolderSection();

  // None until the first folder.
  WorkspaceContentViewController* folderVC() const { return folderVC_; }
  OutlineContentViewController* outlineVC() const { return outlineVC_; }
  NavigatorSection* folderSection() const { return folderSection_; }
  NavigatorSection* outlineSection() const { return outlineSection_; }

 private:
  void updateSectionDistribution();

  std::shared_ptr<DefaultsStore> defaults_;
  WorkspaceContentViewController* folderVC_ = nullptr;
  OutlineContentViewController* outlineVC_ = nullptr;
  QVBoxLayout* sectionsStack_ = nullptr;
  NavigatorSection* folderSection_ = nullptr;
  NavigatorSection* outlineSection_ = nullptr;
};

}  // namespace quarn
