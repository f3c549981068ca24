#pragma once
// Documents for the editing machinery's tests: real document buffers, unedited or cut into many
// pieces, and one whose provider counts and can refuse the bytes read.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Editing/EditController.h"
#include "Editing/EditingPreferences.h"
#include "Model/PieceTableBuffer.h"

namespace quarn::test {

// An indexed buffer over the text whose every byte at an odd offset was deleted and typed again,
// so the document alternates between original and added pieces.
std::shared_ptr<PieceTableBuffer> openFragmented(std::string_view text);

struct ReadProbe {
  std::atomic<int64_t> bytesRead{0};
  // Of those, the bytes read on the thread that drains the main queue.
  std::atomic<int64_t> mainThreadBytesRead{0};
  // Provider offsets from here on cannot be read.
  std::atomic<int64_t> failFrom{std::numeric_limits<int64_t>::max()};
};

// An indexed buffer over the bytes whose provider reports to the probe; the count starts after
// indexing.
std::shared_ptr<PieceTableBuffer> openProbed(Bytes bytes, const std::shared_ptr<ReadProbe>& probe);

// An edit controller over an indexed buffer, recording every change notice.
struct ControllerHarness {
  explicit ControllerHarness(std::shared_ptr<PieceTableBuffer> buffer);
  explicit ControllerHarness(std::string_view text) : ControllerHarness(openIndexedText(text)) {}
  ControllerHarness(const ControllerHarness&) = delete;
  ControllerHarness& operator=(const ControllerHarness&) = delete;

  std::string text() const;
  UndoManager& undoManager() const { return *controller->undo->undoManager; }
  Selection primary() const { return controller->carets().primary; }
  std::vector<Selection> selections() const { return controller->carets().all(); }
  // Puts the carets without a notice being recorded.
  void place(std::vector<Selection> selections);

  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<StaticEditingPreferences> preferences = std::make_shared<StaticEditingPreferences>(4, false);
  std::shared_ptr<EditController> controller;
  // One entry per onDidChange call: true for content.
  std::vector<bool> notices;

 private:
  static std::shared_ptr<PieceTableBuffer> openIndexedText(std::string_view text);
};

}  // namespace quarn::test
