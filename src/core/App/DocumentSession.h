#pragma once
// The document of one window: its content provider, its buffer, the file it came from and the
// identity that file had when it was opened or last saved, and the encoding chosen when it was
// opened. Every open passes through three decisions made here: which provider serves a local path,
// how a prepared provider and buffer replace the previous document, and which lens the document
// opens in. After a save the save coordinator moves the session onto the written file with
// rebaseline. Main thread only.
//
// A window installs a local document in this order: makeProvider, the buffer over it (4 MiB
// chunks; its line index starts), cancelIndexing, open, the window's own set-up, decideViewMode.
// Remote and in-memory documents skip makeProvider.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "App/LineEndingSample.h"
#include "App/SelectionCountSample.h"
#include "Encoding/DetectedEncoding.h"
#include "Markdown/MarkdownRenderPolicy.h"
#include "Model/ContentProvider.h"
#include "Model/DocumentViewMode.h"
#include "Persistence/FileIdentity.h"

namespace quarn {

class PieceTableBuffer;

class DocumentSession {
 public:
  // A provider with the buffer already made over it.
  struct PreparedDocument {
    std::shared_ptr<ContentProvider> provider;
    std::shared_ptr<PieceTableBuffer> buffer;
  };

  // An empty session; document windows use the application's policy (the default).
  explicit DocumentSession(MarkdownRenderPolicy markdownPolicy = {}) : markdownPolicy(markdownPolicy) {}
  DocumentSession(const DocumentSession&) = delete;
  DocumentSession& operator=(const DocumentSession&) = delete;

  // The provider for a local path: block devices and disk images get a block-device provider
  // (read-write, else read-only), anything else a local-file provider. Throws the provider's open
  // error. Changes nothing.
  static std::shared_ptr<ContentProvider> makeProvider(const std::filesystem::path& url);

  // Adopts a prepared document: the old buffer's indexing is cancelled, the baseline identity is
  // the provider's own or, failing that, the file's now. Calls onIndexScanStarted; returns the buffer.
  std::shared_ptr<PieceTableBuffer> open(PreparedDocument prepared,
                                         const std::optional<std::filesystem::path>& fileURL);
  // Cancels the line index of the document buffer; nothing without a buffer.
  void cancelIndexing();
  // Moves the buffer onto a new provider of the same document, typically the file just saved: it
  // drops its edits and indexes anew. The identity comes from the provider, else from `at`, else
  // from fileURL, which is left as it is. Refuses sizes beyond signed 64-bit offsets and passes on
  // the buffer's error; either way the session is unchanged. With a buffer installed,
  // onWillRebaseline comes first, then onIndexScanStarted and onRebaseline.
  void rebaseline(std::shared_ptr<ContentProvider> onto, const std::optional<std::filesystem::path>& at);
  // Detects the encoding from the provider's first bytes (or takes the forced one), stores it with
  // its byte-order-mark length, and answers the lens the document opens in. Never fails: an
  // unreadable provider reads as empty UTF-8 text.
  DocumentViewMode decideViewMode(ContentProvider& provider, const std::optional<std::filesystem::path>& pathURL,
                                  std::optional<DetectedEncoding> forced);

  const MarkdownRenderPolicy markdownPolicy;
  std::shared_ptr<ContentProvider> provider;
  std::shared_ptr<PieceTableBuffer> documentBuffer;
  // The local file the document was opened from; nothing for untitled documents and documents
  // without a local file of their own. A save under a new name sets it.
  std::optional<std::filesystem::path> fileURL;
  std::optional<FileIdentity> baselineIdentity;
  DetectedEncoding encoding = DetectedEncoding::utf8();
  int64_t bomLength = 0;
  // The line ending of the provider's saved bytes, as the inspector shows it.
  LineEndingSample lineEndingSample;
  // The text selection's lines and characters, as the inspector shows them.
  SelectionCountSample selectionCountSample;
  // A rebaseline is about to move the buffer onto the new provider, whose lines are then counted
  // anew: the views note where they are while the lines counted are still the document's.
  std::function<void()> onWillRebaseline;
  // A new line-index scan began (open, rebaseline).
  std::function<void()> onIndexScanStarted;
  // After a rebaseline: the editor re-binds to the new line index.
  std::function<void()> onRebaseline;
};

}  // namespace quarn
