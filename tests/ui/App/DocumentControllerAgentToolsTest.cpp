// The assistant's tools and chat panel as the application makes them: bound to the active window
// and the workspace folder as the navigator lists it, proposals reviewed in the window's sheet, any edit ending the request,
// and an agentic question answered through a tool call against a local server that speaks the
// Ollama protocol.
#include <gtest/gtest.h>

#include <atomic>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>

#include "AI/AIConfig.h"
#include "AI/Tools/ToolDispatcher.h"
#include "Editing/EditController.h"
#include "platform/Dispatch.h"
#include "support/AIStreamSupport.h"
#include "support/TestBuffers.h"
#include "support/TestGrammars.h"
#include "ui/AI/AIChatContentViewController.h"
#include "ui/AI/ChatReplyView.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DocumentController.h"
#include "ui/Dock/Descriptors/PanelDescriptors.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"
#include "ui/Edits/ProposalReviewSheet.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using quarn::test::AppFixture;
using quarn::test::pumpUntil;
using quarn::test::writeFile;

namespace {

const std::string kChanged = "The request's document changed or closed. Send a new request.";

struct Application : AppFixture {
  Application() {
    DocumentController::Factories factories;
    factories.ai = [](DocumentController& documents) { return documents.makeAssistant(); };
    factories.tools = [](DocumentController& documents) { return documents.makeAgentTools(); };
    documents = std::make_shared<DocumentController>(windowServices(), defaults, factories);
    documents->liveSession = true;
  }
  MainWindowController* open(const std::string& name, std::string_view contents) {
    return test::openInNewWindow(*this, *documents, name, contents);
  }
  ToolDispatcher dispatcher() { return ToolDispatcher{documents->tools()->makeToolContext()}; }
  // What a new request's "list_project_files" answers, the way the agent asks it (off the
  // interface thread).
  std::string listedFiles() {
    std::optional<ToolResult> answer;
    dispatcher().run("list_project_files", "{}", [&](ToolResult result) { answer = std::move(result); });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    return answer ? answer->content : std::string();
  }

  std::shared_ptr<DocumentController> documents;
};

}  // namespace

TEST(DocumentControllerAgentToolsTest, ToolsReadTheActiveWindowAndOnlyProposeEdits) {
  Application app;
  MainWindowController* window = app.open("data.json", "{\n  \"outer\": {\n    \"inner\": [1, 2, 3]\n  }\n}\n");
  app.documents->openWorkspace(app.dir.path());
  ToolDispatcher tools = app.dispatcher();

  EXPECT_EQ(tools.run("read_file_range", "{\"start_line\":2,\"line_count\":2}").content,
            "  \"outer\": {\n    \"inner\": [1, 2, 3]");
  EXPECT_EQ(tools.run("search", "{\"query\":\"inner\"}").content, "line 3: \"inner\": [1, 2, 3]");
  EXPECT_EQ(tools.run("read_file_range", "{\"path\":\"data.json\",\"line_count\":1}").content, "{");
  EXPECT_NE(tools.run("list_project_files", "{}").content.find("data.json"), std::string::npos);
  // Once the document is parsed its structure answers.
  ASSERT_TRUE(pumpUntil([&] {
    return tools.run("enclosing_node", "{\"byte_offset\":35}").content.starts_with("enclosing node spans lines 3");
  }));
  EXPECT_NE(tools.run("outline", "{}").content, "No outline.");

  const ToolResult proposed = tools.run("propose_edit", "{\"edits\":[{\"start_byte\":29,\"end_byte\":30,\"replacement\":\"7\"}]}");
  EXPECT_EQ(proposed.content, "Proposed 1 edit for the user's review.");
  ASSERT_NE(window->findChild<ProposalReviewSheet*>(), nullptr);
  EXPECT_EQ(test::contentOf(*window->session.documentBuffer).substr(29, 1), "1") << "shown, never applied";

  // One typed character ends the request; a new request reads the new text.
  window->editorView()->editController()->select({0, 0});
  window->editorView()->editController()->insertText(" ", true, "Typing");
  EXPECT_EQ(tools.run("read_file_range", "{}"), (ToolResult{kChanged, kChanged, true}));
  ToolDispatcher again = app.dispatcher();
  EXPECT_EQ(again.run("read_file_range", "{\"line_count\":1}").content, " {");

  window->tab().windowWillClose();
  EXPECT_EQ(again.run("search", "{\"query\":\"x\"}").content, kChanged);
}

TEST(DocumentControllerAgentToolsTest, ToolsListTheWorkspaceAsTheNavigatorShowsIt) {
  Application app;
  app.open("notes.txt", "alpha\n");
  std::filesystem::create_directories(app.dir / "work");
  writeFile(app.dir / "work" / "shown.txt", "a\n");
  writeFile(app.dir / "work" / ".hidden.txt", "b\n");
  app.documents->openWorkspace(app.dir / "work");
  // The navigator's folder tree, once it has read the folder's ignore file.
  WorkspaceContentViewController* folder = app.documents->navigatorPanel().lazyContent().existing()->folderVC();
  auto showsHidden = [&](bool shown) {
    return pumpUntil([&] { return folder->listing() && folder->listing()->visibility.showsHidden == shown; });
  };
  ASSERT_TRUE(showsHidden(false));
  EXPECT_EQ(app.listedFiles(), "shown.txt");

  // "Show Hidden Files in Sidebar" reaches the tools' next request, and off again.
  app.documents->dockActions()->toggleHiddenFiles();
  ASSERT_TRUE(showsHidden(true));
  const std::string listed = app.listedFiles();
  EXPECT_NE(listed.find(".hidden.txt"), std::string::npos) << listed;
  EXPECT_NE(listed.find("shown.txt"), std::string::npos) << listed;
  app.documents->dockActions()->toggleHiddenFiles();
  ASSERT_TRUE(showsHidden(false));
  EXPECT_EQ(app.listedFiles(), "shown.txt");
}

TEST(DocumentControllerAgentToolsTest, TheChatPanelAnswersAnAgenticQuestionThroughATool) {
  Application app;
  test::LocalHTTPServer server;
  // The first request is answered with a tool call, the next (carrying its result) ends the turn:
  // the tool runs as soon as its call arrives, so the second reply is ready before it is asked.
  std::atomic<int> chats{0};
  server.setFallback([&chats](const test::LocalHTTPServer::Request&) {
    if (chats++ == 0)
      return test::streamedReply({"{\"message\":{\"content\":\"\",\"tool_calls\":[{\"function\":{\"name\":"
                                  "\"read_file_range\",\"arguments\":{\"start_line\":1,\"line_count\":1}}}]},"
                                  "\"done\":false}\n",
                                  "{\"done\":true}\n"});
    return test::streamedReply({"{\"message\":{\"content\":\"It says alpha.\"},\"done\":false}\n", "{\"done\":true}\n"});
  });
  app.defaults->set("ai.provider", "ollama");
  app.defaults->set(AIConfig::key(AIProviderKind::ollama, "endpoint"), server.url("/api/chat"));
  app.open("notes.txt", "alpha beta gamma\nsecond line\n");

  std::unique_ptr<AIChatContentViewController> panel(app.documents->makeAssistantPanel());
  panel->resize(420, 640);
  panel->show();
  EXPECT_EQ(panel->statusLabel()->text().toStdString(), "Ollama \u00b7 local");
  panel->agentToggle()->setChecked(true);
  panel->refreshContext();
  EXPECT_NE(panel->egressLabel()->text().toStdString().find("of context to Ollama (local)"), std::string::npos);

  panel->input()->setText("What is on the first line?");
  QTest::keyClick(panel->input(), Qt::Key_Return);
  // The second request carries the tool's result; its reply ends the turn.
  ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 2 && !panel->session().isStreaming(); }));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_NE(server.requests()[1].body.find("alpha beta gamma"), std::string::npos) << server.requests()[1].body;
  EXPECT_EQ(panel->session().transcript()[1].segments,
            (std::vector<ChatSegment>{ChatSegment::toolCall("read lines 1\u20131 of the active document"),
                                      ChatSegment::text("It says alpha.")}));
  auto* reply = qobject_cast<ChatReplyView*>(panel->turnViews()[1]);
  ASSERT_NE(reply, nullptr);
  EXPECT_NE(reply->plainText().toStdString().find("It says alpha."), std::string::npos);
}
