/*
 * Passes each File command to the area of the window that does the work, and keeps nothing but the
 * references and functions in areas_. Enabled states are therefore asked of those areas on every
 * call and cannot go stale here. Opening and closing do more than forward: the first waits for the
 * panel's answer, the second takes two steps in a fixed order.
 */
#include "ui/App/FileCommandFamily.h"

#include <QPointer>
#include <QWidget>

#include "App/InPlaceSaveFlow.h"
#include "platform/WindowPrompter.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/App/WindowTab.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowToolsHost.h"

namespace quarn {

void FileCommandFamily::openDocumentPanel() {
  // The family goes with the window.
  QPointer<QWidget> window(&areas_.context.widget());
  areas_.context.prompter().presentOpenPanel(FilePanelRequest{},
                                             [this, window](std::optional<std::filesystem::path> url) {
                                               // The window is checked before areas_ is touched,
                                               // because its pointer is what tells whether `this`
                                               // still exists. No URL means that no file was
                                               // chosen.
                                               if (!window || !url) return;
                                               // openInTabs is called unchecked, so it has to be
                                               // set even for a window on its own, where it returns
                                               // false and this window takes the file.
                                               if (!areas_.openInTabs(*url)) areas_.opening.openReplacingDocument(*url);
                                             });
}

bool FileCommandFamily::isRemote() const { return areas_.context.remote().has_value(); }
bool FileCommandFamily::canSave() const { return areas_.saving.canSave(); }
void FileCommandFamily::save() { areas_.saving.save(); }
void FileCommandFamily::saveAs() { areas_.saving.saveAs(); }
bool FileCommandFamily::isLockedByUser() const { return areas_.saving.isLockedByUser(); }
bool FileCommandFamily::isWritable() const { return areas_.saving.isWritable(); }
void FileCommandFamily::toggleLock() { areas_.saving.toggleLock(); }
bool FileCommandFamily::canSaveInPlace() const { return areas_.saving.canSaveInPlace(); }
void FileCommandFamily::saveInPlace() {
  // Hands over the baseline identity the session holds at this moment; the steps the flow reports
  // are ignored.
  areas_.saving.inPlaceSaveFlow().run(areas_.context.session().baselineIdentity, [](InPlaceSaveFlow::Step) {});
}
bool FileCommandFamily::canReloadFromDisk() const { return areas_.disk.flow.canReload(); }
bool FileCommandFamily::canRevert() const { return areas_.disk.canRevert(); }
void FileCommandFamily::reloadFromDisk(const std::string& discardAction) {
  areas_.disk.flow.reloadFromDisk(discardAction);
}
void FileCommandFamily::printDocument() { areas_.print().printDocument(); }
void FileCommandFamily::exportSelectionToFile() { areas_.tools().schema.exportSelectionToFile(); }
void FileCommandFamily::performWindowClose() {
  // The mark comes first so that it is already in place while performClose() runs.
  areas_.commands.markClosingViaCommand();
  areas_.tab.performClose();
}

}  // namespace quarn
