#pragma once
// Re-reading the window's file in another encoding and converting its document to UTF-8. The
// converted document stands for the same file (local, remote or a decompressed copy): it keeps the
// window's title and saves where the original did. It serves the header bar's pills, whose type menu
// reopens in an encoding. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentIdentity.h"
#include "App/DocumentSession.h"
#include "App/UTF8ConversionFlow.h"
#include "Commands/HeaderMenus.h"
#include "Encoding/DetectedEncoding.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowRunProgress.h"
#include "ui/Chrome/HeaderMenuPresenter.h"

namespace quarn {

class EditController;
class PieceTableBuffer;
class WindowCommandContext;
class WindowDiskHost;
class WindowOpening;
class WindowSaving;

class WindowEncodings final : public UTF8ConversionHost, public WindowDocumentListener, public HeaderMenuHost {
 public:
  // The saving settles unsaved changes and keeps the lock, the disk host says whether the file can
  // be read again, and the opening reads it or installs the converted document; the header's menus
  // list the command context's commands.
  WindowEncodings(WindowContext& context, WindowCommandContext& commands, WindowSaving& saving, WindowDiskHost& disk,
                  WindowOpening& opening);

  // Reads the file again in the encoding, once unsaved changes are settled.
  void reopen(DetectedEncoding encoding) override;
  HeaderMenuContext headerMenuContext() const override;
  // "Reopen with Encoding": a pop-up of the seven encodings; Reopen re-reads the file in the chosen one.
  void promptReopenWithEncoding();
  // A provider and buffer, not UTF-8 already nor being converted, not locked by the user, and a
  // writable or absent file.
  bool canConvertToUTF8() const;
  // Decodes the whole file in its encoding, off the interface thread, into an in-memory UTF-8
  // document marked as edited. Unsaved changes are settled first; the read is confirmed through
  // `confirmWholeRead` (the window's own question when empty). An edit made meanwhile drops the
  // result with a beep.
  using WholeReadConfirmation = std::function<bool(int64_t byteCount, const std::string& action)>;
  void convertToUTF8(const WholeReadConfirmation& confirmWholeRead = {});
  // Marks the document edited now, or as soon as its editing controller exists.
  void markDocumentDirtyWhenEditable();

  void showConversionProgress(const std::string& message, std::function<void()> cancel) override {
    progress_.show(message, std::move(cancel));
  }
  void hideConversionProgress() override { progress_.hide(); }
  void presentConversionFailure(const std::string& message) override;
  // Another document ends a conversion of this one.
  void documentWillChange() override { conversion.cancel(); }
  void editableDidChange() override;

  UTF8ConversionFlow conversion;

 private:
  struct Converting {
    std::weak_ptr<PieceTableBuffer> buffer;
    std::weak_ptr<EditController> controller;
    int64_t revision = 0;
  };
  void installConverted(Bytes text, const Converting& converting);

  WindowContext& context_;
  WindowCommandContext& commands_;
  WindowSaving& saving_;
  WindowDiskHost& disk_;
  WindowOpening& opening_;
  WindowRunProgress progress_;
  // Marked edited once the editor takes its next controller.
  bool dirtyWhenEditable_ = false;
  HeaderMenuPresenter headerMenus_{HeaderMenus::reopenChoices(), *this};
};

}  // namespace quarn
