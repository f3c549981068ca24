#include "Commands/CodeCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "Format/TextTransform.h"
#include "platform/Dispatch.h"
#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::ScopedRegistry;

namespace {

// The five Code registrars in the document controller's order (other registrars run between them).
struct CodeRegistry : ScopedRegistry {
  CodeRegistry()
      : ScopedRegistry({CodeCommands::registerFolding, CodeCommands::registerEncoding, CodeCommands::registerFormatting,
                        CodeCommands::registerTransforms, CodeCommands::registerSelectionTransforms}) {
    // The conversion's test answers only on the thread that drains the main queue.
    MainQueue::adoptCurrentThread();
  }
};

const std::vector<std::string> kTextEdits{"transform.trimTrailing", "transform.collapseWhitespace",
                                          "transform.joinLines"};

}  // namespace

TEST(CodeCommandsTest, EachCommandIsEnabledByTheLensTheFileAndWhatTheWindowCanDo) {
  struct Case {
    const char* name;
    std::function<void(CodeRegistry&)> setUp;
    std::vector<std::string> enabled;
  };
  const Case cases[] = {
      {"no window", [](CodeRegistry& r) { r.current = nullptr; }, {}},
      // The rules are everybody's, so the window plays no part.
      {"no window but a highlight rule",
       [](CodeRegistry& r) {
         r.current = nullptr;
         r.app->highlightRules = true;
       },
       {"decorations.clearRules"}},
      {"no document", [](CodeRegistry& r) { r.window.document = false; }, {}},
      {"an untitled text document",
       [](CodeRegistry&) {},
       {"decorations.addRule", kTextEdits[0], kTextEdits[1], kTextEdits[2], "transform.filterCommand"}},
      {"foldable regions",
       [](CodeRegistry& r) {
         r.window.foldable = true;
         r.window.selection = true;
       },
       {"fold.toggle", "fold.all", "fold.unfoldAll", "decorations.addRule", kTextEdits[0], kTextEdits[1], kTextEdits[2],
        "lines.sort", "lines.dedup", "transform.filterCommand"}},
      {"foldable regions with soft wrap on",
       [](CodeRegistry& r) {
         r.window.foldable = true;
         r.window.wrap = true;
       },
       {"decorations.addRule", kTextEdits[0], kTextEdits[1], kTextEdits[2], "transform.filterCommand"}},
      {"a JSON file that can do everything",
       [](CodeRegistry& r) {
         r.window.file = "/data/records.json";
         r.window.selection = r.window.convertible = r.window.formattable = r.window.minifiable = true;
         r.app->highlightRules = true;
       },
       {"decorations.addRule", "decorations.clearRules", "encoding.reopen", "encoding.convertToUTF8", "format.document",
        "format.minify", kTextEdits[0], kTextEdits[1], kTextEdits[2], "lines.sort", "lines.dedup",
        "transform.filterCommand", "schema.validate"}},
      // Only reopening, converting and validating look past the lens.
      {"the same JSON file in the table lens",
       [](CodeRegistry& r) {
         r.window.mode = DocumentViewMode::table;
         r.window.file = "/data/records.json";
         r.window.foldable = r.window.selection = r.window.convertible = r.window.formattable = true;
         r.window.minifiable = true;
       },
       {"encoding.reopen", "encoding.convertToUTF8", "schema.validate"}},
      {"JSON text under another name",
       [](CodeRegistry& r) { r.window.file = "/data/records.txt"; },
       {"decorations.addRule", "encoding.reopen", kTextEdits[0], kTextEdits[1], kTextEdits[2],
        "transform.filterCommand"}},
      {"a JSON file in the byte lens",
       [](CodeRegistry& r) {
         r.window.mode = DocumentViewMode::bytes;
         r.window.file = "/data/records.JSON";
       },
       {"encoding.reopen", "schema.validate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeRegistry code;
    c.setUp(code);
    EXPECT_EQ(code.enabled(), c.enabled);
  }
}

TEST(CodeCommandsTest, TheConversionAnswersFalseOffTheMainThreadWithoutAskingTheWindow) {
  CodeRegistry code;
  code.window.convertible = true;
  std::optional<Command> convert = code.registry.command("encoding.convertToUTF8");
  ASSERT_TRUE(convert);
  EXPECT_TRUE(convert->isEnabled());
  bool elsewhere = true;
  std::thread([&] { elsewhere = convert->isEnabled(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(CodeCommandsTest, EachCommandRunsItsOperationOnTheWindow) {
  struct Case {
    const char* id;
    std::string call;
  };
  const Case cases[] = {
      {"fold.toggle", "toggleFoldAtCaret"},
      {"fold.all", "foldAll"},
      {"fold.unfoldAll", "unfoldAll"},
      {"decorations.addRule", "promptAddHighlightRule"},
      {"decorations.clearRules", "clearHighlightRules"},
      {"encoding.reopen", "promptReopenWithEncoding"},
      {"encoding.convertToUTF8", "convertToUTF8"},
      {"format.document", "formatDocument"},
      {"format.minify", "minifyDocument"},
      {"transform.trimTrailing", "applyTextTransform " + std::to_string(int(TextTransform::trimTrailingWhitespace))},
      {"transform.collapseWhitespace", "applyTextTransform " + std::to_string(int(TextTransform::collapseWhitespace))},
      {"transform.joinLines", "applyTextTransform " + std::to_string(int(TextTransform::joinLines))},
      {"lines.sort", "sortSelectedLines"},
      {"lines.dedup", "removeDuplicateSelectedLines"},
      {"transform.filterCommand", "filterThroughCommand"},
      {"schema.validate", "validateAgainstSchema"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CodeRegistry code;
    code.window.file = "/data/records.json";
    code.window.foldable = code.window.selection = code.window.convertible = true;
    code.window.formattable = code.window.minifiable = code.app->highlightRules = true;
    EXPECT_TRUE(code.registry.run(CommandID(c.id)));
    EXPECT_EQ(code.window.calls, std::vector<std::string>{c.call});
  }

  // Clearing the rules is enabled without a window, and then does nothing.
  CodeRegistry code;
  code.app->highlightRules = true;
  code.current = nullptr;
  EXPECT_TRUE(code.registry.run("decorations.clearRules"));
  EXPECT_TRUE(code.window.calls.empty());
}
