/*
 * Checks which reason a request's scope gives for refusing proposed edits when several apply:
 * first the request's own invalid reason, then a document that is absent or locked, last ranges
 * that do not fit the text. The scope asks for its state through closures, so the test changes
 * local variables between calls and asks the same scope again.
 */
#include "AI/RequestScope.h"

#include <gtest/gtest.h>

#include "support/TestBuffers.h"

using namespace quarn;

namespace {

EditProposal::Op op(int64_t lower, int64_t upper) { return EditProposal::Op{{lower, upper}, "x"}; }

}  // namespace

TEST(RequestScopeTest, ProposalErrorsInTheirOrder) {
  std::shared_ptr<PieceTableBuffer> document = quarn::test::openIndexed("0123456789");
  std::optional<std::string> invalid;
  std::shared_ptr<PieceTableBuffer> shown = document;
  RequestScope scope;
  scope.invalidReason = [&] { return invalid; };
  scope.textDocument = [&] { return shown; };

  const std::string outside = "Proposed edit is outside the request's document.";
  const std::string noDocument = "No editable text document for this request.";
  const std::string changed = "The request's document changed or closed. Send a new request.";
  struct Case {
    const char* name;
    std::vector<EditProposal::Op> ops;
    std::optional<std::string> error;
  };
  // The document has 10 bytes, so 10..10 is still a valid insertion at its end, while 9..11
  // reaches one byte too far. One bad range refuses the whole list.
  const std::vector<Case> cases = {
      {"acceptable, overlapping and at the very end", {op(0, 10), op(2, 5), op(10, 10)}, std::nullopt},
      {"no op", {}, outside},
      {"ends beyond the document", {op(0, 1), op(9, 11)}, outside},
      {"starts before 0", {op(-1, 2)}, outside},
      {"reversed", {op(5, 3)}, outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scope.proposalError(c.ops), c.error);
  }

  document->explicitLock = true;
  // An empty list would be refused as outside; getting this message instead shows that the
  // document is checked before the edits.
  EXPECT_EQ(scope.proposalError({}), noDocument);
  document->explicitLock = false;
  shown = nullptr;  // window gone or another lens
  EXPECT_EQ(scope.proposalError({op(0, 1)}), noDocument);

  invalid = changed;
  // The document is still absent and the list empty, so the invalid reason wins over both.
  EXPECT_EQ(scope.proposalError({}), changed);
  shown = document;
  EXPECT_EQ(RequestScope::kDocumentChangedMessage, changed);
  EXPECT_EQ(scope.proposalError({op(0, 1)}), changed);
}
