#include "App/SelectionCopyFlow.h"

#include <algorithm>
#include <new>
#include <utility>
#include <variant>

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"

namespace quarn {

namespace {

// What a read on the pool came to.
struct Unreadable {};
struct OutOfMemory {};
using Copied = std::variant<std::string, Unreadable, OutOfMemory>;

}  // namespace

std::optional<std::string> SelectionCopyFlow::readSelections(DocumentByteReader& document,
                                                             const std::vector<ByteRange>& ranges,
                                                             const FormatRun& run) {
  int64_t total = 0;
  for (const ByteRange& range : ranges) total += range.count() + 1;
  std::string text(size_t(std::max<int64_t>(total - 1, 0)), '\n');
  int64_t at = 0;
  for (const ByteRange& range : ranges) {
    const std::span<uint8_t> into(reinterpret_cast<uint8_t*>(text.data()) + at, size_t(range.count()));
    // Half a selection on the clipboard would be pasted as if it were all.
    if (!DocumentToolRuns::readInto(document, range, into, run, at)) return std::nullopt;
    // The line feed between two selections is already there.
    at += range.count() + 1;
  }
  return text;
}

void SelectionCopyFlow::copy(bool cut, std::function<void()> settled) {
  auto once = std::make_shared<std::function<void()>>(std::move(settled));
  const auto settle = [once] {
    if (auto call = std::exchange(*once, nullptr)) call();
  };
  auto editor = host_.documentEditController();
  auto buffer = host_.documentBuffer();
  if (!editor || !buffer || host_.documentIsClosed()) return settle();
  const int64_t size = editor->allSelectedByteCount();
  if (size < 1) return settle();
  if (size > limit) {
    host_.toolsPrompter().presentAlert(SelectionClipboard::tooLargeAlert(size, limit), nullptr);
    return settle();
  }
  const std::vector<Selection> selections = editor->carets().all();
  std::vector<ByteRange> ranges;
  for (const Selection& selection : selections)
    if (!selection.isCaret()) ranges.push_back(selection.range());
  const DocumentEditStamp stamp = DocumentEditStamp::of(editor);

  // An earlier copy that has not landed is overtaken: it copies nothing.
  runs_.cancel();
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  auto run = runs_.start("Copying", size, progressDelay);
  run->onCancel = settle;
  std::weak_ptr<const int> alive = lifetime_;
  GlobalQueue::async([this, alive, run, snapshot, ranges, formatRun = runs_.formatRun(run), cut, stamp, selections,
                      settle]() mutable {
    auto copied = std::make_shared<Copied>(Unreadable{});
    try {
      if (std::optional<std::string> text = readSelections(*snapshot, ranges, formatRun)) *copied = std::move(*text);
    } catch (const FormatCancelled&) {
      // Nothing to copy; the cancel settled it.
    } catch (const std::bad_alloc&) {
      *copied = OutOfMemory{};
    }
    // The document's snapshot is let go here, on the pool, with whatever it holds of the file.
    snapshot.reset();
    MainQueue::async([this, alive, run, copied, cut, stamp, selections, settle] {
      if (!alive.lock()) return settle();
      const bool current = runs_.isCurrent(run);
      if (current) runs_.finish(run);
      if (!current || run->token->isCancelled() || host_.documentIsClosed()) return settle();
      WindowPrompter& prompter = host_.toolsPrompter();
      if (std::holds_alternative<Unreadable>(*copied)) {
        prompter.presentAlert(SelectionClipboard::unreadableAlert(), nullptr);
      } else if (std::holds_alternative<OutOfMemory>(*copied)) {
        prompter.presentAlert(SelectionClipboard::outOfMemoryAlert(), nullptr);
      } else {
        pasteboard_.writePlainText(std::move(std::get<std::string>(*copied)));
        if (cut) {
          auto editor = host_.documentEditController();
          // What is deleted is what was copied: the document and its selections as they were.
          if (stamp.stillHolds(host_) && editor && editor->carets().all() == selections) {
            editor->deleteSelection(EditActionName::kCut);
          } else {
            prompter.beep();
          }
        }
      }
      settle();
    });
  });
}

}  // namespace quarn
