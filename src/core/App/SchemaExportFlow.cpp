/*
 * Validates a JSON document against a schema file, and exports the selection to a file, each as a
 * background run. Both entry points ask for a path, take a snapshot of the buffer and pass a work
 * function to runOnPool, which runs it on the global queue and brings its alert back to the main
 * queue. RunReader stands between the work and the snapshot, so each read checks for cancellation
 * and reports progress. The entry points beep instead of starting a second run while runs_ has one
 * going.
 */
#include "App/SchemaExportFlow.h"

#include <algorithm>
#include <istream>
#include <new>
#include <streambuf>

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Persistence/SelectionExporter.h"
#include "UI/DisplayText.h"
#include "platform/Dispatch.h"
#include "platform/RegularFile.h"
#include "platform/SystemError.h"

namespace quarn {

namespace {

constexpr size_t kListedViolations = 12;
constexpr const char* kNotJSON = "The document or schema isn’t valid JSON.";
constexpr const char* kOutOfMemory = "There was not enough memory to validate this document.";

AlertRequest couldNotValidate(std::string detail) {
  return {AlertRequest::Style::warning, SchemaExportFlow::kCouldNotValidate, std::move(detail), {}};
}

std::string violationCount(size_t count) {
  return std::to_string(count) + " schema violation" + (count == 1 ? "" : "s");
}

// "• path: message" for the first twelve, then how many more.
std::string violationList(const std::vector<SchemaDiagnostic>& diagnostics) {
  std::string list;
  for (size_t i = 0; i < std::min(diagnostics.size(), kListedViolations); ++i) {
    if (i > 0) list += "\n";
    list += "• " + diagnostics[i].path + ": " + diagnostics[i].message;
  }
  // With 15 diagnostics, twelve are listed and the last line says 3 more.
  if (diagnostics.size() > kListedViolations) {
    list += "\n… and " + std::to_string(diagnostics.size() - kListedViolations) + " more.";
  }
  return list;
}

// A reader that stops delivering once the run is cancelled and reports how far it got.
class RunReader final : public DocumentByteReader {
 public:
  RunReader(DocumentByteReader& base, int64_t origin, const FormatRun& run) : base_(base), origin_(origin), run_(run) {}
  int64_t byteCount() const override { return base_.byteCount(); }
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    // Zero looks like the end of the data to whoever reads, so a caller that must tell the two
    // apart has to ask the token as well.
    if (run_.cancellation && run_.cancellation->isCancelled()) return 0;
    const int64_t got = base_.read(from, into);
    // Progress counts from the start of the run's range: with an origin of 5,000, reading 100
    // bytes at 5,100 reports 200.
    if (got > 0 && run_.onProgress) run_.onProgress(from + got - origin_);
    return got;
  }

 private:
  // Borrowed, as the run is: both must outlive the reader.
  DocumentByteReader& base_;
  const int64_t origin_;
  const FormatRun& run_;
};

// The document as a stream for the JSON parser, read in order in pieces of 64 KiB.
class ReaderStreamBuffer final : public std::streambuf {
 public:
  explicit ReaderStreamBuffer(DocumentByteReader& reader) : reader_(reader), piece_(65'536) {}
  // Every byte was delivered.
  bool readToTheEnd() const { return next_ >= reader_.byteCount(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (readToTheEnd()) return traits_type::eof();
    const int64_t got = reader_.read(next_, std::span<uint8_t>(piece_.data(), piece_.size()));
    // A failed or cancelled read ends the stream with next_ still below the byte count, which
    // readToTheEnd then shows.
    if (got <= 0) return traits_type::eof();
    // Counts the bytes fetched, not those the parser has consumed. A short read is fine: the get
    // area covers just what came, and the next call goes on from here.
    next_ += got;
    char* start = reinterpret_cast<char*>(piece_.data());
    setg(start, start, start + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  DocumentByteReader& reader_;
  Bytes piece_;
  int64_t next_ = 0;
};

template <class Text>
std::optional<nlohmann::json> parsed(const Text& text) {
  // The last argument turns parse exceptions off, so bad JSON comes back as a discarded value;
  // running out of memory still throws.
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

std::string SchemaExportFlow::tooLargeMessage(int64_t byteCount) {
  return "The document is " + DisplayText::fileSize(byteCount) + ". Quarn validates at most " +
         DisplayText::fileSize(kMaxValidationBytes) + " of JSON against a schema.";
}

AlertRequest SchemaExportFlow::validationAlert(const SchemaValidation& result, const std::string& schemaName) {
  const std::vector<SchemaDiagnostic>& diagnostics = result.diagnostics;
  // Tested before the empty list, or a check cut short without a violation so far would be
  // announced as valid.
  if (const auto& stop = result.stoppedEarly) {
    std::string detail = "Stopped at " + stop->path + ": " + stop->message + ". The rest of the document was not checked.";
    if (!diagnostics.empty()) {
      detail += "\n\n" + violationCount(diagnostics.size()) + " found before that:\n" + violationList(diagnostics);
    }
    return {AlertRequest::Style::warning, "Validation stopped early", detail, {}};
  }
  if (diagnostics.empty()) {
    return {AlertRequest::Style::informational, "Valid ✓", "The document satisfies “" + schemaName + "”.", {}};
  }
  return {AlertRequest::Style::warning, violationCount(diagnostics.size()), violationList(diagnostics), {}};
}

// Returns nothing when the run was cancelled; otherwise there is an alert to show, for a failure
// as well as for a result.
std::optional<AlertRequest> SchemaExportFlow::validate(DocumentByteReader& document,
                                                       const std::filesystem::path& schemaURL, const FormatRun& run,
                                                       SchemaValidationLimits limits) {
  const auto cancelled = [&] { return run.cancellation && run.cancellation->isCancelled(); };
  const std::string schemaName = schemaURL.filename().string();
  if (document.byteCount() > kMaxValidationBytes) return couldNotValidate(tooLargeMessage(document.byteCount()));
  // Covers the steps whose memory grows with the input: the schema's text, both parsed trees and
  // the validation itself.
  try {
    int error = 0;
    std::optional<std::string> schemaText = readRegularFile(schemaURL, size_t(kMaxValidationBytes), &error);
    if (!schemaText) {
      return couldNotValidate("The schema “" + schemaName + "” could not be read (" + systemErrorText(error) + ").");
    }
    const std::optional<nlohmann::json> schema = parsed(*schemaText);
    // The text is no longer needed once parsed, so its memory is given back before the document is
    // parsed.
    schemaText.reset();
    if (cancelled()) return std::nullopt;
    if (!schema) return couldNotValidate(kNotJSON);

    RunReader reader(document, 0, run);
    ReaderStreamBuffer buffer(reader);
    std::istream stream(&buffer);
    const nlohmann::json instance = nlohmann::json::parse(stream, nullptr, false);
    // Asked before the result is looked at: a cancelled read cuts the stream short, and that must
    // not be shown as a fault of the document.
    if (cancelled()) return std::nullopt;
    if (!buffer.readToTheEnd()) return couldNotValidate("The document could not be read completely.");
    if (instance.is_discarded()) return couldNotValidate(kNotJSON);

    // The validator gets the same token, since the reader's check no longer helps once parsing is
    // over.
    limits.cancellation = run.cancellation;
    const SchemaValidation result = JSONSchemaValidator::validate(instance, *schema, limits);
    if (cancelled()) return std::nullopt;
    return validationAlert(result, schemaName);
  } catch (const std::bad_alloc&) {
    return couldNotValidate(kOutOfMemory);
  }
}

void SchemaExportFlow::runOnPool(const std::string& activity, int64_t byteCount, Work work) {
  auto run = runs_.start(activity, byteCount, progressDelay);
  std::weak_ptr<const int> alive = lifetime_;
  // The work runs off the main thread and gets only formatRun; the flow's members are used again
  // once back on the main queue, after the lifetime check.
  GlobalQueue::async([this, alive, run, work = std::move(work), formatRun = runs_.formatRun(run)] {
    auto alert = std::make_shared<std::optional<AlertRequest>>(work(formatRun));
    MainQueue::async([this, alive, run, alert] {
      // The lifetime comes first because runs_ belongs to the flow. A run that is no longer
      // current must not finish the one that replaced it.
      if (!alive.lock() || !runs_.isCurrent(run)) return;
      // Finished even when cancelled or when the document has closed, so that isRunning does not
      // block the next run; only the alert depends on those.
      runs_.finish(run);
      if (*alert && !run->token->isCancelled() && !host_.documentIsClosed()) {
        host_.toolsPrompter().presentAlert(**alert, nullptr);
      }
    });
  });
}

void SchemaExportFlow::validateAgainstSchema() {
  auto buffer = host_.documentBuffer();
  if (!buffer || host_.documentIsClosed()) return;
  WindowPrompter& prompter = host_.toolsPrompter();
  // Refuses before the user is asked for a schema. validate tests the size again, because the
  // document can grow while the panel is open.
  if (buffer->byteCount() > kMaxValidationBytes) {
    prompter.presentAlert(couldNotValidate(tooLargeMessage(buffer->byteCount())), nullptr);
    return;
  }
  FilePanelRequest panel;
  panel.message = "Choose a JSON Schema to validate this document against.";
  std::weak_ptr<const int> alive = lifetime_;
  prompter.presentOpenPanel(panel, [this, alive](std::optional<std::filesystem::path> url) {
    if (!url || !alive.lock()) return;
    // Fetched again, as the document may have been edited or replaced while the panel was open.
    auto buffer = host_.documentBuffer();
    if (!buffer) return;
    // Tested after the panel closes, since another run may have started in the meantime.
    if (runs_.isRunning()) {
      host_.toolsPrompter().beep();
      return;
    }
    auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
    // Captures the snapshot and the path but not the flow, so the work can finish after the flow
    // is gone.
    runOnPool("Validating", snapshot->byteCount(), [snapshot, url = *url](const FormatRun& run) {
      return validate(*snapshot, url, run);
    });
  });
}

std::string SchemaExportFlow::exportName(const std::optional<std::filesystem::path>& fileURL) {
  // Only the last extension goes: "report.json" becomes "report-excerpt" and "a.tar.gz" becomes
  // "a.tar-excerpt". Without a file the name is "selection-excerpt".
  return (fileURL ? fileURL->stem().string() : std::string("selection")) + "-excerpt";
}

void SchemaExportFlow::exportSelectionToFile() {
  auto buffer = host_.documentBuffer();
  auto editor = host_.documentEditController();
  if (!buffer || !editor || host_.documentIsClosed()) return;
  const ByteRange range = editor->carets().primary.range();
  if (range.count() == 0) return;
  FilePanelRequest panel;
  const auto fileURL = host_.documentFileURL();
  panel.proposedName = exportName(fileURL);
  if (fileURL) panel.directory = fileURL->parent_path();
  std::weak_ptr<const int> alive = lifetime_;
  host_.toolsPrompter().presentSavePanel(panel, [this, alive, range](std::optional<std::filesystem::path> url) {
    if (!url || !alive.lock()) return;
    auto buffer = host_.documentBuffer();
    if (!buffer) return;
    if (runs_.isRunning()) {
      host_.toolsPrompter().beep();
      return;
    }
    auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
    // The total matches the reader's origin: a selection from 5,000 to 6,000 has a total of 1,000,
    // and its last read reports 1,000.
    runOnPool("Exporting", range.count(), [snapshot, range, url = *url](const FormatRun& run) {
      // A cancelled run reads nothing more, so the export fails and the target stays as it was.
      RunReader reader(*snapshot, range.lower, run);
      const std::string name = "“" + url.filename().string() + "”";
      std::optional<AlertRequest> alert;
      try {
        const auto outcome = SelectionExporter::exportRange(range, reader, url);
        // An export without a warning leaves the alert empty, so runOnPool shows nothing.
        if (outcome.warning) alert = {AlertRequest::Style::warning, "Exported " + name, *outcome.warning, {}};
      } catch (const std::exception& error) {
        // A cancelled export that fails builds this alert too, but runOnPool drops it because the
        // token is cancelled.
        alert = {AlertRequest::Style::warning, "Could not export " + name, error.what(), {}};
      }
      return alert;
    });
  });
}

}  // namespace quarn
