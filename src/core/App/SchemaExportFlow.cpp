#include "App/SchemaExportFlow.h"

#include <algorithm>

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Persistence/SelectionExporter.h"
#include "platform/RegularFile.h"
#include "platform/SystemError.h"

namespace quarn {

namespace {

constexpr const char* kCouldNotValidate = "Couldn’t validate";
constexpr size_t kListedViolations = 12;

// JSON text as bytes or as a string.
template <class Text>
std::optional<nlohmann::json> parsed(const Text& text) {
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

AlertRequest SchemaExportFlow::validationAlert(const std::vector<SchemaDiagnostic>& diagnostics,
                                               const std::string& schemaName) {
  if (diagnostics.empty())
    return {AlertRequest::Style::informational, "Valid ✓", "The document satisfies “" + schemaName + "”.", {}};
  const size_t count = diagnostics.size();
  std::string detail;
  for (size_t i = 0; i < std::min(count, kListedViolations); ++i) {
    if (i > 0) detail += "\n";
    detail += "• " + diagnostics[i].path + ": " + diagnostics[i].message;
  }
  if (count > kListedViolations) detail += "\n… and " + std::to_string(count - kListedViolations) + " more.";
  return {
      AlertRequest::Style::warning, std::to_string(count) + " schema violation" + (count == 1 ? "" : "s"), detail, {}};
}

AlertRequest SchemaExportFlow::validate(const Bytes& document, const std::filesystem::path& schemaURL) {
  int error = 0;
  const std::optional<std::string> schemaText = readRegularFile(schemaURL, &error);
  if (!schemaText)
    return {AlertRequest::Style::warning,
            kCouldNotValidate,
            "The schema “" + schemaURL.filename().string() + "” could not be read (" + systemErrorText(error) + ").",
            {}};
  auto instance = parsed(document);
  auto schema = instance ? parsed(*schemaText) : std::nullopt;
  if (!instance || !schema)
    return {AlertRequest::Style::warning, kCouldNotValidate, "The document or schema isn’t valid JSON.", {}};
  return validationAlert(JSONSchemaValidator::validate(*instance, *schema), schemaURL.filename().string());
}

void SchemaExportFlow::validateAgainstSchema() {
  auto buffer = host_.documentBuffer();
  if (!buffer || host_.documentIsClosed()) return;
  WindowPrompter& prompter = host_.toolsPrompter();
  if (!prompter.confirmWholeDocumentRead(buffer->byteCount(), "Validate")) return;
  FilePanelRequest panel;
  panel.message = "Choose a JSON Schema to validate this document against.";
  std::weak_ptr<const int> alive = lifetime_;
  prompter.presentOpenPanel(panel, [this, alive](std::optional<std::filesystem::path> url) {
    if (!url || !alive.lock()) return;
    auto buffer = host_.documentBuffer();
    if (!buffer) return;
    const int64_t count = buffer->byteCount();
    Bytes document = buffer->bytes(ByteRange{0, count});
    if (int64_t(document.size()) < count) {
      host_.toolsPrompter().presentAlert(
          {AlertRequest::Style::warning, kCouldNotValidate, "The document could not be read completely.", {}}, nullptr);
      return;
    }
    host_.toolsPrompter().presentAlert(validate(document, *url), nullptr);
  });
}

std::string SchemaExportFlow::exportName(const std::optional<std::filesystem::path>& fileURL) {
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
    std::string failure;
    try {
      const auto outcome = SelectionExporter::exportRange(range, *buffer, *url);
      if (outcome.warning)
        host_.toolsPrompter().presentAlert(
            {AlertRequest::Style::warning, "Exported “" + url->filename().string() + "”", *outcome.warning, {}},
            nullptr);
      return;
    } catch (const std::exception& error) {
      failure = error.what();
    }
    host_.toolsPrompter().presentAlert(
        {AlertRequest::Style::warning, "Could not export “" + url->filename().string() + "”", failure, {}}, nullptr);
  });
}

}  // namespace quarn
