#pragma once
// The File menu of one window: the open panel and opening through the window's opening, saving and
// the lock through its saving, reloading through its disk flow, printing, exporting and the close
// command. Owned by the window. Main thread.
#include <filesystem>
#include <functional>

#include "Commands/CommandScope.h"

namespace quarn {

class WindowCommandContext;
class WindowContext;
class WindowDiskHost;
class WindowOpening;
class WindowPrintHost;
class WindowSaving;
class WindowTab;
class WindowToolsHost;

class FileCommandFamily final : public FileCommandActions {
 public:
  // The areas it calls; the print and tools hosts are made on first use.
  struct Areas {
    WindowContext& context;
    // The close command marks the command context as closing.
    WindowCommandContext& commands;
    WindowSaving& saving;
    WindowDiskHost& disk;
    WindowOpening& opening;
    // Closes the window through its usual question.
    WindowTab& tab;
    std::function<WindowPrintHost&()> print;
    std::function<WindowToolsHost&()> tools;
    // Opens a file through the document controller; false for a window on its own.
    std::function<bool(const std::filesystem::path&)> openInTabs;
  };

  explicit FileCommandFamily(Areas areas) : areas_(std::move(areas)) {}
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
  Areas areas_;
};

}  // namespace quarn
