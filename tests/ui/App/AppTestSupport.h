#pragma once
// The application's objects over stores and lists of a test's own folder, and small helpers for
// windows: an unsaved change, a scripted prompter answering a window's questions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "App/GrammarLoadMetrics.h"
#include "App/RecentFiles.h"
#include "Editing/EditController.h"
#include "Language/HighlightProvider.h"
#include "Language/StructureProvider.h"
#include "Model/PieceTableBuffer.h"
#include "platform/DefaultsStore.h"
#include "platform/Dispatch.h"
#include "support/ScriptedPrompter.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/SystemRecentDocuments.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/App/WindowTerminalHost.h"
#include "ui/Chrome/DropTargetView.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"
#include "ui/UITestSupport.h"

namespace quarn::test {

struct AppFixture {
  // A closed window is deleted later, by the event loop, which the program ends by running; the
  // tests run none. Deleted here, the closed windows let go of the services below, and the
  // desktop's recent list finishes its queued updates while its folder and Qt are still there.
  ~AppFixture() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  MainWindowController::Services windowServices() { return {recent, system, grammars, {}}; }

  TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  std::shared_ptr<RecentFiles> recent = std::make_shared<RecentFiles>(defaults);
  std::shared_ptr<SystemRecentDocuments> system = std::make_shared<SystemRecentDocuments>(dir / "recently-used.xbel");
  std::shared_ptr<GrammarLoadMetrics> grammars = std::make_shared<GrammarLoadMetrics>();
};

// A file written into the fixture's folder, open in a new shown window of `documents` that
// highlights as the program does, once the window takes edits.
inline MainWindowController* openInNewWindow(AppFixture& app, DocumentController& documents, const std::string& name,
                                             std::string_view contents) {
  writeFile(app.dir / name, contents);
  auto* window = documents.adopt(new MainWindowController(app.windowServices()));
  window->textBinding().highlighterServices = {bundleResources(), &MainQueue::asyncAfter};
  window->resize(900, 600);
  window->show();
  EXPECT_TRUE(window->opening().loadFile(app.dir / name));
  EXPECT_TRUE(pumpUntil([window] { return window->editorView()->editController() != nullptr; }));
  return window;
}

// An edit the user has not saved, typed at the start of the document through its editor.
inline void typeInto(MainWindowController& window, std::string_view text = "x") {
  // Edits wait for the index, which reports on the main queue.
  ASSERT_TRUE(pumpUntil([&window] { return window.editorView()->editController() != nullptr; }));
  std::shared_ptr<EditController> editor = window.editorView()->editController();
  ASSERT_TRUE(editor);
  editor->replace({0, 0}, text, "Typing");
  ASSERT_TRUE(window.saving().hasUnsavedChanges());
}

// Whenever the window's editor asks whether what the user did still waits, a count of the document
// then running (no save writing it) is let go by `letGo` and ends on its own thread before the
// window hears of it; then `holdAgain` holds the next count. Returns how many counts ended so.
inline std::shared_ptr<int> endCountsAsTheEditorAsks(MainWindowController& window, std::function<void()> letGo,
                                                     std::function<void()> holdAgain) {
  auto ended = std::make_shared<int>(0);
  EditorView& editor = *window.editorView();
  editor.editsPausedBriefly = [&window, ended, letGo = std::move(letGo), holdAgain = std::move(holdAgain),
                               paused = editor.editsPausedBriefly] {
    PieceTableBuffer& buffer = *window.session.documentBuffer;
    if (!buffer.isFullyIndexed() && !buffer.index()->isFailed() && !window.saving().isSaveInProgress()) {
      letGo();
      // The window's thread waits here without turning its event loop: the window is not told yet.
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!buffer.isFullyIndexed() && !buffer.index()->isFailed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      holdAgain();
      ++*ended;
    }
    return paused();
  };
  return ended;
}

// A file dropped on the window as a file manager drops it: a drag whose data is the file's URL,
// entering and dropped on the window's content; then one turn of the event loop, in which a drop
// is acted on.
inline void dropFile(MainWindowController& window, const std::filesystem::path& file) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  QWidget* target = window.layout().dropTarget();
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  ASSERT_TRUE(drop.isAccepted());
  QCoreApplication::processEvents();
}

// The window's questions go to a scripted prompter from now on.
inline ScriptedPrompter& scriptedPrompter(MainWindowController& window) {
  auto prompter = std::make_unique<ScriptedPrompter>();
  ScriptedPrompter& raw = *prompter;
  window.usePrompter(std::move(prompter));
  return raw;
}

// `count` lines "line N xxx…" of 100,000 bytes each. A window's index reads 4 MiB a chunk: the
// first chunk holds 41 whole lines.
inline std::string hundredKilobyteLines(int64_t count) {
  std::string text;
  for (int64_t line = 0; line < count; ++line) {
    std::string start = "line " + std::to_string(line) + " ";
    text += start + std::string(size_t(100'000 - start.size()), 'x') + "\n";
  }
  return text;
}

// A highlighter that also answers the document's structure with a fixed outline.
struct OutlinedText final : HighlightProvider, StructureProvider {
  explicit OutlinedText(OutlineForest forest) : forest(std::move(forest)) {}
  std::vector<HighlightSpan> spans(ByteRange) override { return {}; }
  void didEdit(const BufferEdit&) override {}
  void reload() override {}
  std::vector<StructureNode> foldableRegions() override { return {}; }
  std::vector<StructureNode> ancestors(int64_t) override { return {}; }
  std::vector<BreadcrumbSegment> breadcrumb(int64_t) override { return {}; }
  OutlineForest outline() override {
    ++outlineCalls;
    return forest;
  }
  int64_t containerDepth(int64_t) override { return 0; }
  OutlineForest forest;
  int outlineCalls = 0;
};

inline std::shared_ptr<const OutlineNode> node(std::string label, int64_t offset, int64_t line,
                                               std::vector<std::shared_ptr<const OutlineNode>> children = {}) {
  return std::make_shared<const OutlineNode>(std::move(label), offset, line, std::move(children));
}

}  // namespace quarn::test
