#pragma once
// The application's objects over stores and lists of a test's own folder, and small helpers for
// windows: an unsaved change, a scripted prompter answering a window's questions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "App/GrammarLoadMetrics.h"
#include "App/RecentFiles.h"
#include "Model/PieceTableBuffer.h"
#include "platform/DefaultsStore.h"
#include "support/ScriptedPrompter.h"
#include "support/TestFiles.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/SystemRecentDocuments.h"

namespace quarn::test {

struct AppFixture {
  MainWindowController::Services windowServices() { return {recent, system, grammars, {}}; }

  TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  std::shared_ptr<RecentFiles> recent = std::make_shared<RecentFiles>(defaults);
  std::shared_ptr<SystemRecentDocuments> system = std::make_shared<SystemRecentDocuments>(dir / "recently-used.xbel");
  std::shared_ptr<GrammarLoadMetrics> grammars = std::make_shared<GrammarLoadMetrics>();
};

// An edit the user has not saved.
inline void typeInto(MainWindowController& window, std::string_view text = "x") {
  auto& buffer = *window.session.documentBuffer;
  // Edits wait for the index, which reports on the main queue.
  for (int turn = 0; turn < 10000 && !buffer.isEditable(); ++turn)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  buffer.insert(text, 0);
  ASSERT_TRUE(buffer.isDirty());
}

// The window's questions go to a scripted prompter from now on.
inline ScriptedPrompter& scriptedPrompter(MainWindowController& window) {
  auto prompter = std::make_unique<ScriptedPrompter>();
  ScriptedPrompter& raw = *prompter;
  window.usePrompter(std::move(prompter));
  return raw;
}

}  // namespace quarn::test
