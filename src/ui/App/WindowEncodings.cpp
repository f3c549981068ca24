/*
 * Changes how the document's bytes are read, by loading its file again in a chosen encoding or by
 * putting a UTF-8 copy made in memory in its place. Both settle unsaved changes first, since both
 * work from bytes that lack them. A conversion goes from convertToUTF8 through the conversion flow
 * to installConverted, with a record of the buffer, edit controller and undo revision it began
 * with; a result whose document was replaced or edited since is dropped. The installed copy is
 * then marked as edited, at once or when the editor takes a controller.
 */
#include "ui/App/WindowEncodings.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "App/ConvertedDocument.h"
#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Model/PieceTableBuffer.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

// Members are initialised in the order the class declares them, not in the order of this list:
// progress_ is built from context_, so context_ has to stay declared before it.
WindowEncodings::WindowEncodings(WindowContext& context, WindowCommandContext& commands, WindowSaving& saving,
                                 WindowDiskHost& disk, WindowOpening& opening)
    : conversion(*this),
      context_(context),
      commands_(commands),
      saving_(saving),
      disk_(disk),
      opening_(opening),
      progress_(context_.runBanner()) {
  headerMenus_.attach(&context_.headerBar());
}

HeaderMenuContext WindowEncodings::headerMenuContext() const {
  HeaderMenuContext menus;
  menus.registry = commands_.registry();
  menus.isRemote = context_.remote().has_value();
  menus.hasFile = context_.session().fileURL.has_value();
  menus.encoding = context_.session().encoding;
  menus.canSave = saving_.canSave();
  return menus;
}

void WindowEncodings::reopen(DetectedEncoding encoding) {
  if (!disk_.flow.canReload() || !context_.session().fileURL) return;
  // A copy, because the question about unsaved changes and the load itself can both change the
  // session this path comes from.
  const std::filesystem::path url = *context_.session().fileURL;
  QPointer<QWidget> window(&context_.widget());
  // The window may close while the question is up; the pointer is then null and no member is
  // touched after it.
  if (!saving_.confirmProceedDiscardingChanges() || !window) return;
  opening_.loadFile(url, encoding);
}

void WindowEncodings::promptReopenWithEncoding() {
  if (!context_.session().fileURL) return;
  const std::vector<EncodingChoice> choices = HeaderMenus::reopenChoices();
  ChoicePromptRequest prompt;
  prompt.alert = {AlertRequest::Style::informational,
                  "Reopen with Encoding",
                  "Re-decode the file as a chosen text encoding.",
                  {"Reopen", "Cancel"}};
  // The titles keep the order of the choices, so the index the prompt answers with is also the
  // index of the encoding.
  for (const EncodingChoice& choice : choices) prompt.choices.push_back(choice.title);
  // The encoding the document is shown in comes first to hand, as the header's menu marks it.
  const DetectedEncoding shown = context_.session().encoding;
  auto current = std::find_if(choices.begin(), choices.end(),
                              [&](const EncodingChoice& choice) { return choice.encoding == shown; });
  // If the shown encoding is the third choice, the distance is 2 and the prompt opens on index 2;
  // an encoding not in the list leaves the request's own default selection.
  if (current != choices.end()) prompt.selected = size_t(current - choices.begin());
  prompt.tooltip = "Re-decode the bytes as this encoding \u2014 the file on disk is unchanged";
  prompt.width = 200;
  prompt.height = 26;
  // The encodings live as long as the window.
  QPointer<QWidget> window(&context_.widget());
  // The list is captured by value, so the answer is looked up in the same choices that were shown.
  // An answer without an index reopens nothing.
  context_.prompter().presentChoicePrompt(prompt, [this, window, choices](std::optional<size_t> index) {
    if (window && index && *index < choices.size()) reopen(choices[*index].encoding);
  });
}

bool WindowEncodings::canConvertToUTF8() const {
  const DocumentSession& session = context_.session();
  if (!session.provider || !session.documentBuffer) return false;
  // installConverted asks this too, so a conversion started after a result arrived makes that
  // older result be dropped.
  if (session.encoding.kind() == DetectedEncoding::Kind::utf8 || conversion.isRunning()) return false;
  // Writable, or no file to examine; an unwritable file keeps its encoding.
  return !saving_.isLockedByUser() && saving_.isWritable();
}

void WindowEncodings::convertToUTF8(const WholeReadConfirmation& confirmWholeRead) {
  if (!canConvertToUTF8()) return;
  // The conversion reads the file, not the edits: unsaved changes are saved or given up first.
  if (!saving_.confirmProceedDiscardingChanges()) return;
  // Asked again because settling the changes may have saved the file or let the document, its
  // encoding or its lock change.
  if (!canConvertToUTF8()) return;
  const DocumentSession& session = context_.session();
  std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  std::shared_ptr<ContentProvider> provider = session.provider;
  // Limited before the cast to a signed count: 2^63 bytes would turn negative, and become 2^63 - 1
  // instead.
  const uint64_t count = std::min<uint64_t>(provider->byteCount(), uint64_t(INT64_MAX));
  QPointer<QWidget> window(&context_.widget());
  const bool agreed = confirmWholeRead
                          ? confirmWholeRead(int64_t(count), "Convert to UTF-8")
                          : context_.prompter().confirmWholeDocumentRead(int64_t(count), "Convert to UTF-8");
  if (!agreed || !window) return;
  // The local buffer pointer keeps the first document's buffer alive during the question, so a new
  // buffer cannot have the same address and pass for it.
  if (session.documentBuffer != buffer || !canConvertToUTF8()) return;
  std::shared_ptr<EditController> controller = context_.editorView().editController();
  // The record holds the buffer and controller weakly, so a waiting result does not by itself keep
  // them alive. Without a controller the revision counts as 0.
  const Converting converting{buffer, controller, controller ? controller->undo->revision() : 0};
  conversion.start(provider, session.encoding, session.bomLength, context_.identity().name,
                   [this, window, converting](Bytes text) {
                     if (!window) return;
                     // The converted text replaces the document in its turn after what the user
                     // did before it, which an edit then keeps.
                     context_.editorView().input().afterWaiting(
                         [this, window, converting, text = std::move(text)]() mutable {
                           if (window) installConverted(std::move(text), converting);
                         });
                   });
}

void WindowEncodings::installConverted(Bytes text, const Converting& converting) {
  const DocumentSession& session = context_.session();
  // An edit meanwhile is not in the file's bytes: the result is dropped rather than lose it. An
  // editing controller that came with the index since has no edits of its own yet.
  std::shared_ptr<EditController> now = context_.editorView().editController();
  std::shared_ptr<EditController> before = converting.controller.lock();
  // With the same controller, a start at revision 4 and 5 now means an edit. With a different one,
  // it counts as edited if the first still lives or the new one is past revision 0. With no
  // controller now, nothing counts as edited.
  const bool edited = now && (now == before ? now->undo->revision() != converting.revision
                                            : before != nullptr || now->undo->revision() != 0);
  // The session's buffer is tested for null first, so that a missing buffer and an expired weak
  // pointer do not pass as the same document.
  if (!session.documentBuffer || session.documentBuffer != converting.buffer.lock() || edited || !canConvertToUTF8()) {
    context_.prompter().beep();
    return;
  }
  // Named and saved as the document it replaces: the same file, host or copy.
  const DocumentIdentity identity = context_.identity();
  const std::optional<std::filesystem::path> url = session.fileURL;
  QWidget& window = context_.widget();
  // Both titles are read before the new document is set up and put back after it, so the window
  // keeps the name it had.
  const QString title = window.windowTitle();
  const QString tabTitle = window.windowIconText();
  auto converted = ConvertedDocument::provider(std::move(text), session.provider);
  if (!opening_.setUpDocument(converted, url, identity, DetectedEncoding::utf8())) return;
  window.setWindowTitle(title);
  window.setWindowIconText(tabTitle);
  markDocumentDirtyWhenEditable();
}

void WindowEncodings::presentConversionFailure(const std::string& message) {
  context_.runBanner().showRunMessage(message, {});
}

void WindowEncodings::markDocumentDirtyWhenEditable() {
  dirtyWhenEditable_ = true;
  // The flag is set before this call, which uses it up; without a controller it stays set until
  // the listener call comes.
  if (context_.editorView().editController()) editableDidChange();
}

void WindowEncodings::editableDidChange() {
  // The flag is cleared whatever follows, so one request marks one document and a later controller
  // does not start out edited.
  if (!std::exchange(dirtyWhenEditable_, false)) return;
  std::shared_ptr<EditController> controller = context_.editorView().editController();
  if (!controller) return;
  controller->undo->markDirty();
  context_.widget().setWindowModified(true);
  // Comes last, so the header is computed with the edited mark already in place.
  disk_.refreshHeaderState();
}

}  // namespace quarn
