#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <string>

#include "App/GrammarLoadMetrics.h"
#include "App/KeyValueSections.h"
#include "App/RecentFiles.h"
#include "Decorations/CompositeDecorationProvider.h"
#include "Decorations/RuleModel.h"
#include "Editing/EditController.h"
#include "Language/PlainHighlightProvider.h"
#include "Language/TreeSitter/GrammarLoader.h"
#include "Language/TreeSitter/TreeSitterHighlighter.h"
#include "Model/PieceTableBuffer.h"
#include "Outline/OutlineModeStructureProvider.h"
#include "Settings/AppSettings.h"
#include "Settings/ViewPreferences.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "support/ScriptedPrompter.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/SystemRecentDocuments.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Decorations/HighlightRuleEditor.h"
#include "ui/Edits/SelfDiffReviewView.h"
#include "ui/Edits/SelfDiffWindowController.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/MinimapView.h"
#include "ui/Rendering/ScrollHost.h"

using namespace quarn;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

// The lens the window's binding and bars take as current, without showing its view.
void setLens(MainWindowController& window, DocumentViewMode lens) { window.windowLenses().presenter->viewMode = lens; }

// A blank line, then {"items": [ {"id": 0, ...}, ... ]} with every bracket on a line of its own:
// item i opens on line 3 + 7 i.
std::string nestedJSON(int items) {
  std::string text = "\n{\n  \"items\": [\n";
  for (int i = 0; i < items; ++i) {
    text +=
        "    {\n      \"id\": " + std::to_string(i) + ",\n      \"tags\": [\n        \"a\",\n        \"b\"\n      ]\n";
    text += i + 1 < items ? "    },\n" : "    }\n";
  }
  return text + "  ]\n}\n";
}

struct StructureFixture {
  // A window over the test's stores, rules and grammar queries, sized so that it shows rows.
  std::unique_ptr<MainWindowController> window() {
    MainWindowController::Services services{recent, system, grammars, {}};
    services.prompter = prompter;
    services.defaults = defaults;
    services.settings = settings;
    auto made = std::make_unique<MainWindowController>(services);
    made->textBinding().highlightRules = rules;
    made->textBinding().highlighterServices = {test::bundleResources(), &MainQueue::asyncAfter};
    made->resize(900, 700);
    made->show();
    return made;
  }

  // The window over data.json holding nestedJSON(40), once its structure is parsed.
  std::unique_ptr<MainWindowController> nestedJSONWindow() {
    writeFile(dir / "data.json", nestedJSON(40));
    auto made = window();
    EXPECT_TRUE(made->opening().loadFile(dir / "data.json"));
    EXPECT_TRUE(waitFor([&] { return !made->editorView()->foldState.foldableByHeader().empty(); }));
    return made;
  }

  static bool waitFor(const std::function<bool()>& condition) {
    for (int turn = 0; turn < 600; ++turn) {
      if (MainQueue::runUntil(condition, std::chrono::milliseconds(20))) return true;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
  }

  static std::shared_ptr<EditController> editable(MainWindowController& window) {
    waitFor([&] { return window.editorView()->editController() != nullptr; });
    return window.editorView()->editController();
  }

  TempDir dir;
  std::shared_ptr<quarn::test::ScriptedPrompter> prompter = std::make_shared<quarn::test::ScriptedPrompter>();
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>(defaults);
  std::shared_ptr<RuleModel> rules = std::make_shared<RuleModel>(dir / "rules.json");
  std::shared_ptr<RecentFiles> recent =
      std::make_shared<RecentFiles>(std::make_shared<JSONFileDefaultsStore>(dir / "recent.json"));
  std::shared_ptr<SystemRecentDocuments> system = std::make_shared<SystemRecentDocuments>(dir / "recent.xbel");
  std::shared_ptr<GrammarLoadMetrics> grammars = std::make_shared<GrammarLoadMetrics>();
};

std::vector<std::string> stickyTexts(const MainWindowController& window) {
  std::vector<std::string> texts;
  for (const auto& line : window.editorView()->canvas().stickyLines) texts.push_back(line.text);
  return texts;
}

}  // namespace

TEST(MainWindowControllerStructureTest, AJSONFileGetsStickyHeadersAndFolds) {
  StructureFixture fixture;
  auto window = fixture.nestedJSONWindow();
  EditorView& view = *window->editorView();
  ASSERT_TRUE(std::dynamic_pointer_cast<TreeSitterHighlighter>(view.canvas().highlightProvider));
  ASSERT_FALSE(view.foldState.foldableByHeader().empty());
  EXPECT_EQ(window->textBinding().currentStructureProvider(),
            std::dynamic_pointer_cast<StructureProvider>(view.canvas().highlightProvider));
  // The object, the array, each item and each item's tags.
  EXPECT_EQ(view.foldState.foldableByHeader().size(), 2u + 40u * 2u);

  ASSERT_TRUE(StructureFixture::editable(*window));
  // Line 11 is "id" of the second item: inside the outer object, the array and that item.
  view.goToLine(11);
  ASSERT_EQ(view.currentTopLine(), 11);
  const std::vector<std::string> expected{"{", "  \"items\": [", "    {"};
  EXPECT_EQ(stickyTexts(*window), expected);

  // A click on a sticky line moves the caret to its container in any lens.
  const int64_t itemStart = view.canvas().stickyLines[2].offset;
  EXPECT_EQ(view.buffer()->lineText(10), "    {");
  setLens(*window, DocumentViewMode::bytes);
  view.canvas().onStickyClicked(itemStart);
  EXPECT_EQ(view.editController()->carets().primary, Selection::caret(itemStart));
  // The symbol list's jump does nothing outside the text lens.
  window->textBinding().jumpToOffset(0);
  EXPECT_EQ(view.editController()->carets().primary, Selection::caret(itemStart));
  // No sticky lines outside the text lens, nor while wrapping, nor with the setting off.
  view.goToLine(11);
  window->textBinding().updateSticky();
  EXPECT_TRUE(stickyTexts(*window).empty());
  setLens(*window, DocumentViewMode::text);
  window->textBinding().updateSticky();
  EXPECT_EQ(stickyTexts(*window), expected);
  fixture.defaults->set(ViewPreferences::kStickyScrollEnabledKey, false);
  window->textBinding().updateSticky();
  EXPECT_TRUE(stickyTexts(*window).empty());
  fixture.defaults->set(ViewPreferences::kStickyScrollEnabledKey, true);
  window->textBinding().jumpToOffset(3);
  EXPECT_EQ(view.editController()->carets().primary, Selection::caret(3));

  // Fold at caret: the innermost region around line 11 is the second item.
  auto caretOnLine = [&](int64_t line) {
    const int64_t offset = view.buffer()->byteOffset(line);
    view.editController()->select({offset, offset});
  };
  caretOnLine(11);
  window->codeActions()->toggleFoldAtCaret();
  ASSERT_EQ(view.foldState.collapsed().size(), 1u);
  EXPECT_EQ(view.foldState.collapsed()[0].headerLine, 10);
  window->codeActions()->toggleFoldAtCaret();
  EXPECT_TRUE(view.foldState.collapsed().empty());
  // The blank first line is in no region.
  ASSERT_FALSE(view.foldState.headerLine(0));
  caretOnLine(0);
  window->codeActions()->toggleFoldAtCaret();
  EXPECT_TRUE(view.foldState.collapsed().empty());

  // Fold all does nothing while wrapping, and folds every region otherwise.
  view.setWrapEnabled(true);
  window->codeActions()->foldAll();
  EXPECT_TRUE(view.foldState.collapsed().empty());
  window->textBinding().updateSticky();
  EXPECT_TRUE(stickyTexts(*window).empty());
  view.setWrapEnabled(false);
  window->codeActions()->foldAll();
  EXPECT_EQ(view.foldState.collapsed().size(), view.foldState.foldableByHeader().size());

  // Another lens hands the editor no foldable regions.
  setLens(*window, DocumentViewMode::table);
  window->textBinding().updateFoldableRegions();
  EXPECT_TRUE(view.foldState.foldableByHeader().empty());
}

// With sticky headers on (the default), the caret's line never ends under the pinned rows, where
// typing would change a line the user cannot see: Go to Line, the arrows, Page Up and a find
// landing on a line show it below them, and a lens switch brings it there. The wheel scrolls without
// going back to the caret.
TEST(MainWindowControllerStructureTest, TheCaretStaysBelowTheStickyHeaders) {
  StructureFixture fixture;
  auto window = fixture.nestedJSONWindow();
  EditorView& view = *window->editorView();
  ASSERT_TRUE(StructureFixture::editable(*window));
  ASSERT_FALSE(view.foldState.foldableByHeader().empty());
  PieceTableBuffer& buffer = *window->session.documentBuffer;
  const VirtualScrollModel& model = view.scroll().model;
  auto caretLine = [&] { return buffer.position(view.editController()->carets().primary.head).line; };
  // The caret's line is in view and below the rows pinned over the top of the text.
  auto expectShown = [&](const std::string& road) {
    const int64_t line = caretLine();
    const double pinned = double(view.canvas().stickyLines.size());
    EXPECT_GE(double(line), model.topPosition + pinned)
        << road << ": line " << line << " under " << pinned << " pinned rows from the top " << model.topPosition;
    EXPECT_LE(double(line), model.topPosition + model.visibleLineCount - 1) << road;
  };

  // Go to Line as its sheet asks (menu and keys): line 21, in the third item's tags.
  window->goToHost().promptLine();
  fixture.prompter->answerText("21");
  ASSERT_EQ(caretLine(), 20);
  ASSERT_FALSE(view.canvas().stickyLines.empty());
  expectShown("Go to Line 21");

  // The arrows up, across the item's start and the end of the one before.
  for (int press = 1; press <= 9; ++press) {
    QTest::keyClick(&view, Qt::Key_Up);
    ASSERT_EQ(caretLine(), 20 - press);
    expectShown("Up arrow " + std::to_string(press));
  }

  // Page Up from the middle of the document.
  window->goToHost().promptLine();
  fixture.prompter->answerText("150");
  for (int press = 1; press <= 3; ++press) {
    QTest::keyClick(&view, Qt::Key_PageUp);
    expectShown("Page Up " + std::to_string(press));
  }

  // Find Previous landing on a line above the view: "id" of item 25 on line 179.
  window->goToHost().promptLine();
  fixture.prompter->answerText("251");
  window->goToHost().openFindBar();
  FindBarController& find = *window->layout().findBar();
  find.searchField()->setText("\"id\": 25,");
  ASSERT_TRUE(StructureFixture::waitFor(
      [&] { return find.model().session().scanComplete() && !find.model().session().matches().empty(); }));
  window->goToHost().findPrevious();
  ASSERT_TRUE(StructureFixture::waitFor([&] { return caretLine() == 179; })) << caretLine();
  expectShown("Find Previous");

  // The wheel scrolls three rows down and leaves the caret behind, under the pinned rows.
  const double top = model.topPosition;
  const int64_t head = view.editController()->carets().primary.head;
  QWheelEvent wheel(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), QPoint(0, 0),
                    QPoint(0, -120 * 3 / QApplication::wheelScrollLines()), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &wheel);
  EXPECT_EQ(model.topPosition, top + 3);
  EXPECT_EQ(view.editController()->carets().primary.head, head);

  // Through the byte lens and back the text keeps the line read at its top; the caret left out of
  // sight comes to the first line shown below the pinned rows.
  const int64_t read = view.currentTopLine();
  window->windowLenses().setViewMode(DocumentViewMode::bytes);
  window->windowLenses().setViewMode(DocumentViewMode::text);
  EXPECT_EQ(view.currentTopLine(), read);
  EXPECT_NE(view.editController()->carets().primary.head, head);
  expectShown("a lens switch");
}

// A document whose parse runs out of its budget keeps its fallback colours, and the inspector says
// why it has no syntax tree.
TEST(MainWindowControllerStructureTest, ADocumentPastItsParseBudgetSaysWhyInTheInspector) {
  // The test program has no grammars beside it: C comes from the build's folder.
  GrammarLoader::shared().setFolderSource([] { return std::vector<std::filesystem::path>{test::buildFolder()}; });
  StructureFixture fixture;
  std::string c;
  std::string json = "[";
  for (int i = 0; i < 5'000; ++i) {
    c += "int f(int x) { return x + 1; }\n";
    json += "{\"a\": [1, 2, 3]},\n";
  }
  writeFile(fixture.dir / "code.c", c);
  writeFile(fixture.dir / "data.json", json + "{}]\n");
  auto grammar = [](const MainWindowController& window) {
    for (const KeyValueSections::Section& section : window.inspector().inspectorState().sections)
      for (const KeyValueSections::Row& row : section.rows)
        if (section.title == "View" && row.label == "Grammar") return row.value;
    return std::string();
  };
  for (const char* name : {"code.c", "data.json"}) {
    SCOPED_TRACE(name);
    auto window = fixture.window();
    window->textBinding().highlighterServices.parseLimits = [](int64_t) {
      ParseLimits limits;
      limits.time = std::chrono::hours(1);
      limits.memoryBytes = int64_t(1) << 20;
      return limits;
    };
    ASSERT_TRUE(window->opening().loadFile(fixture.dir / name));
    const std::string language = std::string(name) == "code.c" ? "C" : "JSON";
    const std::string reason = language + " · Parsing needs more than 1 MiB: no syntax tree";
    ASSERT_TRUE(StructureFixture::waitFor([&] { return grammar(*window) == reason; })) << grammar(*window);
    HighlightProvider& colours = *window->editorView()->canvas().highlightProvider;
    EXPECT_EQ(colours.spans({0, 64}).empty(), language == "C");
    EXPECT_TRUE(window->editorView()->foldState.foldableByHeader().empty());
  }
}

TEST(MainWindowControllerStructureTest, ProvidersForBinaryAndUntitledDocumentsAndTheDecorationSettings) {
  StructureFixture fixture;
  std::string binary = "{\"a\": \"#ff0000\"}";
  binary.append(32, '\0');
  writeFile(fixture.dir / "binary.json", binary);
  auto window = fixture.window();
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "binary.json"));
  CanvasTextView& canvas = window->editorView()->canvas();
  EXPECT_TRUE(std::dynamic_pointer_cast<PlainHighlightProvider>(canvas.highlightProvider));
  EXPECT_EQ(window->textBinding().currentStructureProvider(), nullptr);
  // Values are on by default.
  EXPECT_TRUE(std::dynamic_pointer_cast<CompositeDecorationProvider>(canvas.decorationProvider));

  window->opening().setUpUntitled();
  EXPECT_TRUE(std::dynamic_pointer_cast<PlainHighlightProvider>(canvas.highlightProvider));

  // Values off, no rules: no decoration provider at all, once the window hears the toggles changed.
  fixture.defaults->set(ViewPreferences::kValueDecorationsEnabledKey, false);
  NotificationCenter::defaultCenter().post(kViewPreferencesChangedNotification);
  EXPECT_EQ(canvas.decorationProvider, nullptr);

  // A rule whose pattern does not compile is dropped without a word.
  window->textBinding().addHighlightRule({"(unclosed", "#ff0000", false, false});
  EXPECT_TRUE(fixture.rules->rules().empty());
  EXPECT_EQ(canvas.decorationProvider, nullptr);
  EXPECT_TRUE(fixture.prompter->alerts.empty());
  window->textBinding().addHighlightRule({"ERROR", "#ff0000", false, false});
  EXPECT_EQ(fixture.rules->rules().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<CompositeDecorationProvider>(canvas.decorationProvider));
  EXPECT_TRUE(fixture.prompter->alerts.empty());
  window->codeActions()->clearHighlightRules();
  EXPECT_TRUE(fixture.rules->rules().empty());
  EXPECT_EQ(canvas.decorationProvider, nullptr);

  // A rule that cannot be saved is kept for this session, and the failure is shown.
  writeFile(fixture.dir / "not-a-folder", "");
  window->textBinding().highlightRules = std::make_shared<RuleModel>(fixture.dir / "not-a-folder" / "rules.json");
  window->textBinding().addHighlightRule({"WARN", "#00ff00", true, false});
  ASSERT_EQ(fixture.prompter->alerts.size(), 1u);
  EXPECT_EQ(fixture.prompter->alerts[0].messageText.rfind("Highlight rules could not be saved: ", 0), 0u)
      << fixture.prompter->alerts[0].messageText;
  EXPECT_TRUE(std::dynamic_pointer_cast<CompositeDecorationProvider>(canvas.decorationProvider));
}

TEST(MainWindowControllerStructureTest, ChangeBarsOnlyInTheTextLensAndTheirRevert) {
  StructureFixture fixture;
  writeFile(fixture.dir / "notes.txt", "alpha\nbeta\ngamma\n");
  auto window = fixture.window();
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "notes.txt"));
  auto controller = StructureFixture::editable(*window);
  ASSERT_TRUE(controller);
  CanvasTextView& canvas = window->editorView()->canvas();

  // Off by default; the hooks are there for the minimap all the same.
  window->textBinding().applyChangeBarState();
  EXPECT_FALSE(canvas.showChangeBars);
  EXPECT_TRUE(canvas.changeRegionProvider);
  fixture.defaults->set(ViewPreferences::kChangeBarsEnabledKey, true);
  window->textBinding().applyChangeBarState();
  EXPECT_TRUE(canvas.showChangeBars);
  ASSERT_TRUE(canvas.onRevertChangeBar);
  ASSERT_TRUE(window->editorView()->overlayScheduler->snapshotProvider);

  controller->replaceBytes({6, 10}, Bytes{'B', 'E', 'T', 'A'}, "Typing");
  EXPECT_EQ(canvas.changeRegionProvider({0, 17}).size(), 1u);
  canvas.onRevertChangeBar(0);  // outside every change
  EXPECT_EQ(window->session.documentBuffer->bytes({0, 17}),
            Bytes(std::string_view("alpha\nBETA\ngamma\n").begin(), std::string_view("alpha\nBETA\ngamma\n").end()));
  canvas.onRevertChangeBar(1);
  const std::string_view saved = "alpha\nbeta\ngamma\n";
  EXPECT_EQ(window->session.documentBuffer->bytes({0, 17}), Bytes(saved.begin(), saved.end()));
  EXPECT_EQ(controller->undo->undoManager->undoActionName(), "Revert Change");

  for (DocumentViewMode lens :
       {DocumentViewMode::bytes, DocumentViewMode::log, DocumentViewMode::table, DocumentViewMode::markdownReading,
        DocumentViewMode::encoded, DocumentViewMode::terminal}) {
    setLens(*window, lens);
    window->textBinding().applyChangeBarState();
    EXPECT_FALSE(canvas.showChangeBars) << int(lens);
    EXPECT_FALSE(canvas.changeRegionProvider) << int(lens);
    EXPECT_FALSE(canvas.onRevertChangeBar) << int(lens);
    EXPECT_FALSE(window->editorView()->overlayScheduler->snapshotProvider) << int(lens);
  }
  setLens(*window, DocumentViewMode::text);
  window->textBinding().applyChangeBarState();
  EXPECT_TRUE(canvas.showChangeBars);
}

TEST(MainWindowControllerStructureTest, TheMinimapMarksTheFirst4000ChangesOnly) {
  StructureFixture fixture;
  const int64_t lineCount = int64_t(MinimapOverlayScheduler::kMaxRegions) + 25;
  writeFile(fixture.dir / "lines.txt", std::string(size_t(lineCount), '\n'));
  fixture.settings->setMinimapEnabled(true);
  auto window = fixture.window();
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "lines.txt"));
  ASSERT_TRUE(StructureFixture::editable(*window));
  PieceTableBuffer& buffer = *window->session.documentBuffer;
  for (int64_t line = lineCount - 1; line >= 0; --line) buffer.insert("x", line);
  window->textBinding().applyChangeBarState();
  MinimapView& minimap = window->editorView()->minimap();
  ASSERT_TRUE(StructureFixture::waitFor([&] { return !minimap.changeRanges.empty(); }));
  ASSERT_EQ(minimap.changeRanges.size(), MinimapOverlayScheduler::kMaxRegions);
  EXPECT_EQ(minimap.changeRanges.back(), (ClosedLineRange{3999, 3999}));
}

TEST(MainWindowControllerStructureTest, OutlineModeIsEnteredForMarkdownAndPlainTextAndAlwaysLeft) {
  StructureFixture fixture;
  writeFile(fixture.dir / "NOTES.MD", "# One\ntext\n## Two\nmore\n# Three\n");
  writeFile(fixture.dir / "README", "top\n    inner\n    inner\nnext\n");
  writeFile(fixture.dir / "data.json", "{\"a\": 1}\n");
  writeFile(fixture.dir / "rows.csv", "a,b\n1,2\n");
  struct Case {
    const char* file;  // nothing: untitled
    DocumentViewMode lens;
    bool entered;
  };
  const std::vector<Case> cases{
      {"NOTES.MD", DocumentViewMode::text, true},  {"README", DocumentViewMode::text, true},
      {nullptr, DocumentViewMode::text, true},     {"data.json", DocumentViewMode::text, false},
      {"rows.csv", DocumentViewMode::text, false}, {"NOTES.MD", DocumentViewMode::markdownReading, false},
      {"README", DocumentViewMode::log, false},
  };
  for (const Case& c : cases) {
    const std::string name = c.file ? c.file : "untitled";
    auto window = fixture.window();
    if (c.file) {
      ASSERT_TRUE(window->opening().loadFile(fixture.dir / c.file)) << name;
    } else {
      window->opening().setUpUntitled();
    }
    setLens(*window, c.lens);
    window->viewActions()->toggleOutlineMode();
    EXPECT_EQ(window->textBinding().outlineMode().isEnabled(), c.entered) << name;
    EXPECT_EQ(window->editorView()->outlineModeEnabled, c.entered) << name;
    if (!c.entered) continue;
    EXPECT_TRUE(
        std::dynamic_pointer_cast<OutlineModeStructureProvider>(window->textBinding().currentStructureProvider()))
        << name;
    // Another lens cannot enter it again, but always leaves it.
    setLens(*window, DocumentViewMode::bytes);
    window->viewActions()->toggleOutlineMode();
    EXPECT_FALSE(window->textBinding().outlineMode().isEnabled()) << name;
    EXPECT_FALSE(window->editorView()->canvas().outlineModeEnabled) << name;
    window->viewActions()->toggleOutlineMode();
    EXPECT_FALSE(window->textBinding().outlineMode().isEnabled()) << name;
  }

  // The outline gives the folds while on; a new document leaves the mode.
  auto window = fixture.window();
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "README"));
  ASSERT_TRUE(StructureFixture::editable(*window));
  window->viewActions()->toggleOutlineMode();
  ASSERT_TRUE(window->textBinding().outlineMode().isEnabled());
  const auto& folds = window->editorView()->foldState.foldableByHeader();
  ASSERT_TRUE(folds.count(0));
  EXPECT_EQ(folds.at(0).lastLine, 2);
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "NOTES.MD"));
  EXPECT_FALSE(window->textBinding().outlineMode().isEnabled());
  EXPECT_FALSE(window->editorView()->outlineModeEnabled);
  EXPECT_EQ(window->textBinding().currentStructureProvider(), nullptr);

  // The settings' indentation and glyphs, again after the settings change.
  fixture.settings->setTabWidth(6);
  fixture.settings->setOutlineGlyphs("-+*");
  // Markdown opens in its reading lens; outline mode is the text lens's.
  window->windowLenses().setViewMode(DocumentViewMode::text);
  window->viewActions()->toggleOutlineMode();
  ASSERT_TRUE(window->textBinding().outlineMode().isEnabled());
  EXPECT_EQ(window->editorView()->outlineUnit, 6);
  EXPECT_EQ(window->editorView()->canvas().outlineUnit, 6);
  EXPECT_EQ(window->editorView()->outlineGlyphs(), "-+*");
  fixture.settings->setOutlineGlyphs("#");
  // The settings window restyles every window after a change.
  NotificationCenter::defaultCenter().post(kThemeChangedNotification);
  EXPECT_EQ(window->editorView()->canvas().outlineGlyphs, "#");
}

TEST(MainWindowControllerStructureTest, TheRuleSheetAndTheChangesReviewWorkOnTheWindowsDocument) {
  StructureFixture fixture;
  fixture.defaults->set(ViewPreferences::kValueDecorationsEnabledKey, false);
  writeFile(fixture.dir / "app.log", "ok\nERROR one\n\xff");
  auto window = fixture.window();
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "app.log"));
  auto controller = StructureFixture::editable(*window);
  ASSERT_TRUE(controller);
  EXPECT_EQ(window->textBinding().highlightRuleSample(), "ok\nERROR one\n\uFFFD");
  CanvasTextView& canvas = window->editorView()->canvas();
  EXPECT_EQ(canvas.decorationProvider, nullptr);

  controller->select({3, 8});
  window->codeActions()->promptAddHighlightRule();
  ASSERT_EQ(HighlightRuleEditor::retained().size(), 1u);
  HighlightRuleEditor& editor = *HighlightRuleEditor::retained().back();
  editor.fromSelection();
  EXPECT_EQ(editor.patternField()->text(), "ERROR");
  editor.add();
  ASSERT_EQ(fixture.rules->rules().size(), 1u);
  EXPECT_EQ(fixture.rules->rules()[0].pattern, "ERROR");
  EXPECT_TRUE(std::dynamic_pointer_cast<CompositeDecorationProvider>(canvas.decorationProvider));
  while (!HighlightRuleEditor::retained().empty()) HighlightRuleEditor::retained().back()->close();

  // The review needs the text lens and opens over the window.
  controller->replaceBytes({0, 2}, Bytes{'O', 'K'}, "Typing");
  setLens(*window, DocumentViewMode::log);
  window->viewActions()->showChangesWindow();
  EXPECT_TRUE(SelfDiffWindowController::retained().empty());
  setLens(*window, DocumentViewMode::text);
  window->viewActions()->showChangesWindow();
  ASSERT_EQ(SelfDiffWindowController::retained().size(), 1u);
  EXPECT_EQ(SelfDiffWindowController::retained()[0]->parentWindow(), window.get());
  while (!SelfDiffWindowController::retained().empty()) SelfDiffWindowController::retained().front()->close();

  // The toggles write the shared flags and tell every window.
  int told = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(std::string(kViewPreferencesChangedNotification),
                                                               [&](const Notification&) { ++told; });
  window->viewActions()->toggleChangeBars();
  window->viewActions()->toggleValueDecorations();
  EXPECT_EQ(fixture.defaults->boolean(ViewPreferences::kChangeBarsEnabledKey), true);
  EXPECT_EQ(fixture.defaults->boolean(ViewPreferences::kValueDecorationsEnabledKey), true);
  EXPECT_EQ(told, 2);
}
