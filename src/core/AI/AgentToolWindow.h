#pragma once
// What a document window gives the assistant's tools: its document, its edit state, its structure
// and the review of proposed edits. The tools hold it weakly, so a finished turn never keeps a
// closed window alive. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Edits/EditProposal.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Outline/FlatOutline.h"

namespace quarn {

class AgentToolWindow {
 public:
  virtual ~AgentToolWindow() = default;
  virtual bool isDocumentClosed() const = 0;
  // The document's buffer now; another one once another file is opened in the window.
  virtual std::shared_ptr<PieceTableBuffer> documentBuffer() const = 0;
  // None until the editor is set up for the document.
  virtual std::shared_ptr<EditController> documentEditController() const = 0;
  virtual bool showsTextLens() const = 0;
  // The structure outline in reading order while the text lens is shown; empty otherwise.
  virtual std::vector<FlatSymbol> toolOutline() const = 0;
  // The innermost structure node around the offset while the text lens is shown.
  virtual std::optional<ByteRange> toolEnclosingNode(int64_t byteOffset) const = 0;
  // Shows the proposal for the user's review and returns at once; nothing is applied here.
  virtual void presentProposal(const EditProposal& proposal) = 0;
};

}  // namespace quarn
