/*
 * Takes a command from a prompt, feeds it the chosen bytes and puts its output in their place.
 * filterThroughCommand fixes the range and a stamp of the document, runFilterCommand copies the
 * bytes from a snapshot on the pool, the runner is given them back on the main thread, and
 * finished applies the result or says why not. The stamp travels along because the range means the
 * same bytes only while the undo revision is unchanged. runs_ covers the reading alone: its run is
 * finished before the command starts.
 */
#include "App/FilterFlow.h"

#include <new>

#include "Editing/EditController.h"
#include "Model/ByteContent.h"
#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"

namespace quarn {

namespace {

// Blank text gives an empty string, which the prompt's callback takes as no command. For "  sort
// -u " the first non-blank is at 2 and the last at 8, so 8 - 2 + 1 = 7 characters stay.
std::string trimmed(const std::string& text) {
  constexpr const char* kBlank = " \t\r\n";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

FilterFlow::FilterFlow(DocumentToolsHost& host, Runner runner) : host_(host), runner_(std::move(runner)) {}

void FilterFlow::filterThroughCommand() {
  if (!host_.showsTextLens()) return;
  auto buffer = host_.documentBuffer();
  auto editor = host_.documentEditController();
  if (!buffer || !editor) return;
  const Selection selection = editor->carets().primary;
  const bool hasSelection = !selection.isCaret();
  const ByteRange range = hasSelection ? selection.range() : ByteRange{0, buffer->byteCount()};
  WindowPrompter& prompter = host_.toolsPrompter();
  if (range.count() > kInputLimit) {
    prompter.presentAlert(hasSelection ? AlertRequest{AlertRequest::Style::warning,
                                                      "Selection too large to filter",
                                                      "Select a smaller region (the selection is over 50 MB).",
                                                      {}}
                                       : AlertRequest{AlertRequest::Style::warning,
                                                      "Document too large to filter whole",
                                                      "Select a region to filter (the whole document is over 50 MB).",
                                                      {}},
                          nullptr);
    return;
  }
  TextPromptRequest prompt;
  prompt.alert = {AlertRequest::Style::informational,
                  hasSelection ? "Filter Selection Through Command" : "Filter Document Through Command",
                  "The text is piped to the command's stdin and replaced with its stdout.",
                  {"Run", "Cancel"}};
  prompt.text = lastFilterCommand;
  prompt.placeholder = "e.g. sort, sort -u, jq ., tr a-z A-Z";
  prompt.fieldWidth = 320;
  prompt.fieldHeight = 24;
  // Taken before the prompt opens, together with the range: an edit made while the prompt is up
  // makes both stale, and the command is then refused.
  const DocumentEditStamp stamp = DocumentEditStamp::of(editor);
  std::weak_ptr<const int> alive = lifetime_;
  prompter.presentTextPrompt(prompt, [this, alive, range, stamp](std::optional<std::string> text) {
    if (!text || !alive.lock()) return;
    const std::string command = trimmed(*text);
    if (command.empty()) return;
    // Stored before the stamp is checked, so a command refused with a beep still fills the next
    // prompt.
    lastFilterCommand = command;
    runFilterCommand(command, range, stamp);
  });
}

void FilterFlow::runFilterCommand(const std::string& command, ByteRange range, const DocumentEditStamp& stamp) {
  if (!stamp.stillHolds(host_)) {
    host_.toolsPrompter().beep();
    return;
  }
  if (runs_.isRunning()) {
    host_.toolsPrompter().beep();
    return;
  }
  // The worker reads this snapshot and not the live buffer, which the main thread may edit
  // meanwhile.
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*host_.documentBuffer()});
  auto run = runs_.start("Filtering", range.count(), progressDelay);
  std::weak_ptr<const int> alive = lifetime_;
  GlobalQueue::async([this, alive, run, snapshot, range, command, stamp, formatRun = runs_.formatRun(run)]() mutable {
    // Stays without a value when the read fails, is cancelled or runs out of memory. Zero bytes
    // read are still a value, so an empty document does run the command, with empty input.
    auto input = std::make_shared<std::optional<Bytes>>();
    try {
      Bytes bytes(size_t(range.count()));
      if (DocumentToolRuns::readInto(*snapshot, range, bytes, formatRun)) *input = std::move(bytes);
    } catch (const FormatCancelled&) {
    } catch (const std::bad_alloc&) {
    }
    // The snapshot, and what it holds of the file, is let go here, on the pool.
    snapshot.reset();
    MainQueue::async([this, alive, run, input, range, command, stamp] {
      // Nothing of this object may be touched before the alive check, since the flow can be gone
      // by the time the main queue gets here.
      if (!alive.lock() || !runs_.isCurrent(run)) return;
      // Finished ahead of the checks below, so the banner goes and another command may read,
      // whether this one was cancelled, failed or goes on.
      runs_.finish(run);
      if (run->token->isCancelled() || host_.documentIsClosed()) return;
      if (!*input) {
        host_.toolsPrompter().presentAlert({AlertRequest::Style::warning,
                                            "Couldn’t read the complete selection",
                                            "The command was not run and the document was not changed.",
                                            {}},
                                           nullptr);
        return;
      }
      if (!stamp.stillHolds(host_)) return host_.toolsPrompter().beep();
      ShellRunner::Options options;
      options.input = std::move(*input);
      options.workingDirectory = DocumentTools::documentDirectory(host_.documentFileURL());
      options.maxBytes = outputLimit;
      options.timeoutSeconds = timeoutSeconds;
      options.owner = commandOwner;
      runner_(command, std::move(options), [this, alive, command, range, stamp](ShellRunner::Result result) {
        if (!alive.lock()) return;
        finished(command, range, stamp, std::move(result));
      });
    });
  });
}

// The order decides which text is shown: a command that timed out is reported as that, whatever
// its exit code. Truncated output is refused because it would replace the whole range with only a
// part of the result.
std::optional<AlertRequest> FilterFlow::failureAlert(const ShellRunner::Result& result) {
  if (result.timedOut)
    return AlertRequest{AlertRequest::Style::warning,
                        "Command timed out",
                        "The command did not finish; its output was not applied.",
                        {}};
  if (result.exitCode != 0 && result.outputBytes.empty())
    return AlertRequest{AlertRequest::Style::warning,
                        "Command failed (exit " + std::to_string(result.exitCode) + ")",
                        result.standardError.empty() ? "No output." : result.standardError,
                        {}};
  if (result.truncated)
    return AlertRequest{AlertRequest::Style::warning,
                        "Command output too large",
                        "Command output was truncated (over 5 MB); not applied to avoid data loss.",
                        {}};
  return std::nullopt;
}

void FilterFlow::finished(const std::string& command, ByteRange range, const DocumentEditStamp& stamp,
                          ShellRunner::Result result) {
  auto editor = stamp.controller.lock();
  // The command ran while the user could go on editing, so the stamp is checked once more; if the
  // document has changed, the output is dropped, as the range may now cover other bytes.
  if (!editor || !stamp.stillHolds(host_)) {
    host_.toolsPrompter().beep();
    return;
  }
  if (auto alert = failureAlert(result)) {
    host_.toolsPrompter().presentAlert(*alert, nullptr);
    return;
  }
  editor->replaceBytes(range, ByteContent(std::move(result.outputBytes)), "Filter: " + command);
  host_.focusEditor();
}

}  // namespace quarn
