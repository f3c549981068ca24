/*
 * Connects the panels' contents to the dock's show, hide and refresh events. Where showing a panel
 * needs its content, obtain() supplies it, while refreshing and hiding use existing() and do
 * nothing if there is no content yet. The navigator, inspector and SQL contents are filled from
 * closures asked again at each fill, so they follow whichever window is active then. An unset data
 * closure is treated like one that answers nothing.
 */
#include "ui/Dock/Descriptors/PanelDescriptors.h"

#include "ui/Dock/Panels/KeyValuePanelView.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"
#include "ui/Query/QueryContentViewController.h"

namespace quarn {

// MARK: Navigator

NavigatorPanelDescriptor::NavigatorPanelDescriptor(std::function<OutlineForest()> outlineOf,
                                                   std::function<void(int64_t)> onJump,
                                                   std::function<void(const std::filesystem::path&)> onOpenFile,
                                                   std::shared_ptr<DefaultsStore> defaults)
    : FixedPanelDescriptor(DockPanel::navigator, {300, 620}, DockPanelRefreshPolicy::always, 0,
                           [this, onJump = std::move(onJump), onOpenFile = std::move(onOpenFile), defaults] {
                             // The closure only stores `this`, because the base is built before
                             // the `outline` member. It reads `outline` when the content is made,
                             // so it must not run before the constructor has finished, and the
                             // descriptor must stay at the same address.
                             auto content = std::make_unique<NavigatorContentViewController>(defaults);
                             content->onJump = onJump;
                             content->onOpenFile = onOpenFile;
                             content->setOutline(outline ? outline() : OutlineForest{});
                             return content;
                           }),
      outline(std::move(outlineOf)) {}

void NavigatorPanelDescriptor::refresh() {
  if (NavigatorContentViewController* content = lazyContent().existing())
    content->setOutline(outline ? outline() : OutlineForest{});
}

void NavigatorPanelDescriptor::revealFolder(const std::filesystem::path& url) {
  // A reveal may be asked for before the panel was ever shown, so this obtains the content instead
  // of looking for an existing one. Without a folder view the section is still expanded, but no
  // file is revealed.
  NavigatorContentViewController* content = lazyContent().obtain();
  content->expandFolderSection();
  if (WorkspaceContentViewController* folder = content->folderVC()) folder->reveal(url);
}

// MARK: Inspector

InspectorPanelDescriptor::InspectorPanelDescriptor(State stateOf, std::shared_ptr<DefaultsStore> defaults)
    : FixedPanelDescriptor(DockPanel::inspector, {300, 520}, DockPanelRefreshPolicy::whenVisible, 0,
                           [defaults] { return std::make_unique<InspectorContentViewController>(defaults); }),
      state(std::move(stateOf)) {}

// Shared by showing and refreshing. With no sections the panel is still updated, so it does not go
// on showing those of an earlier window.
void InspectorPanelDescriptor::fill(InspectorContentViewController& content) {
  content.panel()->update(state ? state() : std::nullopt);
}

void InspectorPanelDescriptor::willShow() { fill(*lazyContent().obtain()); }

void InspectorPanelDescriptor::refresh() {
  if (InspectorContentViewController* content = lazyContent().existing()) fill(*content);
}

// MARK: Performance

PerfPanelDescriptor::PerfPanelDescriptor(Stats stats, std::shared_ptr<DefaultsStore> defaults)
    : FixedPanelDescriptor(DockPanel::perf, {300, 460}, DockPanelRefreshPolicy::whenVisible, 0,
                           [stats = std::move(stats), defaults] {
                             auto content = std::make_unique<PerfDashboardContentViewController>(defaults);
                             // Copied, since the captured `stats` is const inside this closure and
                             // stays there.
                             content->provider = stats;
                             return content;
                           }) {}

// Sampling started here runs until didHide stops it, so the two calls belong together.
void PerfPanelDescriptor::willShow() { lazyContent().obtain()->startSampling(); }

void PerfPanelDescriptor::didHide() {
  if (PerfDashboardContentViewController* content = lazyContent().existing()) content->stopSampling();
}

// Asks the provider directly and updates the panel at once, without starting or stopping the
// sampling.
void PerfPanelDescriptor::refresh() {
  if (PerfDashboardContentViewController* content = lazyContent().existing())
    content->panel()->update(content->provider ? content->provider() : std::nullopt);
}

// MARK: SQL

SQLPanelDescriptor::SQLPanelDescriptor(Source sourceOf)
    : FixedPanelDescriptor(DockPanel::sql, {640, 420}, DockPanelRefreshPolicy::whenVisible, kMinimumDockedHeight,
                           [] { return std::make_unique<QueryContentViewController>(); }),
      source(std::move(sourceOf)) {}

// Runs on every show and on a refresh with existing content, so the source is asked again each
// time. The table's shared pointer is moved on to the content; without a table the content goes to
// its empty state.
void SQLPanelDescriptor::attach(QueryContentViewController& content) {
  if (std::shared_ptr<TabularSource> table = source ? source() : nullptr)
    content.prepareSource(std::move(table));
  else
    content.showEmptyState();
}

void SQLPanelDescriptor::willShow() { attach(*lazyContent().obtain()); }

void SQLPanelDescriptor::didHide() {
  // A query left running behind a hidden panel would only burn time: it is cancelled as by Cancel.
  if (QueryContentViewController* content = lazyContent().existing()) content->panelWillHide();
}

void SQLPanelDescriptor::refresh() {
  if (QueryContentViewController* content = lazyContent().existing()) attach(*content);
}

// MARK: Shell

ShellPanelDescriptor::ShellPanelDescriptor(std::function<std::optional<std::filesystem::path>()> workingDirectory,
                                           InsertOutput insertOutput,
                                           std::function<InsertOutput()> captureOutputDestination,
                                           std::function<CommandOwner()> captureCommandOwner)
    : FixedPanelDescriptor(DockPanel::shell, {640, 200}, DockPanelRefreshPolicy::whenVisible, 0,
                           [workingDirectory = std::move(workingDirectory), insertOutput = std::move(insertOutput),
                            captureOutputDestination = std::move(captureOutputDestination),
                            captureCommandOwner = std::move(captureCommandOwner)] {
                             // The content gets copies of all four closures, and none of them is
                             // called while it is being made.
                             auto content = std::make_unique<ShellRunContentViewController>();
                             content->workingDirectory = workingDirectory;
                             content->insertOutput = insertOutput;
                             content->captureOutputDestination = captureOutputDestination;
                             content->captureCommandOwner = captureCommandOwner;
                             return content;
                           }) {}

}  // namespace quarn
