/*
 * Checks by scope and page count when printing asks first, and the exact alert it then shows. The
 * limit is tested from both sides: a whole document of 20 pages gives no question, one of 21 does,
 * while other scopes give none even at 500.
 */
#include "Print/PrintConfirmation.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(PrintConfirmationTest, OnlyALongWholeDocumentAsks) {
  struct Case {
    PrintScope scope;
    int64_t pages;
    bool asks;
  };
  const Case cases[] = {
      {PrintScope::wholeDocument, 1, false}, {PrintScope::wholeDocument, 20, false},
      {PrintScope::wholeDocument, 21, true}, {PrintScope::wholeDocument, 5000, true},
      {PrintScope::selection, 500, false},   {PrintScope::currentPage, 500, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrintConfirmation::question(c.scope, c.pages).has_value(), c.asks) << toString(c.scope) << " " << c.pages;

  EXPECT_EQ(PrintConfirmation::question(PrintScope::wholeDocument, 21),
            (AlertRequest{AlertRequest::Style::warning,
                          "Print all 21 pages?",
                          "This will print the whole document (21 pages).",
                          {"Print", "Cancel"}}));
}
