/*
 * Drives an in-place save from the request to its final step and checks what is left on disk. The
 * flow checks that a save is possible, asks for confirmation, checks again, writes, and then
 * re-opens the file. Any of these stages can end it with its own step, and the table has a row for
 * each such ending. The result arrives through a callback after run() has returned, so the tests
 * wait for it before looking at the file or the presenter.
 */
#include "App/InPlaceSaveFlow.h"

#include <gtest/gtest.h>

#include "Model/PieceTableBuffer.h"
#include "Storage/InMemoryContentProvider.h"
#include "support/SaveHosts.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;
using Step = InPlaceSaveFlow::Step;
using Alert = TestInPlacePresenter::Alert;

namespace {

// Replaces the bytes in [from, to) with text; an empty range only inserts. The host's flag is set
// by hand to go with the edit. On the 12-byte "hello world\n", replacing 0 to 5 with "HELLO" keeps
// the length, while "HELLO!" makes it 13.
void edit(SaveRig& rig, int64_t from, int64_t to, const std::string& text) {
  if (to > from) rig.buffer().deleteRange({from, to});
  rig.buffer().insert(text, from);
  rig.host->unsavedChanges = true;
}

// Shared by two rows, because the length is checked both before and after the confirmation.
const Alert kLengthAlert{"Can\u2019t save in place",
                         "In-place save only works when the edits don\u2019t change the file\u2019s length. Use Save "
                         "(Ctrl+S)."};

}  // namespace

TEST(InPlaceSaveFlowTest, EachWayThroughTheFlowEndsInItsStep) {
  TempDir dir;
  const fs::path file = dir / "data.bin";
  struct Case {
    const char* name;
    std::function<void(SaveRig&, TestInPlacePresenter&)> prepare;
    Step step;
    // Tells where a run ended: 0 means before the user was asked, 1 means after.
    int confirmations;
    std::vector<Alert> alerts;
    std::string onDisk;
  };
  const std::string original = "hello world\n";
  const std::string patched = "HELLO world\n";
  auto sameLength = [](SaveRig& rig, TestInPlacePresenter&) { edit(rig, 0, 5, "HELLO"); };
  const Case cases[] = {
      {"no window", [](SaveRig&, TestInPlacePresenter& p) { p.window = false; }, Step::noWindow, 0, {}, original},
      {"untitled",
       [](SaveRig& rig, TestInPlacePresenter&) {
         // The document now lives in memory with no file of its own. The file opened first must
         // keep its content.
         rig.openProvider(std::make_shared<InMemoryContentProvider>(toBytes("x")), std::nullopt);
       },
       Step::noFile,
       0,
       {},
       original},
      {"length change, found before asking",
       [](SaveRig& rig, TestInPlacePresenter&) { edit(rig, 0, 5, "HELLO!"); },
       Step::notPossible,
       0,
       {kLengthAlert},
       original},
      {"declined",
       [&](SaveRig& rig, TestInPlacePresenter& p) {
         sameLength(rig, p);
         p.confirmAnswer = false;
       },
       Step::declined,
       1,
       {},
       original},
      {"saved", sameLength, Step::saved, 1, {}, patched},
      {"file changed on disk",
       [&](SaveRig& rig, TestInPlacePresenter& p) {
         sameLength(rig, p);
         // Written after the rig opened the file, so its content no longer matches the baseline.
         // The write is refused after the confirmation, and the other text stays on disk.
         writeFile(file, "someone else's text\n");
       },
       Step::failed,
       1,
       {{"In-place save failed", "file changed on disk since edit; refusing in-place write"}},
       "someone else's text\n"},
      {"written but not re-opened",
       [&](SaveRig& rig, TestInPlacePresenter& p) {
         sameLength(rig, p);
         // The write succeeds and only the re-open fails, so the disk holds the patched text while
         // the document still counts as edited.
         rig.failingReopens = 1;
       },
       Step::savedButNotReopened,
       1,
       {{InPlaceSaveFlow::kNotReopenedTitle, InPlaceSaveFlow::kNotReopenedMessage}},
       patched},
      {"length changed while asking",
       [&](SaveRig& rig, TestInPlacePresenter& p) {
         sameLength(rig, p);
         // One inserted byte makes 13 out of 12 after the first check has passed, so only the
         // check after the confirmation can find it.
         p.duringConfirmation = [&rig] { edit(rig, 0, 0, "!"); };
       },
       Step::notPossible,
       1,
       {kLengthAlert},
       original},
      {"document gone while asking",
       [&](SaveRig& rig, TestInPlacePresenter& p) {
         sameLength(rig, p);
         p.duringConfirmation = [&rig] { rig.session->documentBuffer = nullptr; };
       },
       Step::nothingToSave,
       1,
       {},
       original},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some rows change the file, so it is restored before each open.
    writeFile(file, original);
    SaveRig rig;
    rig.openLocal(file);
    auto presenter = std::make_shared<TestInPlacePresenter>();
    c.prepare(rig, *presenter);
    InPlaceSaveFlow flow(rig.coordinator, presenter);

    std::optional<Step> step;
    flow.run(rig.session->baselineIdentity, [&](Step got) { step = got; });
    EXPECT_FALSE(step);  // delivered on the main queue
    EXPECT_EQ(SaveRig::await(step), c.step);
    EXPECT_EQ(presenter->confirmations, c.confirmations);
    EXPECT_EQ(presenter->alerts, c.alerts);
    EXPECT_EQ(readFile(file), c.onDisk);
    // Only a complete save clears the edited mark and refreshes the header.
    EXPECT_EQ(presenter->edited, c.step != Step::saved);
    EXPECT_EQ(presenter->headerRefreshes, c.step == Step::saved ? 1 : 0);
  }
}

TEST(InPlaceSaveFlowTest, AFlowWhoseWindowHasGoneDoesNothing) {
  TempDir dir;
  writeFile(dir / "data.bin", "hello world\n");
  SaveRig rig;
  rig.openLocal(dir / "data.bin");
  edit(rig, 0, 5, "HELLO");
  auto presenter = std::make_shared<TestInPlacePresenter>();
  InPlaceSaveFlow flow(rig.coordinator, presenter);
  // Drops the only strong reference outside the flow. The flow must not keep the presenter alive,
  // yet it must still report a step.
  presenter.reset();
  std::optional<Step> step;
  flow.run(rig.session->baselineIdentity, [&](Step got) { step = got; });
  EXPECT_EQ(SaveRig::await(step), Step::noWindow);
  // Fixes the numeric values of the first and last step, so a change that shifts either one fails
  // here.
  EXPECT_EQ(int(Step::noWindow), 0);
  EXPECT_EQ(int(Step::nothingToSave), 7);
  EXPECT_EQ(readFile(dir / "data.bin"), "hello world\n");
}
