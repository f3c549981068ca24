/*
 * Checks the binding that connects a text editor to its document, its structure provider and the
 * window around it. A test loads a file through the session, lets the highlighter's results arrive
 * through the main queue, then calls the binding and reads what it left on the editor, its canvas
 * and the host. The lens and the preferences are plain state on the host: changing them does
 * nothing until the binding is called again. The binding refers to the editor, the session and the
 * host, so it is created after them and destroyed before the editor.
 */
#include "ui/Lenses/TextLensBinding.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>

#include "App/DocumentSession.h"
#include "Decorations/CompositeDecorationProvider.h"
#include "Decorations/RuleModel.h"
#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Editing/UndoManager.h"
#include "Outline/OutlineModeStructureProvider.h"
#include "Settings/AppSettings.h"
#include "Settings/ViewPreferences.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "support/ScriptedPrompter.h"
#include "support/TestGrammars.h"
#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The window as far as the binding sees it: a lens the test sets, shared toggles and settings in
// memory, and counts of what the binding told it.
class RecordingHost final : public TextLensHost {
 public:
  explicit RecordingHost(QWidget& window) : window_(window) {}

  // Tests assign the lens field directly, with no notification, so they call the binding's update
  // method afterwards to make it look again.
  DocumentViewMode viewMode() const override { return lens; }
  ViewPreferences& viewPreferences() const override { return *preferences; }
  std::shared_ptr<AppSettings> settings() const override { return appSettings; }
  WindowPrompter& prompter() override { return scripted; }
  QWidget* sheetParent() override { return &window_; }
  void refreshBreadcrumb() override { ++breadcrumbRefreshes; }
  void structureDidChange() override { ++structureChanges; }
  void refreshRibbon() override { ++ribbonRefreshes; }

  DocumentViewMode lens = DocumentViewMode::text;
  // Preferences and settings share this one store, so a key a test sets here is what the binding
  // reads on its next update. The store and the notification center are declared before the
  // preferences, whose initializer needs both.
  std::shared_ptr<JSONFileDefaultsStore> defaults = JSONFileDefaultsStore::memoryOnly("binding test");
  NotificationCenter center;
  std::unique_ptr<ViewPreferences> preferences = std::make_unique<ViewPreferences>(defaults, center);
  std::shared_ptr<AppSettings> appSettings = std::make_shared<AppSettings>(defaults);
  ScriptedPrompter scripted;
  int breadcrumbRefreshes = 0;
  int structureChanges = 0;
  int ribbonRefreshes = 0;

 private:
  QWidget& window_;
};

class TextLensBindingTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    window = std::make_unique<QWidget>();
    // The window owns the editor as its Qt child, so the raw pointer is valid until the window is
    // reset.
    editor = new EditorView(window.get());
    editor->resize(800, 400);
    window->resize(800, 400);
    host = std::make_unique<RecordingHost>(*window);
    binding = std::make_unique<TextLensBinding>(*editor, session, *host);
    // Delayed highlighter work is posted to the main queue, so nothing arrives unless a test runs
    // that queue, as waitFor does.
    binding->highlighterServices = {bundleResources(), &MainQueue::asyncAfter};
    binding->highlightRules = std::make_shared<RuleModel>(files / "rules.json");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    // The binding goes first, while the editor it refers to still exists; resetting the window
    // then deletes the editor.
    binding.reset();
    window.reset();
    CanvasTest::TearDown();
  }

  // The file as the session's document in the editor, with its highlight provider.
  void load(const std::string& name, const std::string& content) {
    writeFile(files / name, content);
    auto provider = std::make_shared<LocalFileProvider>(files / name);
    session.open({provider, openIndexed(provider)}, files / name);
    editor->setBuffer(session.documentBuffer);
    binding->installHighlightProvider(files / name);
    ASSERT_TRUE(editor->editController());
  }

  // Serves the main queue and Qt's event loop in turn, since a result may need both to reach the
  // editor. With up to 20 ms for each, 600 turns give up after roughly 24 seconds. The last check
  // catches a condition that the final round of events made true.
  static bool waitFor(const std::function<bool()>& condition) {
    for (int turn = 0; turn < 600; ++turn) {
      if (MainQueue::runUntil(condition, std::chrono::milliseconds(20))) return true;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
  }

  // Lines count from 0, and the empty selection at the line's first byte is the caret.
  void caretOnLine(int64_t line) {
    const int64_t offset = editor->buffer()->byteOffset(line);
    editor->editController()->select({offset, offset});
  }
  std::string text() const { return contentOf(*session.documentBuffer); }
  // The editor's own map, keyed by the line that opens the region. Tests call this anew for each
  // check, so they see the current state.
  const std::map<int64_t, Fold>& folds() const { return editor->foldState.foldableByHeader(); }

  DocumentSession session;
  std::unique_ptr<QWidget> window;
  EditorView* editor = nullptr;
  std::unique_ptr<RecordingHost> host;
  std::unique_ptr<TextLensBinding> binding;
};

// {"items": [ {"id": 0, "tags": ["a"]}, ... ]} with every bracket on a line of its own: item i
// opens on line 2 + 6 i.
std::string nestedJSON(int items) {
  std::string text = "{\n  \"items\": [\n";
  for (int i = 0; i < items; ++i) {
    text += "    {\n      \"id\": " + std::to_string(i) + ",\n      \"tags\": [\n        \"a\"\n      ]\n";
    // The last item gets no comma, which keeps the JSON valid.
    text += i + 1 < items ? "    },\n" : "    }\n";
  }
  return text + "  ]\n}\n";
}

TEST_F(TextLensBindingTest, TheFoldCommandsFoldTheRegionsTheHighlighterFound) {
  load("data.json", nestedJSON(3));
  // The regions come from a parse that finishes after load returns.
  ASSERT_TRUE(waitFor([&] { return !folds().empty(); }));
  // The object, the array, and each item with its tags.
  EXPECT_EQ(folds().size(), 2u + 3u * 2u);
  EXPECT_GT(host->structureChanges, 0);
  EXPECT_GT(host->breadcrumbRefreshes, 0);
  EXPECT_TRUE(binding->canFold());

  // The innermost region around the caret: line 9 is the second item's "id".
  caretOnLine(9);
  binding->toggleFoldAtCaret();
  ASSERT_EQ(editor->foldState.collapsed().size(), 1u);
  EXPECT_EQ(editor->foldState.collapsed()[0].headerLine, 8);
  binding->toggleFoldAtCaret();
  EXPECT_TRUE(editor->foldState.collapsed().empty());

  binding->foldAll();
  EXPECT_EQ(editor->foldState.collapsed().size(), folds().size());
  binding->unfoldAll();
  EXPECT_TRUE(editor->foldState.collapsed().empty());
  EXPECT_EQ(folds().size(), 8u) << "unfolding keeps the regions";

  // Nothing folds while wrapping.
  editor->setWrapEnabled(true);
  // Wrapping blocks folding without dropping the regions: foldAll is still called here and must
  // leave nothing collapsed.
  EXPECT_FALSE(binding->canFold());
  binding->foldAll();
  EXPECT_TRUE(editor->foldState.collapsed().empty());
  editor->setWrapEnabled(false);

  // Another lens: no fold at the caret, and the editor is handed no regions.
  host->lens = DocumentViewMode::table;
  binding->toggleFoldAtCaret();
  EXPECT_TRUE(editor->foldState.collapsed().empty());
  // Setting the lens alone leaves the old regions on the editor; this call takes them away. Back
  // in the text lens, the same call restores all 8 without waiting for a new parse.
  binding->updateFoldableRegions();
  EXPECT_TRUE(folds().empty());
  EXPECT_FALSE(binding->canFold());
  EXPECT_TRUE(binding->symbolOutline().empty());
  host->lens = DocumentViewMode::text;
  binding->updateFoldableRegions();
  EXPECT_EQ(folds().size(), 8u);
  EXPECT_FALSE(binding->symbolOutline().empty());
}

TEST_F(TextLensBindingTest, StickyLinesNameTheContainersOfTheTopLineAndTakeTheCaretThere) {
  load("data.json", nestedJSON(3));
  ASSERT_TRUE(waitFor([&] { return !folds().empty(); }));
  editor->goToLine(9);
  // Makes sure the editor really scrolled that far, since the sticky lines depend on the top line
  // and not on the caret.
  ASSERT_EQ(editor->currentTopLine(), 9);
  binding->updateSticky();
  std::vector<std::string> texts;
  for (const CanvasTextView::StickyLine& line : editor->canvas().stickyLines) texts.push_back(line.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"{", "  \"items\": [", "    {"}));

  const int64_t itemStart = editor->canvas().stickyLines[2].offset;
  EXPECT_EQ(session.documentBuffer->position(itemStart).line, 8);
  editor->canvas().onStickyClicked(itemStart);
  EXPECT_EQ(editor->editController()->carets().primary, Selection::caret(itemStart));

  // The key is written straight to the store, so the lines stay until updateSticky reads the
  // preference again.
  host->defaults->set(ViewPreferences::kStickyScrollEnabledKey, false);
  binding->updateSticky();
  EXPECT_TRUE(editor->canvas().stickyLines.empty());
}

TEST_F(TextLensBindingTest, OutlineModeGivesTheFoldsWhileOnAndFollowsEditsOnceTheyPause) {
  load("README", "top\n    inner\n    inner\nnext\n");
  binding->toggleOutlineMode();
  ASSERT_TRUE(binding->isOutlineModeOn());
  EXPECT_TRUE(editor->outlineModeEnabled);
  EXPECT_TRUE(editor->canvas().outlineModeEnabled);
  EXPECT_GT(host->ribbonRefreshes, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<OutlineModeStructureProvider>(binding->currentStructureProvider()));
  ASSERT_TRUE(folds().count(0));
  EXPECT_EQ(folds().at(0).lastLine, 2);

  // A third child line: the region grows once the edits pause.
  const int64_t next = editor->buffer()->byteOffset(3);
  editor->editController()->replace({next, next}, "    more\n", "Typing");
  binding->scheduleOutlineStructureRefresh();
  ASSERT_TRUE(binding->outlineMode().hasPendingRefresh());
  // The old region must still stand right after scheduling, which shows that the refresh is
  // deferred and not done in the call.
  EXPECT_FALSE(folds().count(0) && folds().at(0).lastLine == 3) << "not before the refresh";
  ASSERT_TRUE(waitFor([&] { return folds().count(0) && folds().at(0).lastLine == 3; }));

  binding->toggleOutlineMode();
  EXPECT_FALSE(binding->isOutlineModeOn());
  EXPECT_FALSE(editor->outlineModeEnabled);
  EXPECT_FALSE(editor->canvas().outlineModeEnabled);
  EXPECT_FALSE(std::dynamic_pointer_cast<OutlineModeStructureProvider>(binding->currentStructureProvider()));

  // Another lens cannot enter it; a new document leaves it.
  host->lens = DocumentViewMode::log;
  binding->toggleOutlineMode();
  EXPECT_FALSE(binding->isOutlineModeOn());
  host->lens = DocumentViewMode::text;
  binding->toggleOutlineMode();
  ASSERT_TRUE(binding->isOutlineModeOn());
  binding->resetOutlineMode();
  EXPECT_FALSE(binding->isOutlineModeOn());
  EXPECT_FALSE(editor->outlineModeEnabled);
}

TEST_F(TextLensBindingTest, OutlineModeIsNotEnteredForStructuredData) {
  load("data.json", "{\"a\": 1}\n");
  // The toggle has to respect this answer itself: it is called anyway and must change neither the
  // binding nor the editor.
  EXPECT_FALSE(binding->allowsOutlineMode());
  binding->toggleOutlineMode();
  EXPECT_FALSE(binding->isOutlineModeOn());
  EXPECT_FALSE(editor->outlineModeEnabled);
}

TEST_F(TextLensBindingTest, ChangeBarsFollowAnEditAndRevertIt) {
  load("notes.txt", "alpha\nbeta\ngamma\n");
  CanvasTextView& canvas = editor->canvas();
  host->defaults->set(ViewPreferences::kChangeBarsEnabledKey, true);
  binding->applyChangeBarState();
  ASSERT_TRUE(canvas.showChangeBars);
  ASSERT_TRUE(canvas.changeRegionProvider);
  // The three lines take 6, 5 and 6 bytes, so the range covers the whole file. The edit below
  // swaps 4 bytes for 4, and the same range still fits.
  EXPECT_TRUE(canvas.changeRegionProvider({0, 17}).empty());

  editor->editController()->replace({6, 10}, "BETA", "Typing");
  std::vector<SelfDiff::ChangeRegion> regions = canvas.changeRegionProvider({0, 17});
  ASSERT_EQ(regions.size(), 1u);

  // A click on the bar of the edited line puts the saved line back as one step.
  canvas.onRevertChangeBar(0);
  EXPECT_EQ(text(), "alpha\nBETA\ngamma\n") << "line 0 holds no change";
  canvas.onRevertChangeBar(1);
  EXPECT_EQ(text(), "alpha\nbeta\ngamma\n");
  EXPECT_TRUE(canvas.changeRegionProvider({0, 17}).empty());
  // The revert is an undo step of its own on top of the typing, so undo can bring the edit back.
  EXPECT_EQ(editor->editController()->undo->undoManager->undoActionName(), WindowStructure::kRevertChangeActionName);

  // The toggle hides the bars; another lens drops the hooks too.
  host->preferences->toggleChangeBars();
  binding->applyChangeBarState();
  EXPECT_FALSE(canvas.showChangeBars);
  // Switching the bars off only hides them and keeps the provider installed. Leaving the text lens
  // is what removes both callbacks.
  EXPECT_TRUE(canvas.changeRegionProvider);
  host->lens = DocumentViewMode::bytes;
  binding->applyChangeBarState();
  EXPECT_FALSE(canvas.changeRegionProvider);
  EXPECT_FALSE(canvas.onRevertChangeBar);
}

TEST_F(TextLensBindingTest, HighlightRulesDecorateTheEditorAndAFailedSaveIsShownByTheHost) {
  // With value decorations off, the highlight rules are the only source of decorations, so a null
  // provider means that there are no rules.
  host->defaults->set(ViewPreferences::kValueDecorationsEnabledKey, false);
  load("app.log", "ok\nERROR one\n");
  CanvasTextView& canvas = editor->canvas();
  EXPECT_EQ(canvas.decorationProvider, nullptr);
  binding->addHighlightRule({"ERROR", "#ff0000", false, false});
  EXPECT_TRUE(std::dynamic_pointer_cast<CompositeDecorationProvider>(canvas.decorationProvider));
  binding->clearHighlightRules();
  EXPECT_EQ(canvas.decorationProvider, nullptr);
  EXPECT_TRUE(host->scripted.alerts.empty());

  writeFile(files / "not-a-folder", "");
  // The parent of this path is an ordinary file, so the rules cannot be saved there. The new rule
  // must still decorate the text, and the failure gives exactly one alert.
  binding->highlightRules = std::make_shared<RuleModel>(files / "not-a-folder" / "rules.json");
  binding->addHighlightRule({"WARN", "#00ff00", true, false});
  ASSERT_EQ(host->scripted.alerts.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<CompositeDecorationProvider>(canvas.decorationProvider));
}

TEST_F(TextLensBindingTest, WhatTheBindingLeftOnTheEditorDoesNothingOnceItIsGone) {
  load("data.json", nestedJSON(2));
  ASSERT_TRUE(waitFor([&] { return !folds().empty(); }));
  host->defaults->set(ViewPreferences::kChangeBarsEnabledKey, true);
  binding->applyChangeBarState();
  editor->goToLine(4);
  binding->updateSticky();
  ASSERT_FALSE(editor->canvas().stickyLines.empty());
  // Keeps the provider reachable after the binding is gone, so the test can tell when the late
  // parse has finished.
  auto structure = std::dynamic_pointer_cast<StructureProvider>(editor->canvas().highlightProvider);
  ASSERT_TRUE(structure);
  binding.reset();
  // Read after the binding is destroyed, so that any notice given during its destruction does not
  // count as a late one.
  const int changes = host->structureChanges;

  // A parse that arrives afterwards, a bar's click and a sticky line's click reach nothing.
  editor->editController()->replace({0, 0}, "\n", "Typing");
  ASSERT_TRUE(waitFor([&] {
    std::vector<StructureNode> regions = structure->foldableRegions();
    return !regions.empty() && regions.front().startLine == 1;
  }));
  // Delivers whatever the parse may still have queued, so a late notice would show up in the
  // count.
  QApplication::processEvents();
  EXPECT_EQ(host->structureChanges, changes);
  caretOnLine(3);
  const Selection caret = editor->editController()->carets().primary;
  editor->canvas().onStickyClicked(editor->canvas().stickyLines[0].offset);
  editor->canvas().onRevertChangeBar(0);
  EXPECT_EQ(editor->editController()->carets().primary, caret);
  EXPECT_EQ(text(), "\n" + nestedJSON(2));
}

}  // namespace
