#pragma once
// The Code menu of one window: folds and highlight rules through the text lens binding, encodings
// through the window's encodings, formatting, transforms, filters and schema checks through its
// document tools. Owned by the window. Main thread.
#include <functional>

#include "Commands/CommandScope.h"

namespace quarn {

class TextLensBinding;
class WindowContext;
class WindowEncodings;
class WindowToolsHost;

class CodeCommandFamily final : public CodeCommandActions {
 public:
  // The areas it calls; the tools host is made on first use.
  struct Areas {
    WindowContext& context;
    TextLensBinding& text;
    WindowEncodings& encodings;
    std::function<WindowToolsHost&()> tools;
  };

  explicit CodeCommandFamily(Areas areas) : areas_(std::move(areas)) {}
  CodeCommandFamily(const CodeCommandFamily&) = delete;
  CodeCommandFamily& operator=(const CodeCommandFamily&) = delete;

  bool isWrapEnabled() const override;
  bool hasFoldableRegions() const override;
  void toggleFoldAtCaret() override;
  void foldAll() override;
  void unfoldAll() override;
  void promptAddHighlightRule() override;
  void clearHighlightRules() override;
  void promptReopenWithEncoding() override;
  bool canConvertToUTF8() const override;
  void convertToUTF8() override;
  // A document whose language has a formatter.
  bool canFormat() const override;
  void formatDocument() override;
  bool canMinify() const override;
  void minifyDocument() override;
  // Nothing once the document was closed.
  void applyTextTransform(TextTransform transform) override;
  void sortSelectedLines() override;
  void removeDuplicateSelectedLines() override;
  // Nothing once the document was closed.
  void filterThroughCommand() override;
  void validateAgainstSchema() override;

 private:
  TextLensBinding& text() const;
  WindowToolsHost& tools() const;

  Areas areas_;
};

}  // namespace quarn
