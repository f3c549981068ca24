#pragma once
// The descriptors of the navigator, inspector, performance, SQL and shell panels: each owns its
// panel's content (made on first need), fixes its sizes and refresh policy, and says what the
// content does when the dock shows, hides or refreshes it. They read the active window only
// through the closures they are given, which hold their owner weakly and answer nothing without
// a window, so a panel never keeps a closed document alive. Main thread.
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/KeyValueSections.h"
#include "Language/StructureProvider.h"
#include "ui/Dock/DockPanelDescriptor.h"
#include "ui/Dock/Panels/InspectorContentViewController.h"
#include "ui/Dock/Panels/NavigatorContentViewController.h"
#include "ui/Dock/Panels/PerfDashboardContentViewController.h"
#include "ui/Dock/Panels/ShellRunContentViewController.h"
#include "ui/Query/QueryContentViewController.h"

namespace quarn {

class DefaultsStore;
class TabularSource;

// The sizes and policy every descriptor answers from its fields.
template <class Content>
class FixedPanelDescriptor : public LazyContentDockPanelDescriptor<Content> {
 public:
  FixedPanelDescriptor(DockPanel panel, QSize floatingSize, DockPanelRefreshPolicy policy, int minimumDockedHeight,
                       std::function<std::unique_ptr<Content>()> make)
      : panel_(panel),
        floatingSize_(floatingSize),
        policy_(policy),
        minimumDockedHeight_(minimumDockedHeight),
        content_(std::move(make)) {}

  DockPanel panel() const override { return panel_; }
  QSize floatingSize() const override { return floatingSize_; }
  int minimumDockedHeight() const override { return minimumDockedHeight_; }
  DockPanelRefreshPolicy refreshPolicy() const override { return policy_; }
  LazyPanelContent<Content>& lazyContent() override { return content_; }
  void willShow() override {}
  void didHide() override {}
  void didBecomeKey() override {}
  void refresh() override {}

 private:
  DockPanel panel_;
  QSize floatingSize_;
  DockPanelRefreshPolicy policy_;
  int minimumDockedHeight_;
  LazyPanelContent<Content> content_;
};

class NavigatorPanelDescriptor final : public FixedPanelDescriptor<NavigatorContentViewController> {
 public:
  // `outline`: the active document's outline in the text lens, else none. `onJump`: moves the
  // active window to a byte offset. `onOpenFile`: opens a file of the folder tree.
  NavigatorPanelDescriptor(std::function<OutlineForest()> outline, std::function<void(int64_t)> onJump,
                           std::function<void(const std::filesystem::path&)> onOpenFile,
                           std::shared_ptr<DefaultsStore> defaults = nullptr);

  void refresh() override;
  // Makes the content if needed, expands its Folder section and, once a folder is shown, reveals
  // the file in its tree.
  void revealFolder(const std::filesystem::path& url);

  std::function<OutlineForest()> outline;
};

class InspectorPanelDescriptor final : public FixedPanelDescriptor<InspectorContentViewController> {
 public:
  using State = std::function<std::optional<KeyValueSections>()>;
  // `state`: the active window's sections; none without a window.
  explicit InspectorPanelDescriptor(State state, std::shared_ptr<DefaultsStore> defaults = nullptr);

  void willShow() override;
  void refresh() override;

  State state;

 private:
  void fill(InspectorContentViewController& content);
};

class PerfPanelDescriptor final : public FixedPanelDescriptor<PerfDashboardContentViewController> {
 public:
  using Stats = std::function<std::optional<KeyValueSections>()>;
  explicit PerfPanelDescriptor(Stats stats, std::shared_ptr<DefaultsStore> defaults = nullptr);

  void willShow() override;
  void didHide() override;
  void refresh() override;
};

class SQLPanelDescriptor final : public FixedPanelDescriptor<QueryContentViewController> {
 public:
  using Source = std::function<std::shared_ptr<TabularSource>()>;
  static constexpr int kMinimumDockedHeight = 280;

  // `source`: the active window's table while it shows the table lens, else none.
  explicit SQLPanelDescriptor(Source source);

  void willShow() override;
  void didHide() override;
  void refresh() override;

  Source source;

 private:
  void attach(QueryContentViewController& content);
};

class ShellPanelDescriptor final : public FixedPanelDescriptor<ShellRunContentViewController> {
 public:
  using InsertOutput = ShellRunContentViewController::InsertOutput;
  using CommandOwner = std::shared_ptr<ShellRunner::OwnedRuns>;
  // `workingDirectory`: the active document's folder, none without a window. `insertOutput`:
  // inserts at the active window's caret. `captureOutputDestination`: an insertion bound to the
  // window active at that moment, none without one; `captureCommandOwner` the same for the owner
  // of the command, which ends it when that window goes.
  ShellPanelDescriptor(std::function<std::optional<std::filesystem::path>()> workingDirectory,
                       InsertOutput insertOutput, std::function<InsertOutput()> captureOutputDestination,
                       std::function<CommandOwner()> captureCommandOwner = {});
};

}  // namespace quarn
