#pragma once
// What the window's document tools (formatting, text transforms, filters, schema validation and
// export) need from their window: its document, its editor, its questions and a place to show a
// long run with a Cancel button. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Model/ByteRange.h"

namespace quarn {

class EditController;
class PieceTableBuffer;
class WindowPrompter;

class DocumentToolsHost {
 public:
  virtual ~DocumentToolsHost() = default;
  virtual std::shared_ptr<PieceTableBuffer> documentBuffer() const = 0;
  virtual std::shared_ptr<EditController> documentEditController() const = 0;
  // The local file of the document; nothing for an untitled one.
  virtual std::optional<std::filesystem::path> documentFileURL() const = 0;
  // The name the window shows: the file's name, a host file's too, or "Untitled".
  virtual std::string documentName() const {
    const std::optional<std::filesystem::path> url = documentFileURL();
    return url ? url->filename().string() : "Untitled";
  }
  virtual WindowPrompter& toolsPrompter() = 0;
  virtual bool documentIsClosed() const = 0;
  // The text lens is the current one.
  virtual bool showsTextLens() const = 0;
  // True when the current document may be replaced (unsaved changes saved or given up).
  virtual bool proceedDiscardingChanges() = 0;
  // Opens a file this window wrote, in place of its document (a gzip file decompressed).
  virtual void openWrittenFile(const std::filesystem::path& url) = 0;
  // A long run: the message (updated as it goes) with a Cancel button, until hidden.
  virtual void showRunProgress(const std::string& message, std::function<void()> cancel) = 0;
  virtual void hideRunProgress() = 0;
  virtual void focusEditor() = 0;
};

// The document as an edit started from it: the same editor at the same undo revision.
struct DocumentEditStamp {
  std::weak_ptr<EditController> controller;
  int64_t revision = 0;

  static DocumentEditStamp of(const std::shared_ptr<EditController>& controller);
  // The host still shows this document, unchanged.
  bool stillHolds(const DocumentToolsHost& host) const;
};

namespace DocumentTools {

// The lines the primary selection touches, from the start of its first line to the start of the
// line after its last selected byte (the end of the document for the last line); nothing for an
// empty selection.
std::optional<ByteRange> selectedLineByteRange(const PieceTableBuffer& buffer, const EditController& controller);
// The folder of the document's file; the user's home folder for an untitled document.
std::filesystem::path documentDirectory(const std::optional<std::filesystem::path>& fileURL);

}  // namespace DocumentTools

}  // namespace quarn
