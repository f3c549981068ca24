#pragma once
// The Markdown reading lens: on every activation it reads the whole document again (at most the
// policy's reading limit), parses it and shows it in a MarkdownView; a document over the limit or
// one that looks binary gets a notice instead. It keeps no document state of its own. Reading,
// parsing and building the text run on a worker over a snapshot of the document; the view shows
// the text when it is ready.
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Markdown/MarkdownRenderPolicy.h"
#include "Model/DocumentByteReader.h"
#include "ui/Lenses/LensMode.h"

class QWidget;

namespace quarn {

class MarkdownView;

class MarkdownLensMode final : public LensMode {
 public:
  static constexpr const char* kBinaryNotice =
      "This file isn\u2019t text \u2014 it can\u2019t be rendered as markdown. Use the byte or text lens.";

  explicit MarkdownLensMode(MarkdownRenderPolicy policy = {});
  ~MarkdownLensMode() override;
  MarkdownLensMode(const MarkdownLensMode&) = delete;
  MarkdownLensMode& operator=(const MarkdownLensMode&) = delete;

  // The root view: the Markdown view, which scrolls by itself. The window that places it owns it.
  QWidget* view() const override;
  std::vector<QWidget*> ribbonItems() const override { return {}; }
  MarkdownView* markdownView() const { return markdownView_; }
  const MarkdownRenderPolicy& policy() const { return policy_; }
  std::string displayName() const override { return "Markdown"; }
  std::string symbolName() const override { return "doc.richtext"; }

  // The context's buffer, file and sample; see render().
  void activate(const LensContext& context) override;
  StatusReadout statusReadout() const override { return StatusReadout::none(); }
  // Gives the text keyboard focus, when the view is in that window.
  void makeFirstResponder(QWidget* window) override;
  bool isApplicable(const LensContext& context) const override;

  // Offered for documents within the reading limit whose sample (at most 8,192 first bytes) is not
  // binary. Touches nothing but the count and the sample.
  bool isApplicable(int64_t byteCount, std::span<const uint8_t> sample) const;
  // Shows the document: its current bytes (edits included) as UTF-8, invalid sequences replaced,
  // CR LF and then CR turned into LF. Relative images resolve against the file's folder; without a
  // file they stay unresolved. The document is read on a worker, so it must stay as it is: a
  // snapshot.
  void render(std::shared_ptr<DocumentByteReader> document, const std::optional<std::filesystem::path>& fileURL,
              std::span<const uint8_t> sample);

 private:
  MarkdownRenderPolicy policy_;
  QPointer<MarkdownView> markdownView_;
};

}  // namespace quarn
