#pragma once
// The File menu of one window: the open panel and opening through the window's opening, saving and
// the lock through its saving, reloading through its disk flow, printing, exporting and the close
// command. Owned by the window. Main thread.
#include "Commands/CommandScope.h"

namespace quarn {

class MainWindowController;
class WindowCommandContext;

class FileCommandFamily final : public FileCommandActions {
 public:
  // The close command marks the command context as closing.
  FileCommandFamily(MainWindowController& window, WindowCommandContext& context)
      : window_(window), context_(context) {}
  FileCommandFamily(const FileCommandFamily&) = delete;
  FileCommandFamily& operator=(const FileCommandFamily&) = delete;

  // One file chosen in an open panel: through the document controller, else into this window
  // after the discard question.
  void openDocumentPanel() override;
  bool isRemote() const override;
  bool canSave() const override;
  void save() override;
  void saveAs() override;
  bool isLockedByUser() const override;
  bool isWritable() const override;
  void toggleLock() override;
  bool canSaveInPlace() const override;
  void saveInPlace() override;
  bool canReloadFromDisk() const override;
  bool canRevert() const override;
  void reloadFromDisk(const std::string& discardAction) override;
  void printDocument() override;
  void exportSelectionToFile() override;
  void performWindowClose() override;

 private:
  MainWindowController& window_;
  WindowCommandContext& context_;
};

}  // namespace quarn
