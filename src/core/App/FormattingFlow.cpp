/*
 * Rewrites a document or its selected lines off the main thread: formatting, minifying, whitespace
 * transforms, sorting and removing duplicate lines. Whole-document work is packed as two closures
 * for runFormat, which picks by size between runInMemory, for one edit, and runToFile, for a new
 * file; a transform of selected lines goes straight to runInMemory, and transformLines has its own
 * path for several blocks. The work reads a snapshot on the pool, and its outcome comes back to
 * the main queue, where the run is finished before the result is used. These paths share runs_, so
 * a second command is turned away meanwhile.
 */
#include "App/FormattingFlow.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Editing/EditController.h"
#include "Format/FinalNewlineFormatter.h"
#include "Format/StructuredFormatters.h"
#include "Language/LanguageDetector.h"
#include "Language/LanguageService.h"
#include "Model/ByteContent.h"
#include "Model/CancellationToken.h"
#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"
#include "platform/QuarnError.h"

namespace quarn {

namespace {

constexpr const char* kTooLargeInPlace =
    "The file was too large to transform in place, so it was written to a new file. This is not undoable in the "
    "current document.";

std::string quotedName(const std::filesystem::path& url) { return "“" + url.filename().string() + "”"; }

// Format Document keeps the document's last line end.
std::shared_ptr<const StructuredFormatter> formatterFor(const std::optional<std::filesystem::path>& fileURL) {
  if (!fileURL) return nullptr;
  std::shared_ptr<const StructuredFormatter> formatter =
      LanguageService::formatter(LanguageDetector::language(*fileURL));
  // A missing formatter is not wrapped: canFormat and formatDocument test this result for null,
  // and a wrapper around nothing would pass as a formatter.
  return formatter ? std::make_shared<FinalNewlineFormatter>(std::move(formatter)) : nullptr;
}

}  // namespace

FormattingFlow::FormattingFlow(DocumentToolsHost& host) : host_(host) {}

bool FormattingFlow::canFormat(const std::optional<std::filesystem::path>& fileURL) {
  return formatterFor(fileURL) != nullptr;
}

std::shared_ptr<const StructuredMinifier> FormattingFlow::minifier(
    const std::optional<std::filesystem::path>& fileURL) {
  if (!fileURL) return nullptr;
  // Handed back bare, without the wrapper that keeps the last line end when formatting.
  return StructuredFormatters::minifier(LanguageDetector::language(*fileURL));
}

AlertRequest FormattingFlow::confirmation(TextTransform transform) {
  switch (transform) {
    case TextTransform::trimTrailingWhitespace:
      return {AlertRequest::Style::informational,
              "Trim trailing whitespace?",
              "Removes spaces and tabs at the end of every line. This is undoable.",
              {actionName(transform), "Cancel"}};
    case TextTransform::collapseWhitespace:
      return {AlertRequest::Style::informational,
              "Collapse whitespace?",
              "Collapses each run of spaces and tabs to a single space — including inside strings. This is undoable.",
              {actionName(transform), "Cancel"}};
    case TextTransform::joinLines:
      return {AlertRequest::Style::informational,
              "Join all lines?",
              "Removes every line break, joining the document into one line. This is undoable.",
              {actionName(transform), "Cancel"}};
  }
  return {};
}

std::string FormattingFlow::actionName(TextTransform transform) {
  switch (transform) {
    case TextTransform::trimTrailingWhitespace: return "Trim Trailing Whitespace";
    case TextTransform::collapseWhitespace: return "Collapse Whitespace";
    case TextTransform::joinLines: return "Join Lines";
  }
  return {};
}

AlertRequest FormattingFlow::formatErrorAlert(const FormatError& error, const PieceTableBuffer* buffer) {
  std::string detail = error.message;
  if (error.byteOffset >= 0 && buffer) {
    const int64_t line = buffer->position(error.byteOffset).line + 1;
    detail += " at line " + std::to_string(line) + " (byte " + std::to_string(error.byteOffset) + ").";
  }
  return {AlertRequest::Style::warning, kFormatFailed, detail, {}};
}

void FormattingFlow::formatDocument() {
  auto formatter = formatterFor(host_.documentFileURL());
  if (!host_.documentBuffer() || !formatter) return;
  // The closures hold a copy of the controller and a share of the formatter, so the work on the
  // pool needs nothing from this object.
  const FormatController controller = controller_;
  runFormat(
      "Formatted", "Formatting",
      [controller, formatter](DocumentByteReader& reader, const FormatRun& run) {
        return controller.prettyString(*formatter, reader, FormatOptions{}, run);
      },
      [controller, formatter](DocumentByteReader& reader, const std::filesystem::path& url, const FormatRun& run) {
        controller.prettyToFile(*formatter, reader, url, FormatOptions{}, run);
      });
}

void FormattingFlow::minifyDocument() {
  // The method needs its class name here, since the local variable of the same name already hides
  // it in its own initialiser.
  auto minifier = host_.documentBuffer() ? FormattingFlow::minifier(host_.documentFileURL()) : nullptr;
  if (!minifier) return;
  const FormatController controller = controller_;
  runFormat(
      "Minified", "Minifying",
      [controller, minifier](DocumentByteReader& reader, const FormatRun& run) {
        return controller.minifyString(*minifier, reader, run);
      },
      [controller, minifier](DocumentByteReader& reader, const std::filesystem::path& url, const FormatRun& run) {
        controller.minifyToFile(*minifier, reader, url, run);
      });
}

void FormattingFlow::applyTextTransform(TextTransform transform) {
  auto buffer = host_.documentBuffer();
  if (!buffer) return;
  const FormatController controller = controller_;
  InMemory inMemory = [controller, transform](DocumentByteReader& reader, const FormatRun& run) {
    return controller.transformString(transform, reader, run);
  };
  auto editor = host_.documentEditController();
  // Selected lines are transformed at once, without a question; with no selection the whole
  // document is the target, and the user confirms first.
  if (auto range = editor ? DocumentTools::selectedLineByteRange(*buffer, *editor) : std::nullopt) {
    runInMemory(*range, actionName(transform), "Transforming", std::move(inMemory));
    return;
  }
  std::weak_ptr<const int> alive = lifetime_;
  host_.toolsPrompter().presentAlert(
      confirmation(transform), [this, alive, transform, inMemory, controller](size_t button) {
        // Button 0 is the action, the first in confirmation's list. runFormat then fetches the
        // buffer anew, as the document may have changed while the alert was open.
        if (button != 0 || !alive.lock()) return;
        runFormat(
            actionName(transform), "Transforming", inMemory,
            [controller, transform](DocumentByteReader& reader, const std::filesystem::path& url,
                                    const FormatRun& run) { controller.transformToFile(transform, reader, url, run); });
      });
}

void FormattingFlow::sortSelectedLines() { transformLines(true); }

void FormattingFlow::removeDuplicateSelectedLines() { transformLines(false); }

namespace {

// What the pool made of the selected lines.
struct TransformedLines {
  // Both lists follow the order of the blocks, one entry for each block done: the bytes as read,
  // and the text that is to replace them.
  std::vector<Bytes> read;
  std::vector<std::string> results;
  // Only a failure overwrites this, so a cancelled run also ends as changed, perhaps with some
  // blocks undone. The token has to be looked at before the results are used.
  LineTransformOutcome::Status status = LineTransformOutcome::Status::changed;
};

}  // namespace

// Each selected block is handled on its own: lines do not move from one block to another, and a
// line found once in each of two blocks stays in both.
void FormattingFlow::transformLines(bool sort) {
  using Status = LineTransformOutcome::Status;
  auto buffer = host_.documentBuffer();
  auto editor = host_.documentEditController();
  if (!buffer || !editor || !DocumentTools::selectedLineByteRange(*buffer, *editor)) return;
  WindowPrompter& prompter = host_.toolsPrompter();
  if (!buffer->isEditable() || runs_.isRunning()) return prompter.beep();
  const auto refused = [sort](const std::string& why) {
    return AlertRequest{AlertRequest::Style::warning,
                        sort ? "Couldn’t sort the lines" : "Couldn’t remove duplicate lines",
                        why,
                        {}};
  };
  const std::vector<ByteRange> blocks = editor->selectedLineBlocks();
  int64_t total = 0;
  for (const ByteRange& block : blocks) total += block.count();
  // The limit applies to the blocks together, and it is checked before anything is read.
  if (total > editor->lineTransformLimit) {
    prompter.presentAlert(refused(EditController::tooManyLinesMessage(total, editor->lineTransformLimit)), nullptr);
    return;
  }

  // The lines are read and rewritten on the pool: a host's bytes come at the link's pace.
  const DocumentEditStamp stamp = DocumentEditStamp::of(editor);
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  auto run = runs_.start(sort ? "Sorting lines of" : "Removing duplicate lines of", total, progressDelay);
  std::weak_ptr<const int> alive = lifetime_;
  GlobalQueue::async([this, alive, run, snapshot, blocks, sort, stamp, refused,
                      formatRun = runs_.formatRun(run)]() mutable {
    auto done = std::make_shared<TransformedLines>();
    try {
      // Carries the progress from block to block: with blocks of 300 and 200 bytes the total is
      // 500, so the first ends at 60% and the second goes on from 300 to 100%.
      int64_t before = 0;
      for (const ByteRange& block : blocks) {
        Bytes bytes(size_t(block.count()));
        if (!DocumentToolRuns::readInto(*snapshot, block, bytes, formatRun, before)) {
          // One unreadable block gives up the whole command: the results of earlier blocks are not
          // applied, because the main thread looks at the status first.
          done->status = Status::unreadable;
          break;
        }
        before += block.count();
        // The view points into bytes, so the new text is made from it before bytes is moved away.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        done->results.push_back(sort ? EditController::sortedLines(text) : EditController::deduplicatedLines(text));
        done->read.push_back(std::move(bytes));
      }
    } catch (const FormatCancelled&) {
      // Nothing changes; the cancel settled it.
    } catch (const std::bad_alloc&) {
      done->status = Status::outOfMemory;
    }
    // The snapshot, and what it holds of the file, is let go here, on the pool.
    snapshot.reset();
    MainQueue::async([this, alive, run, blocks, done, sort, stamp, refused] {
      if (!alive.lock() || !runs_.isCurrent(run)) return;
      runs_.finish(run);
      if (run->token->isCancelled() || host_.documentIsClosed()) return;
      WindowPrompter& prompter = host_.toolsPrompter();
      if (done->status == Status::unreadable) {
        return prompter.presentAlert(refused(EditController::kUnreadableLinesMessage), nullptr);
      }
      if (done->status == Status::outOfMemory) {
        return prompter.presentAlert(refused(EditController::kOutOfMemoryLinesMessage), nullptr);
      }
      auto editor = stamp.controller.lock();
      if (!editor || !stamp.stillHolds(host_)) return prompter.beep();
      // Memory can run out here too, past the reach of the catch on the pool, so the same refusal
      // is shown from this side.
      try {
        if (editor->replaceLineBlocks(blocks, std::move(done->read), done->results,
                                      sort ? EditActionName::kSortLines : EditActionName::kRemoveDuplicateLines)
                .status == Status::notEditable) {
          prompter.beep();
        }
      } catch (const std::bad_alloc&) {
        prompter.presentAlert(refused(EditController::kOutOfMemoryLinesMessage), nullptr);
      }
    });
  });
}

// Up to and including kInMemoryLimit bytes, the result replaces the text as an edit. Above that,
// the user picks a file for it and the document itself is not edited.
void FormattingFlow::runFormat(const std::string& verb, const std::string& activity, InMemory inMemory, ToFile toFile) {
  auto buffer = host_.documentBuffer();
  if (!buffer || !host_.documentEditController()) return;
  if (runs_.isRunning()) {
    host_.toolsPrompter().beep();
    return;
  }
  const int64_t count = buffer->byteCount();
  if (count <= kInMemoryLimit) {
    runInMemory(ByteRange{0, count}, verb, activity, std::move(inMemory));
    return;
  }
  FilePanelRequest panel;
  const auto fileURL = host_.documentFileURL();
  panel.proposedName = fileURL ? fileURL->filename().string() : "formatted.json";
  if (fileURL) panel.directory = fileURL->parent_path();
  std::weak_ptr<const int> alive = lifetime_;
  host_.toolsPrompter().presentSavePanel(
      panel, [this, alive, verb, activity, toFile](std::optional<std::filesystem::path> url) {
        if (!url || !alive.lock()) return;
        // Another run may have started while the panel was open, so the check made before it is
        // not enough.
        if (runs_.isRunning()) {
          host_.toolsPrompter().beep();
          return;
        }
        runToFile(*url, verb, activity, toFile);
      });
}

// The work reads the snapshot through a reader limited to the range, and its whole output is held
// until a single replaceBytes puts it in. That makes it one edit, and a failure halfway leaves the
// document as it was.
void FormattingFlow::runInMemory(ByteRange range, const std::string& verb, const std::string& activity,
                                 InMemory inMemory) {
  auto buffer = host_.documentBuffer();
  auto editor = host_.documentEditController();
  if (!buffer || !editor) return;
  // Needed besides the check in runFormat, because applyTextTransform also comes here directly.
  if (runs_.isRunning()) {
    host_.toolsPrompter().beep();
    return;
  }
  const DocumentEditStamp stamp = DocumentEditStamp::of(editor);
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  auto run = runs_.start(activity, range.count(), progressDelay);
  std::weak_ptr<const int> alive = lifetime_;
  FormatRun formatRun = runs_.formatRun(run);
  GlobalQueue::async([this, alive, run, snapshot, range, verb, stamp, formatRun, inMemory] {
    auto output = std::make_shared<Bytes>();
    std::exception_ptr error;
    try {
      RangeByteReader reader(snapshot, range);
      *output = inMemory(reader, formatRun);
    } catch (...) {
      // An exception cannot leave the pool's thread by itself; this pointer keeps it alive until
      // presentFailure rethrows it on the main thread.
      error = std::current_exception();
    }
    // The snapshot goes along because presentFailure finds the line number in it, so the number
    // fits the text that was read even if the live document has changed since.
    MainQueue::async([this, alive, run, snapshot, range, verb, stamp, output, error] {
      if (!alive.lock() || !runs_.isCurrent(run)) return;
      runs_.finish(run);
      // The work may have completed before it noticed the cancel; its output is dropped all the
      // same.
      if (run->token->isCancelled()) return;
      if (error) {
        presentFailure(error, snapshot.get(), range.lower);
        return;
      }
      // The stamp holds the editor weakly, so this lock keeps it alive through the edit.
      auto editor = stamp.controller.lock();
      if (!stamp.stillHolds(host_) || !editor) {
        host_.toolsPrompter().beep();
        return;
      }
      editor->replaceBytes(range, ByteContent(std::move(*output)), verb);
    });
  });
}

// No stamp is taken: the file is made from the snapshot and the document is not edited, so changes
// made meanwhile do not stop the run.
void FormattingFlow::runToFile(const std::filesystem::path& url, const std::string& verb, const std::string& activity,
                               ToFile toFile) {
  auto buffer = host_.documentBuffer();
  if (!buffer) return;
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  auto run = runs_.start(activity, snapshot->byteCount(), progressDelay);
  std::weak_ptr<const int> alive = lifetime_;
  FormatRun formatRun = runs_.formatRun(run);
  GlobalQueue::async([this, alive, run, snapshot, url, verb, formatRun, toFile] {
    std::exception_ptr error;
    try {
      toFile(*snapshot, url, formatRun);
    } catch (...) {
      error = std::current_exception();
    }
    MainQueue::async([this, alive, run, snapshot, url, verb, error] {
      if (!alive.lock() || !runs_.isCurrent(run)) return;
      runs_.finish(run);
      if (run->token->isCancelled()) return;
      if (error) {
        presentFailure(error, snapshot.get(), 0);
        return;
      }
      host_.toolsPrompter().presentAlert(
          {AlertRequest::Style::informational, verb + " to " + quotedName(url), kTooLargeInPlace, {}},
          [this, alive, url](size_t) {
            // Opening the new file replaces the document, so unsaved changes are settled first. If
            // the user declines, the document stays open and the written file is left where it is.
            if (alive.lock() && host_.proceedDiscardingChanges()) host_.openWrittenFile(url);
          });
    });
  });
}

void FormattingFlow::presentFailure(std::exception_ptr error, const PieceTableBuffer* snapshot, int64_t base) {
  if (host_.documentIsClosed()) return;
  AlertRequest alert{AlertRequest::Style::warning, kFormatFailed, "", {}};
  try {
    // The order of the handlers matters: a cancel returns without an alert, and std::exception
    // comes last because std::bad_alloc derives from it and would otherwise lose its own text.
    std::rethrow_exception(error);
  } catch (const FormatCancelled&) {
    return;
  } catch (const FormatError& failure) {
    FormatError located = failure;
    // Turns an offset within the range into one within the document: 12 in a range that starts at
    // 4,000 becomes 4,012. A negative offset means no place is known and must not be shifted, or
    // -1 would become 3,999 and pass for a real one.
    if (located.byteOffset >= 0) located.byteOffset += base;
    alert = formatErrorAlert(located, snapshot);
  } catch (const std::bad_alloc&) {
    alert.informativeText = "There was not enough memory to format this document, so it was left unchanged.";
  } catch (const std::exception& failure) {
    alert.informativeText = failure.what();
  }
  host_.toolsPrompter().presentAlert(alert, nullptr);
}

}  // namespace quarn
