#pragma once
// Validating the document against a JSON Schema file the user picks, and writing the selected
// bytes to a new file. Once the file is chosen, both work on a snapshot of the document on the
// pool, with the progress banner and Cancel of the document tools (a cancelled run shows nothing
// and an export cancelled leaves the target as it was), and report in a sheet. Main thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentToolRuns.h"
#include "App/DocumentToolsHost.h"
#include "Format/JSONSchemaValidator.h"
#include "Model/DocumentByteReader.h"
#include "platform/WindowPrompter.h"

namespace quarn {

class SchemaExportFlow {
 public:
  // Validation holds the document in memory as parsed JSON, several times its size: it takes no
  // more than a copy to the clipboard may, and so does the schema.
  static constexpr int64_t kMaxValidationBytes = 268'435'456;
  static constexpr const char* kCouldNotValidate = "Couldn’t validate";

  explicit SchemaExportFlow(DocumentToolsHost& host) : host_(host) {}
  SchemaExportFlow(const SchemaExportFlow&) = delete;
  SchemaExportFlow& operator=(const SchemaExportFlow&) = delete;

  void validateAgainstSchema();
  // Needs a non-empty selection.
  void exportSelectionToFile();

  bool isRunning() const { return runs_.isRunning(); }
  // Stops the run in progress: nothing is shown, nothing written.
  void cancel() { runs_.cancel(); }

  // "Valid ✓", "N schema violation(s)" listing the first twelve, or "Validation stopped early"
  // with where and why, and the violations found before it.
  static AlertRequest validationAlert(const SchemaValidation& result, const std::string& schemaName);
  // Reads the schema and the document as JSON (a bare value allowed) and validates; the alert when
  // they cannot be read or parsed, nothing when the run was cancelled. Any thread.
  static std::optional<AlertRequest> validate(DocumentByteReader& document, const std::filesystem::path& schemaURL,
                                              const FormatRun& run, SchemaValidationLimits limits = {});
  // "The document is 300 MB. Quarn validates at most 268.4 MB of JSON against a schema."
  static std::string tooLargeMessage(int64_t byteCount);
  // "<name without extension>-excerpt", "selection-excerpt" for an untitled document.
  static std::string exportName(const std::optional<std::filesystem::path>& fileURL);

  // Runs show their progress after this pause, so a quick one never flashes the banner.
  std::chrono::milliseconds progressDelay{300};

 private:
  // The alert a run of work ends with, if any; nothing once it was cancelled.
  using Work = std::function<std::optional<AlertRequest>(const FormatRun& run)>;
  // Runs the work on a snapshot on the pool with progress and Cancel, then shows its alert.
  void runOnPool(const std::string& activity, int64_t byteCount, Work work);

  DocumentToolsHost& host_;
  DocumentToolRuns runs_{host_};
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
