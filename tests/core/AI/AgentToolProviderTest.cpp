#include "AI/AgentToolProvider.h"

#include <gtest/gtest.h>

#include "AI/AIAgentSession.h"
#include "AI/DocumentToolReader.h"
#include "AI/Tools/ToolDispatcher.h"
#include "Editing/EditingPreferences.h"
#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/ScriptedAIProvider.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::TempDir;

namespace {

const std::string kChanged = "The request's document changed or closed. Send a new request.";
const std::string kNoEditable = "No editable text document for this request.";
const std::string kOutside = "Proposed edit is outside the request's document.";

struct FakeWindow final : AgentToolWindow {
  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<EditController> controller;
  bool closed = false;
  bool textLens = true;
  std::vector<FlatSymbol> outline;
  std::optional<ByteRange> node;
  std::vector<EditProposal> presented;

  explicit FakeWindow(std::shared_ptr<PieceTableBuffer> document)
      : buffer(std::move(document)),
        controller(EditController::create(buffer, std::make_shared<StaticEditingPreferences>())) {}

  bool isDocumentClosed() const override { return closed; }
  std::shared_ptr<PieceTableBuffer> documentBuffer() const override { return buffer; }
  std::shared_ptr<EditController> documentEditController() const override { return controller; }
  bool showsTextLens() const override { return textLens; }
  std::vector<FlatSymbol> toolOutline() const override { return textLens ? outline : std::vector<FlatSymbol>{}; }
  std::optional<ByteRange> toolEnclosingNode(int64_t) const override {
    return textLens ? node : std::nullopt;
  }
  void presentProposal(const EditProposal& proposal) override { presented.push_back(proposal); }
};

struct Tools {
  std::shared_ptr<FakeWindow> window;
  std::optional<std::filesystem::path> root;
  AgentToolProvider provider;

  explicit Tools(std::string_view text) : Tools(test::openIndexed(text)) {}
  explicit Tools(std::shared_ptr<PieceTableBuffer> document) : window(std::make_shared<FakeWindow>(std::move(document))) {
    provider.activeDocument = [this] { return std::static_pointer_cast<AgentToolWindow>(window); };
    provider.workspaceRoot = [this] { return root; };
  }
  ToolDispatcher dispatcher() const { return ToolDispatcher{provider.makeToolContext()}; }
};

// The file system's lister, counting the folders it lists on the thread that drains the main queue.
struct CountingLister final : DirectoryLister {
  explicit CountingLister(std::shared_ptr<const DirectoryLister> real) : real(std::move(real)) {}
  std::vector<DirectoryEntry> entries(const std::filesystem::path& in) const override {
    ++(MainQueue::isMainThread() ? onMainThread : elsewhere);
    return real->entries(in);
  }
  std::shared_ptr<const DirectoryLister> real;
  mutable std::atomic<int> onMainThread{0}, elsewhere{0};
};

std::string lines(int count, const std::string& prefix = "line ") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

std::string edits(int64_t start, int64_t end) {
  return "{\"edits\":[{\"start_byte\":" + std::to_string(start) + ",\"end_byte\":" + std::to_string(end) +
         ",\"replacement\":\"X\"}]}";
}

}  // namespace

TEST(AgentToolProviderTest, ReadsLinesWithinTheByteBudget) {
  const std::shared_ptr<PieceTableBuffer> small = test::openIndexed("one\r\ntwo\nthree\n");
  struct Case {
    int64_t start, count;
    std::string text;
  };
  for (const Case& c : {Case{0, 2, "one\ntwo"}, Case{-5, 1, "one"}, Case{2, 200, "two\nthree"}, Case{4, 5, ""},
                        Case{9, 5, ""}}) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(DocumentToolReader::readLines(*small, c.start, c.count), c.text);
  }

  // Four lines of a million bytes fit in 4 MiB with their separators, the fifth does not.
  std::string big;
  for (char letter : std::string("abcdef")) big += std::string(1'000'000, letter) + "\n";
  const std::shared_ptr<PieceTableBuffer> document = test::openIndexed(big);
  const std::string read = DocumentToolReader::readLines(*document, 1, 200);
  const std::string expected = big.substr(0, 4'000'003) + "\n\u2026 (read stopped at 4194304 bytes; continue from line 5)";
  EXPECT_TRUE(read == expected) << read.size() << " bytes: " << read.substr(read.size() - 80);
  EXPECT_EQ(DocumentToolReader::readLines(*document, 5, 2), big.substr(4'000'004, 2'000'001));
}

TEST(AgentToolProviderTest, AHugeFirstLineIsCutOnACharacterBoundaryReadingOnlyItsStart) {
  // 64 MiB on one line; "é" straddles the 4 MiB cut and is left out whole.
  Bytes bytes(64 << 20, 'a');
  bytes[4'194'303] = 0xC3;
  bytes[4'194'304] = 0xA9;
  auto probe = std::make_shared<test::ReadProbe>();
  const std::shared_ptr<PieceTableBuffer> document = test::openProbed(std::move(bytes), probe);
  const std::string read = DocumentToolReader::readLines(*document, 1, 200);
  EXPECT_EQ(read, std::string(4'194'303, 'a') + "\n\u2026 (line 1 is longer than 4194304 bytes; only its start is shown)");
  EXPECT_LE(probe->bytesRead.load(), 4'194'304 + 65'536);
}

TEST(AgentToolProviderTest, SearchIsBoundedByLinesAndBytes) {
  {
    SCOPED_TRACE("a match past the first 20,000 lines");
    std::string text = lines(30'000);
    text.replace(text.find("line 25000\n"), 10, "needle 25k");
    const std::shared_ptr<PieceTableBuffer> document = test::openIndexed(text);
    EXPECT_EQ(DocumentToolReader::search(*document, "needle", 50),
              std::vector<std::string>{"\u2026 (searched the first 20000 lines)"});
  }
  {
    SCOPED_TRACE("matches, limit and previews");
    const std::string longLine = "\t x" + std::string(1200, 'y') + " \t";
    const std::shared_ptr<PieceTableBuffer> document = test::openIndexed("  a x b\t\nno\n" + longLine + "\nx\n");
    EXPECT_EQ(DocumentToolReader::search(*document, "x", 2),
              (std::vector<std::string>{"line 1: a x b", "line 3: x" + std::string(999, 'y') + "\u2026"}));
    EXPECT_EQ(DocumentToolReader::search(*document, "X", 50), std::vector<std::string>{});
    EXPECT_EQ(DocumentToolReader::search(*document, "", 50), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("64 MiB of line text");
    // Each line shows its first 256 KiB to the search: 256 of them are 64 MiB.
    std::string text;
    for (int i = 0; i < 260; ++i) text += std::string(300'000, 'z') + (i == 259 ? "needle" : "") + "\n";
    const std::shared_ptr<PieceTableBuffer> document = test::openIndexed(text);
    EXPECT_EQ(DocumentToolReader::search(*document, "needle", 50),
              std::vector<std::string>{"\u2026 (searched the first 256 lines)"});
  }
}

TEST(AgentToolProviderTest, StructureAnswersInTheTextLensOnly) {
  // Byte 100 is on the third line and byte 249 on the seventh.
  std::string text = std::string(59, 'a') + "\n" + std::string(39, 'b') + "\n";
  for (int i = 0; i < 5; ++i) text += std::string(29, 'c') + "\n";
  Tools tools(text);
  tools.window->node = ByteRange{100, 250};
  tools.window->outline = {{"root", "root", 0, 0}, {"child", "  child", 62, 1}};
  const ToolDispatcher dispatcher = tools.dispatcher();
  EXPECT_EQ(dispatcher.run("enclosing_node", "{\"byte_offset\":120}").content,
            "enclosing node spans lines 3\u20137 (bytes 100\u2013250)");
  EXPECT_EQ(dispatcher.run("outline", "{}").content, "root (line 1)\n  child (line 2)");
  EXPECT_EQ(dispatcher.run("outline", "{\"path\":\"a.txt\"}").content, "No outline.");

  tools.window->textLens = false;
  EXPECT_EQ(dispatcher.run("enclosing_node", "{\"byte_offset\":120}").content,
            "No enclosing node (no parse tree at that offset).");
  EXPECT_EQ(dispatcher.run("outline", "{}").content, "No outline.");
  EXPECT_EQ(dispatcher.run("propose_edit", edits(0, 1)).content, kNoEditable);
}

TEST(AgentToolProviderTest, ProposalsAreCheckedAgainstTheDocumentAndOnlyPresented) {
  Tools tools("0123456789");
  const ToolDispatcher dispatcher = tools.dispatcher();
  const ToolResult atEnd = dispatcher.run("propose_edit", edits(10, 10));
  EXPECT_EQ(atEnd, (ToolResult{"proposed 1 edit for review", "Proposed 1 edit for the user's review.", false}));
  ASSERT_EQ(tools.window->presented.size(), 1u);
  EXPECT_EQ(tools.window->presented[0].ops, (std::vector<EditProposal::Op>{{{10, 10}, "X"}}));
  EXPECT_EQ(test::contentOf(*tools.window->buffer), "0123456789");

  EXPECT_EQ(dispatcher.run("propose_edit", edits(9, 11)), (ToolResult{kOutside, kOutside, true}));
  EXPECT_EQ(tools.window->presented.size(), 1u);

  // Still indexing or locked: nothing can be proposed.
  tools.window->buffer->explicitLock = true;
  EXPECT_EQ(dispatcher.run("propose_edit", edits(0, 1)).content, kNoEditable);
}

TEST(AgentToolProviderTest, AnyChangeOfTheDocumentInvalidatesEveryLaterCall) {
  using Change = std::function<void(Tools&)>;
  const std::vector<std::pair<const char*, Change>> changes = {
      {"one typed character", [](Tools& t) { t.window->controller->insertText("x", true, "Typing"); }},
      {"an undo", [](Tools& t) { t.window->controller->undo->undoManager->undo(); }},
      {"the document closed", [](Tools& t) { t.window->closed = true; }},
      {"another file opened", [](Tools& t) { t.window->buffer = test::openIndexed("other"); }},
      {"a new editor", [](Tools& t) {
         t.window->controller = EditController::create(t.window->buffer, std::make_shared<StaticEditingPreferences>());
       }},
      {"the window gone", [](Tools& t) { t.window.reset(); }},
  };
  const std::vector<std::pair<const char*, const char*>> calls = {
      {"read_file_range", "{}"},          {"read_file_range", "{\"path\":\"a.txt\"}"},
      {"search", "{\"query\":\"a\"}"},    {"outline", "{}"},
      {"enclosing_node", "{\"byte_offset\":1}"}, {"list_project_files", "{}"},
      {"propose_edit", "{\"edits\":[]}"}, {"no_such_tool", "{}"},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    Tools tools("alpha\nbeta\n");
    tools.window->controller->insertText("y", true, "Typing");
    const ToolDispatcher dispatcher = tools.dispatcher();
    EXPECT_EQ(dispatcher.run("read_file_range", "{}").content, "yalpha\nbeta");
    EXPECT_FALSE(dispatcher.run("propose_edit", edits(0, 1)).isError);
    EXPECT_EQ(tools.window->presented.size(), 1u);
    change(tools);
    for (const auto& [tool, arguments] : calls) {
      SCOPED_TRACE(tool);
      EXPECT_EQ(dispatcher.run(tool, arguments), (ToolResult{kChanged, kChanged, true}));
    }
    // The proposal made before the change stays shown; none follows it.
    if (tools.window) {
      EXPECT_EQ(tools.window->presented.size(), 1u);
    }
  }
}

// The reads of an agent turn run off the interface thread: the document's lines and the search
// through a snapshot, a workspace file and the walk of the workspace on the pool, each result back
// on the main queue, in the order the model asked, and the loop goes on from there. A turn walks
// the folder once however often the model lists it. An edit while a read runs makes its result,
// and every later one, the changed-document answer.
TEST(AgentToolProviderTest, AnAgentTurnReadsSearchesAndListsOffTheInterfaceThread) {
  std::string text;
  for (int i = 1; i <= 5000; ++i) text += (i % 1000 == 0 ? "needle " : "hay ") + std::to_string(i) + "\n";
  auto probe = std::make_shared<test::ReadProbe>();
  Tools tools(test::openProbed(Bytes(text.begin(), text.end()), probe));
  TempDir workspace;
  for (int folder = 0; folder < 20; ++folder) {
    std::filesystem::create_directories(workspace / ("dir" + std::to_string(folder)));
    for (int file = 0; file < 10; ++file)
      test::writeFile(workspace / ("dir" + std::to_string(folder)) / (std::to_string(file) + ".txt"), "x\n");
  }
  test::writeFile(workspace / "notes.md", "first\nsecond\n");
  tools.root = workspace.path();
  WorkspaceListing listing = WorkspaceListing::local(workspace.path());
  auto lister = std::make_shared<CountingLister>(listing.lister);
  listing.lister = lister;
  tools.provider.workspaceListing = [listing] { return listing; };

  probe->bytesRead = 0;
  probe->mainThreadBytesRead = 0;
  auto provider = std::make_shared<test::ScriptedAIProvider>();
  std::vector<std::string> summaries;
  bool done = false;
  AIRequest request;
  request.instruction = "Look around";
  request.appendsUserTurn = true;
  auto agent = AIAgentSession::make(provider, request, tools.dispatcher(), AIAgentSession::Limits{},
                                    [&](const AIAgentEvent& event) {
                                      if (auto* call = std::get_if<AIAgentEvent::ToolCall>(&event.payload))
                                        summaries.push_back(call->summary);
                                      done = done || std::holds_alternative<AIAgentEvent::Done>(event.payload);
                                    });
  agent->start();
  provider->deliverToLast({AIEvent::toolUse("1", "read_file_range", R"({"start_line":2000,"line_count":2})"),
                           AIEvent::toolUse("2", "search", R"({"query":"needle"})"),
                           AIEvent::toolUse("3", "read_file_range", R"({"path":"notes.md"})"),
                           AIEvent::toolUse("4", "list_project_files", R"({"limit":3})"),
                           AIEvent::toolUse("5", "list_project_files", "{}"), AIEvent::done()});
  ASSERT_TRUE(MainQueue::runUntil([&] { return provider->sent.size() == 2; }, std::chrono::seconds(30)));
  EXPECT_EQ(probe->mainThreadBytesRead.load(), 0);
  EXPECT_EQ(lister->onMainThread.load(), 0);
  EXPECT_EQ(lister->elsewhere.load(), 21) << "the folder and its 20 folders, listed once";
  EXPECT_EQ(summaries, (std::vector<std::string>{"read lines 2000\u20132001 of the active document",
                                                 "searched \"needle\" (5 shown)", "read lines 1\u2013200 of notes.md",
                                                 "listed 3 project files", "listed 201 project files"}));
  const std::vector<ToolResultMsg>& results = provider->sent[1].request.history.back().toolResults;
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].content, "needle 2000\nhay 2001");
  EXPECT_EQ(results[1].content, "line 1000: needle 1000\nline 2000: needle 2000\nline 3000: needle 3000\n"
                                "line 4000: needle 4000\nline 5000: needle 5000");
  EXPECT_EQ(results[2].content, "first\nsecond\n");
  EXPECT_EQ(std::count(results[4].content.begin(), results[4].content.end(), '\n'), 200);

  // A search started before an edit answers as the edited document does.
  provider->deliverToLast({AIEvent::toolUse("6", "search", R"({"query":"hay"})"),
                           AIEvent::toolUse("7", "outline", "{}"), AIEvent::done()});
  tools.window->controller->insertText("x", true, "Typing");
  ASSERT_TRUE(MainQueue::runUntil([&] { return provider->sent.size() == 3; }, std::chrono::seconds(30)));
  for (const ToolResultMsg& result : provider->sent[2].request.history.back().toolResults) {
    EXPECT_EQ(result.content, kChanged);
    EXPECT_TRUE(result.isError);
  }
  EXPECT_FALSE(done);
}

TEST(AgentToolProviderTest, WithoutAWindowTheWorkspaceStillAnswers) {
  TempDir workspace;
  test::writeFile(workspace / "a.txt", "first\nsecond\nthird\n");
  std::filesystem::create_directories(workspace / "sub");
  test::writeFile(workspace / "sub" / "b.txt", "b\n");
  test::writeFile(workspace / "debug.log", "ignored\n");
  test::writeFile(workspace / ".gitignore", "*.log\n");
  TempDir outside;
  test::writeFile(outside / "secret.txt", "secret\n");
  std::filesystem::create_directory_symlink(outside.path(), workspace / "linked");
  std::filesystem::create_symlink(outside / "secret.txt", workspace / "secret.txt");

  Tools tools("doc");
  tools.window.reset();
  tools.root = workspace.path();
  const ToolDispatcher dispatcher = tools.dispatcher();
  EXPECT_EQ(dispatcher.run("read_file_range", "{}").content, "No active document.");
  EXPECT_EQ(dispatcher.run("search", "{\"query\":\"d\"}").content, "No matches.");
  EXPECT_EQ(dispatcher.run("propose_edit", edits(0, 1)), (ToolResult{kNoEditable, kNoEditable, true}));

  struct Read {
    const char* arguments;
    std::string content;
  };
  for (const Read& r : {Read{"{\"path\":\"a.txt\",\"start_line\":2,\"line_count\":1}", "second"},
                        Read{"{\"path\":\"sub/b.txt\"}", "b\n"},
                        Read{"{\"path\":\"../x\"}", "path is outside the workspace"},
                        Read{"{\"path\":\"linked/secret.txt\"}", "path is outside the workspace"},
                        Read{"{\"path\":\"secret.txt\"}", "path is outside the workspace"}}) {
    SCOPED_TRACE(r.arguments);
    const ToolResult result = dispatcher.run("read_file_range", r.arguments);
    EXPECT_EQ(result.content, r.content);
    EXPECT_FALSE(result.isError);
  }

  // The link to a folder is listed as an entry but never walked into; ignored and hidden names are left out.
  std::vector<std::string> listed;
  const std::string content = dispatcher.run("list_project_files", "{}").content;
  for (size_t start = 0; start <= content.size();) {
    const size_t end = std::min(content.find('\n', start), content.size());
    listed.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"a.txt", "linked", "secret.txt", "sub/b.txt"}));
  EXPECT_EQ(dispatcher.run("list_project_files", "{\"limit\":1}").summary, "listed 1 project files");

  tools.root.reset();
  const ToolDispatcher noWorkspace = tools.dispatcher();
  EXPECT_EQ(noWorkspace.run("read_file_range", "{\"path\":\"a.txt\"}").content, "No workspace folder open.");
  EXPECT_EQ(noWorkspace.run("list_project_files", "{}").content, "No workspace folder open.");
}
