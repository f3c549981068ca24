#pragma once
// The text lens: the window's editor view as a lens. It adds nothing to the screen; it reports the
// caret, performs go-to requests and inserts command output through the editor's controller. It
// owns the binding of the editor to the window's document (TextLensBinding), the one configurer
// of the editor.
#include <functional>
#include <memory>
#include <optional>

#include "ui/Lenses/LensMode.h"

namespace quarn {

class DocumentSession;
class EditorView;
class TextBuffer;
class TextLensBinding;
class TextLensHost;

class TextLensMode final : public LensMode {
 public:
  static constexpr const char* kInsertCommandOutput = "Insert Command Output";

  // The window owns the editor view and outlives the lens.
  explicit TextLensMode(EditorView& editorView);
  ~TextLensMode() override;

  EditorView& editorView() const { return editorView_; }
  // Binds the editor to the window's document once; the window owns the session and the host and
  // outlives the lens.
  void bind(DocumentSession& session, TextLensHost& host);
  // Only after bind.
  TextLensBinding& binding() const { return *binding_; }
  // Run on every activation, after the binding brought the change bars up to date.
  std::function<void()> onActivate;

  QWidget* view() const override;
  std::vector<QWidget*> ribbonItems() const override { return {}; }
  std::string displayName() const override { return "Text"; }
  std::string symbolName() const override { return "doc.plaintext"; }

  // The head of the primary selection; nothing without an edit controller.
  std::optional<int64_t> caretByteOffset() const override;
  LensGoToPrompt goToPrompt() const override { return LensGoToPrompt::line; }
  bool supportsByteAddressing() const override { return true; }
  // A line or row scrolls the editor to it; an offset places the caret there (with a controller)
  // and focuses the editor. Always handled.
  bool goTo(const LensGoTo& target, PieceTableBuffer& buffer) override;
  // The first byte of the editor's top line (or the byte the editor still waits to reach). The
  // line holding a byte becomes the top line, once the line index has counted it (until then the
  // editor shows the last line counted, and gives the byte up when it is moved); a caret left off
  // the screen comes to the start of the first line shown, once the document takes edits. A byte
  // the editor already waits for leaves it where it is.
  std::optional<int64_t> readingOffset() const override;
  bool showReadingOffset(int64_t offset, PieceTableBuffer& buffer) override;
  // The document is about to be counted anew with the lines it has now (a save opens it again on
  // the file written): the editor keeps its top line and its caret through the count, and the
  // reading position stays the top line's first byte until the count reaches it.
  void keepPlaceWhileRecounted();

  // The context is not used: the editor view is bound to the document by the window.
  void activate(const LensContext& context) override;
  // The caret's line and byte column, counted from 1; none without an edit controller. While the
  // document is counted anew, the caret's place as it was before the count (the text is the same),
  // else none while its line is not counted yet: never a place the caret is not at.
  StatusReadout statusReadout() const override;
  void makeFirstResponder(QWidget* window) override;
  // Replaces the primary selection by the text as one undo step.
  void insertText(const std::string& text, EditController& editController) override;
  // The line index advanced: a byte waited for goes to the top once its line is counted, and a
  // caret owed to the first line shown goes there once the document takes edits.
  void contentDidChange(EditController* editController) override;

 private:
  // The line holding the byte, once the index has counted it.
  std::optional<int64_t> countedLine(int64_t offset) const;
  // Shows the byte's line, and with `bringsCaret` brings the caret onto the screen; false while
  // its line is not counted.
  bool showLineHolding(int64_t offset, bool bringsCaret);
  // A caret off the screen comes to the first line shown, now or once the document takes edits;
  // after what the user did before, when that waits, with the line holding `offset` shown again.
  void bringCaret(int64_t offset);
  bool takesEdits() const;

  EditorView& editorView_;
  std::unique_ptr<TextLensBinding> binding_;
  // A byte whose line the index has not counted yet, in which document, the top line the editor
  // was left at meanwhile, and whether the caret comes to the screen when the line is shown (after
  // a switch, not while a save's count keeps the caret).
  struct PendingOffset {
    int64_t offset = 0;
    std::weak_ptr<TextBuffer> document;
    int64_t top = 0;
    bool bringsCaret = true;
  };
  std::optional<PendingOffset> pending_;
  // The caret comes to the first line shown once the document takes edits.
  bool caretOwed_ = false;
  // The caret's place in the document about to be counted anew, read before the count began.
  struct KeptCaret {
    std::weak_ptr<TextBuffer> document;
    int64_t head = 0;
    StatusReadout readout;
  };
  std::optional<KeptCaret> keptCaret_;
  // The pending byte while the editor still shows the document where it was left.
  const PendingOffset* waiting() const;
};

}  // namespace quarn
