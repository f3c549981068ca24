/*
 * Checks how print settings are read from and written to a JSON dictionary. Decoding must give
 * complete settings whatever JSON it gets, even an array or a bare string, and encoding must write
 * what decoding reads back.
 */
#include "Print/PrintSettings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace quarn;

TEST(PrintSettingsTest, DecodingFallsBackForEveryMissingOrStrangeValue) {
  struct Case {
    const char* dictionary;
    PrintSettings expected;
  };
  // A bad value falls back alone: with the scope "page" and line numbers false, the scope becomes
  // currentPage but the false is kept.
  const Case cases[] = {
      {R"({"quarn.print.scope": "selection", "quarn.print.lineNumbers": false})", {PrintScope::selection, false}},
      {R"({"quarn.print.scope": "wholeDocument", "quarn.print.lineNumbers": true})", {PrintScope::wholeDocument, true}},
      {R"({"quarn.print.scope": "currentPage"})", {PrintScope::currentPage, true}},
      // Any other scope, or none, is the current page; line numbers that are not a Boolean are on.
      {R"({"quarn.print.scope": "page", "quarn.print.lineNumbers": false})", {PrintScope::currentPage, false}},
      {R"({"quarn.print.scope": "Selection"})", {PrintScope::currentPage, true}},
      {R"({"quarn.print.scope": 2, "quarn.print.lineNumbers": 0})", {PrintScope::currentPage, true}},
      {R"({"quarn.print.scope": null, "quarn.print.lineNumbers": "false"})", {PrintScope::currentPage, true}},
      {R"({})", {PrintScope::currentPage, true}},
      {R"([])", {PrintScope::currentPage, true}},
      {R"("selection")", {PrintScope::currentPage, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrintSettings::decode(nlohmann::json::parse(c.dictionary)), c.expected) << c.dictionary;
}

TEST(PrintSettingsTest, EncodingWritesBothKeysOverEarlierValues) {
  // Starts with a scope of the wrong type and a key that is not a print setting: the 7 has to be
  // replaced, and "other" has to survive.
  nlohmann::json dictionary = {{"quarn.print.scope", 7}, {"other", "kept"}};
  PrintSettings{PrintScope::wholeDocument, false}.encode(dictionary);
  EXPECT_EQ(dictionary,
            nlohmann::json::parse(
                R"({"quarn.print.scope": "wholeDocument", "quarn.print.lineNumbers": false, "other": "kept"})"));
  for (PrintScope scope : {PrintScope::selection, PrintScope::currentPage, PrintScope::wholeDocument}) {
    for (bool numbers : {true, false}) {
      // A default-constructed json is null, so encode also has to cope with a value that is not an
      // object yet.
      nlohmann::json encoded;
      PrintSettings{scope, numbers}.encode(encoded);
      EXPECT_EQ(PrintSettings::decode(encoded), (PrintSettings{scope, numbers})) << toString(scope);
    }
  }
}
