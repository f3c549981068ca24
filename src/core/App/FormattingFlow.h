#pragma once
// Formatting, minifying and the whole-text transforms of a window, and sorting or de-duplicating
// the selected lines. A document up to 16 MiB is rewritten in place as one undo step; a larger one
// is streamed into a new file the user names, which the window then offers to open. Every run,
// the selected lines' too, reads a snapshot off the interface thread with progress and Cancel: a
// cancelled run changes nothing, and a result whose document was edited meanwhile is dropped with
// a beep. Output goes back as the exact bytes written, never text repaired to U+FFFD. Main thread.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentToolRuns.h"
#include "App/DocumentToolsHost.h"
#include "Format/FormatController.h"
#include "Format/StructuredFormatter.h"
#include "Format/TextTransform.h"
#include "Model/ByteRange.h"
#include "platform/WindowPrompter.h"

namespace quarn {

class EditController;
class PieceTableBuffer;

class FormattingFlow {
 public:
  static constexpr int64_t kInMemoryLimit = 16'777'216;
  static constexpr const char* kFormatFailed = "Couldn’t format this document";

  explicit FormattingFlow(DocumentToolsHost& host);
  FormattingFlow(const FormattingFlow&) = delete;
  FormattingFlow& operator=(const FormattingFlow&) = delete;

  // JSON, XML or TOML with a file (an untitled document has no language).
  static bool canFormat(const std::optional<std::filesystem::path>& fileURL);
  // JSON or XML with a file.
  static std::shared_ptr<const StructuredMinifier> minifier(const std::optional<std::filesystem::path>& fileURL);

  // "Formatted" and "Minified".
  void formatDocument();
  void minifyDocument();
  // The selected lines at once; without a selection the whole document after a confirmation.
  void applyTextTransform(TextTransform transform);
  // "Sort Lines" and "Remove Duplicate Lines" of the selected lines, read and rewritten on the pool;
  // a refusal is shown.
  void sortSelectedLines();
  void removeDuplicateSelectedLines();

  bool isRunning() const { return runs_.isRunning(); }
  // Stops the run in progress; nothing changes.
  void cancel() { runs_.cancel(); }

  // The confirmation of a whole-document transform and its undo name.
  static AlertRequest confirmation(TextTransform transform);
  static std::string actionName(TextTransform transform);
  // "Couldn’t format this document" with, when the error has a position, " at line L (byte B).".
  static AlertRequest formatErrorAlert(const FormatError& error, const PieceTableBuffer* buffer);

  // Runs with progress shown after this pause, so a quick one never flashes the banner.
  std::chrono::milliseconds progressDelay{300};

 private:
  using Run = DocumentToolRuns::Run;
  using InMemory = std::function<Bytes(DocumentByteReader&, const FormatRun&)>;
  using ToFile = std::function<void(DocumentByteReader&, const std::filesystem::path&, const FormatRun&)>;

  void runFormat(const std::string& verb, const std::string& activity, InMemory inMemory, ToFile toFile);
  // Replaces `range` (whole lines, or the whole document) by the output of a run over its bytes.
  void runInMemory(ByteRange range, const std::string& verb, const std::string& activity, InMemory inMemory);
  void runToFile(const std::filesystem::path& url, const std::string& verb, const std::string& activity, ToFile toFile);
  // A FormatError's offset counts from `base` in the snapshot.
  void presentFailure(std::exception_ptr error, const PieceTableBuffer* snapshot, int64_t base);
  void transformLines(bool sort);

  DocumentToolsHost& host_;
  FormatController controller_{kInMemoryLimit};
  DocumentToolRuns runs_{host_};
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
