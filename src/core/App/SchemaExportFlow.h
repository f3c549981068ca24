#pragma once
// Validating the document against a JSON Schema file the user picks, and writing the selected
// bytes to a new file. Both read on the interface thread once the file is chosen and report in a
// sheet. Main thread.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/DocumentToolsHost.h"
#include "Format/JSONSchemaValidator.h"
#include "platform/WindowPrompter.h"

namespace quarn {

class SchemaExportFlow {
 public:
  explicit SchemaExportFlow(DocumentToolsHost& host) : host_(host) {}
  SchemaExportFlow(const SchemaExportFlow&) = delete;
  SchemaExportFlow& operator=(const SchemaExportFlow&) = delete;

  void validateAgainstSchema();
  // Needs a non-empty selection.
  void exportSelectionToFile();

  // "Valid ✓", or "N schema violation(s)" listing the first twelve.
  static AlertRequest validationAlert(const std::vector<SchemaDiagnostic>& diagnostics, const std::string& schemaName);
  // The document and the schema as JSON (a bare value allowed); the alert when they cannot be read
  // or parsed.
  static AlertRequest validate(const Bytes& document, const std::filesystem::path& schemaURL);
  // "<name without extension>-excerpt", "selection-excerpt" for an untitled document.
  static std::string exportName(const std::optional<std::filesystem::path>& fileURL);

 private:
  DocumentToolsHost& host_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
