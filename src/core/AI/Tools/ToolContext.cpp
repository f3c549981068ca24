/*
 * Builds the set of closures the tools call and fills every gap among the eight taken by the
 * constructor, so that callers can invoke those without a null check. The three Later closures
 * aren't touched: they stay empty until someone sets them, and that emptiness is what tells the
 * dispatcher to use the immediate ones.
 */
#include "AI/Tools/ToolContext.h"

namespace quarn {

// The parameters hide the members of the same name and have been moved from by the time the body
// runs, so each test and assignment there must go through this->.
ToolContext::ToolContext(ReadFileRange readFileRange, Search search, Outline outline, EnclosingNode enclosingNode,
                         ListProjectFiles listProjectFiles, ProposeEdit proposeEdit, InvalidReason invalidReason,
                         ValidateProposal validateProposal)
    : readFileRange(std::move(readFileRange)),
      search(std::move(search)),
      outline(std::move(outline)),
      enclosingNode(std::move(enclosingNode)),
      listProjectFiles(std::move(listProjectFiles)),
      proposeEdit(std::move(proposeEdit)),
      invalidReason(std::move(invalidReason)),
      validateProposal(std::move(validateProposal)) {
  // A closure left out answers as the empty context does, so a call never lands on nothing.
  if (!this->readFileRange) {
    this->readFileRange = [](const std::optional<std::string>&, int64_t, int64_t) {
      return std::string(kNoActiveDocumentMessage);
    };
  }
  if (!this->search) this->search = [](const std::string&, int64_t) { return std::vector<std::string>(); };
  if (!this->outline) this->outline = [](const std::optional<std::string>&) { return std::vector<std::string>(); };
  if (!this->enclosingNode) this->enclosingNode = [](int64_t) { return std::optional<std::string>(); };
  if (!this->listProjectFiles) this->listProjectFiles = [](int64_t) { return std::vector<std::string>(); };
  if (!this->proposeEdit) {
    this->proposeEdit = [](const std::vector<EditProposal::Op>&) { return std::string(kNoActiveDocumentMessage); };
  }
  if (!this->invalidReason) this->invalidReason = [] { return std::optional<std::string>(); };
  if (!this->validateProposal) {
    this->validateProposal = [](const std::vector<EditProposal::Op>&) { return std::optional<std::string>(); };
  }
}

ToolContext ToolContext::empty() { return ToolContext(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }

}  // namespace quarn
