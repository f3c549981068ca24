#include "ui/App/FileCommandFamily.h"

#include <QPointer>

#include "App/InPlaceSaveFlow.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowToolsHost.h"

namespace quarn {

void FileCommandFamily::openDocumentPanel() {
  QPointer<MainWindowController> window(&window_);
  window_.prompter().presentOpenPanel(FilePanelRequest{}, [window](std::optional<std::filesystem::path> url) {
    if (!window || !url) return;
    if (window->documentController) return window->documentController->open(*url);
    window->opening().openReplacingDocument(*url);
  });
}

bool FileCommandFamily::isRemote() const { return window_.remote.has_value(); }
bool FileCommandFamily::canSave() const { return window_.saving().canSave(); }
void FileCommandFamily::save() { window_.saving().save(); }
void FileCommandFamily::saveAs() { window_.saving().saveAs(); }
bool FileCommandFamily::isLockedByUser() const { return window_.saving().isLockedByUser(); }
bool FileCommandFamily::isWritable() const { return window_.saving().isWritable(); }
void FileCommandFamily::toggleLock() { window_.saving().toggleLock(); }
bool FileCommandFamily::canSaveInPlace() const { return window_.saving().canSaveInPlace(); }
void FileCommandFamily::saveInPlace() {
  window_.saving().inPlaceSaveFlow().run(window_.session.baselineIdentity, [](InPlaceSaveFlow::Step) {});
}
bool FileCommandFamily::canReloadFromDisk() const { return window_.diskHost().flow.canReload(); }
bool FileCommandFamily::canRevert() const { return window_.diskHost().canRevert(); }
void FileCommandFamily::reloadFromDisk(const std::string& discardAction) {
  window_.diskHost().flow.reloadFromDisk(discardAction);
}
void FileCommandFamily::printDocument() { window_.printHost().printDocument(); }
void FileCommandFamily::exportSelectionToFile() { window_.toolsHost().schema.exportSelectionToFile(); }
void FileCommandFamily::performWindowClose() { context_.closeViaCommand(); }

}  // namespace quarn
