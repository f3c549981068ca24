// Remote saves against a host played by a local folder: the agent's write, the agent-less staging
// and upload, and the re-open on the host.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>

#include "App/DocumentSaveCoordinator.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/PrivateTemporaryFolder.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/LocalRemoteHost.h"
#include "support/SaveHosts.h"
#include "support/ScopedEnvironment.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// Plays the host with a folder: connection_ lists the handles it opens, so index 0 is the one the
// document was opened on and the later ones come from re-opens. A test edits the document through
// open(), saves with a context() and compares the file, the handles and the calls the rig
// recorded. The members are public because the case tables hold lambdas that take the fixture by
// reference, and a test body, being in a derived class, could not reach protected members that
// way.
class DocumentSaveCoordinatorRemoteTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The private temporary folder, where uploads are staged, inside this test's folder.
    fs::create_directory(dir_ / "tmp");
    environment_.set("TMPDIR", (dir_ / "tmp").string());
    file_ = dir_ / "remote.txt";
    writeFile(file_, "hello host\n");
  }

  // Opens the host's file as the window opens a remote document (no local file URL) and edits it.
  void open(RemoteMode mode) { open(rig_, mode); }
  // The mode is set on the connection first, since openProvider takes none. The seven bytes
  // inserted at 0 turn the 11 bytes of "hello host\n" into the 18 of "edited hello host\n", which
  // a finished save must leave on the host.
  void open(SaveRig& rig, RemoteMode mode) {
    connection_->mode = mode;
    std::shared_ptr<ContentProvider> provider = connection_->openProvider(file_.string(), std::nullopt);
    ASSERT_NE(provider, nullptr);
    rig.openProvider(provider, std::nullopt);
    rig.buffer().insert("edited ", 0);
    rig.host->unsavedChanges = true;
  }

  // The mode is given apart from the connection's own, so a test can save in another mode than the
  // one the document was opened in.
  RemoteDocumentContext context(RemoteMode mode) const { return {connection_, file_.string(), mode, "test-host"}; }

  // Both at() and the cast to a reference throw, so a handle that was not opened, or one of
  // another kind, ends the test instead of being read as something else.
  LocalHostFileProvider& agentProvider(size_t index) const {
    return dynamic_cast<LocalHostFileProvider&>(*connection_->opened.at(index));
  }

  // Upload folders left in the private temporary folder.
  size_t uploadFolders() const {
    // The private folder lies inside dir_, so uploads staged by other programs or tests cannot be
    // counted here.
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(PrivateTemporaryFolder::path())) {
      if (entry.path().filename().string().starts_with(DocumentSaveCoordinator::kUploadFolderPrefix)) ++count;
    }
    return count;
  }

  // Members are destroyed in reverse order: the rig goes before the connection, and both before
  // the environment and the folder they work in.
  TempDir dir_;
  ScopedEnvironment environment_;
  fs::path file_;
  std::shared_ptr<LocalHostConnection> connection_ = std::make_shared<LocalHostConnection>();
  SaveRig rig_;
};

}  // namespace

// After the save there are two handles: opened[0] carried the write, opened[1] came from the
// re-open and is the session's provider. The old one must be closed exactly once, or the host
// would keep it open, and the new one must stay open because the document now reads from it.
TEST_F(DocumentSaveCoordinatorRemoteTest, TheAgentWritesThePlanAndTheDocumentMovesOntoANewHandle) {
  open(RemoteMode::agent);
  RemoteSaveOutcome outcome = rig_.saveRemote(context(RemoteMode::agent));
  // Checked with ASSERT because the next lines index the second handle.
  ASSERT_EQ(connection_->opened.size(), 2u);
  EXPECT_EQ(outcome, RemoteSaveOutcome::saved(connection_->opened[1]));
  EXPECT_EQ(readFile(file_), "edited hello host\n");
  EXPECT_EQ(rig_.session->provider, connection_->opened[1]);
  EXPECT_EQ(agentProvider(0).saves, 1);
  EXPECT_EQ(agentProvider(0).closes, 1);  // the previous handle
  EXPECT_EQ(agentProvider(1).closes, 0);
  // The watcher is not touched for remote documents.
  EXPECT_EQ(rig_.host->calls, std::vector<std::string>{"saved"});
  EXPECT_TRUE(rig_.journal->baselineValid);
  EXPECT_FALSE(rig_.buffer().isDirty());
  // The text is compared only once the index of the re-opened document is ready.
  ASSERT_TRUE(waitForIndex(rig_.buffer()));
  EXPECT_EQ(contentOf(rig_.buffer()), "edited hello host\n");
}

// The bytes reached the host, the re-open did not: each later Save only re-opens, with the context
// of the save that wrote, and never sends the bytes again.
TEST_F(DocumentSaveCoordinatorRemoteTest, AReopenThatFindsNoProviderIsFinishedLaterWithoutSendingAgain) {
  open(RemoteMode::agent);
  // The connection drops after the document was opened: the write still goes through the handle
  // already held and reaches the file, and just the re-open finds no provider.
  connection_->connected = false;
  EXPECT_EQ(rig_.saveRemote(context(RemoteMode::agent)), RemoteSaveOutcome::savedButNotRebaselined());
  EXPECT_EQ(readFile(file_), "edited hello host\n");
  EXPECT_TRUE(rig_.coordinator->needsRebaseline());
  EXPECT_TRUE(rig_.buffer().explicitLock);
  EXPECT_FALSE(rig_.journal->baselineValid);

  // Still down: still pending. Local saves are refused meanwhile.
  EXPECT_EQ(rig_.saveRemote(context(RemoteMode::agent)), RemoteSaveOutcome::savedButNotRebaselined());
  // Even a save to another file is refused, as the buffer still stands on the state before the
  // remote write until the re-open has moved it.
  EXPECT_EQ(rig_.saveAtomically(dir_ / "copy.txt", true),
            DocumentSaveOutcome::failed(SaveMessages::kFinishRemoteSaveFirst));
  EXPECT_EQ(rig_.saveInPlace(std::nullopt), DocumentSaveOutcome::failed(SaveMessages::kFinishRemoteSaveFirst));
  EXPECT_FALSE(fs::exists(dir_ / "copy.txt"));

  connection_->connected = true;
  // With no save pending, an unreachable context gives nothingToSave. Here it succeeds, because
  // finishing the pending save uses the agent context that save was started with.
  RemoteSaveOutcome outcome = rig_.saveRemote(context(RemoteMode::unreachable));
  ASSERT_EQ(connection_->opened.size(), 2u);
  EXPECT_EQ(outcome, RemoteSaveOutcome::saved(connection_->opened[1]));
  // Three Saves, one write: the second and the third only tried to re-open. The old handle is
  // closed by the re-open that succeeded, not by those that failed.
  EXPECT_EQ(agentProvider(0).saves, 1);
  EXPECT_EQ(agentProvider(0).closes, 1);
  EXPECT_FALSE(rig_.coordinator->needsRebaseline());
  EXPECT_FALSE(rig_.buffer().explicitLock);
  // The host hears "saved" a single time, when the document is finally re-based.
  EXPECT_EQ(rig_.host->calls, std::vector<std::string>{"saved"});
}

// The re-open waits for the host off the main thread, with the save pending meanwhile: edits and
// other saves wait, and giving up on it leaves the save for the next Save to finish.
TEST_F(DocumentSaveCoordinatorRemoteTest, TheReopenWaitsOffTheMainThreadAndCanBeGivenUp) {
  open(RemoteMode::agent);
  Gate gate;
  // Atomic because the opening thread writes it and this one reads it. It starts as true so that a
  // hook that never ran fails the check below.
  std::atomic<bool> onMainThread{true};
  connection_->whileOpening = [&] {
    onMainThread = MainQueue::isMainThread();
    gate.pass();
  };
  int reopenings = 0;
  std::optional<RemoteSaveOutcome> outcome;
  rig_.coordinator->saveRemote(
      context(RemoteMode::agent), [&](const RemoteSaveOutcome& got) { outcome = got; }, [&] { ++reopenings; });
  // Waiting here keeps the main queue running, which the save needs to get from its write to the
  // re-open.
  ASSERT_TRUE(waitForOutcome([&] { return rig_.coordinator->isReopening(); }));
  // Once the opener is inside the gate it has already stored onMainThread, so the value read next
  // is its own.
  gate.waitUntilEntered();
  EXPECT_FALSE(onMainThread);
  EXPECT_EQ(reopenings, 1);
  EXPECT_EQ(readFile(file_), "edited hello host\n");
  EXPECT_TRUE(rig_.coordinator->needsRebaseline());
  EXPECT_TRUE(rig_.buffer().explicitLock);
  // The refusal arrives while the first save is still held at the gate, so it cannot have waited
  // for that save.
  EXPECT_EQ(rig_.saveRemote(context(RemoteMode::agent)), RemoteSaveOutcome::failed(SaveMessages::kSaveInProgress));

  // The gate is still closed, so the outcome must come without the opener returning. The bytes are
  // on the host already, which is why giving up reads as saved but not re-based and not as a
  // failure.
  rig_.coordinator->cancelRemoteReopen();
  EXPECT_EQ(SaveRig::await(outcome), RemoteSaveOutcome::savedButNotRebaselined());
  EXPECT_FALSE(rig_.coordinator->isReopening());
  connection_->whileOpening = nullptr;
  gate.open();
  // The file opened for nobody is closed on the host again.
  ASSERT_TRUE(waitForOutcome([&] { return connection_->opened.size() == 2 && agentProvider(1).closes == 1; }));
  EXPECT_EQ(rig_.session->provider, connection_->opened[0]);
  EXPECT_TRUE(rig_.coordinator->needsRebaseline());

  // The next Save only re-opens.
  const RemoteSaveOutcome retried = rig_.saveRemote(context(RemoteMode::agent));
  // The three handles are the original, the one given up and closed, and the one this Save opened.
  // The original still counts one write.
  ASSERT_EQ(connection_->opened.size(), 3u);
  EXPECT_EQ(retried, RemoteSaveOutcome::saved(connection_->opened[2]));
  EXPECT_EQ(agentProvider(0).saves, 1);
  EXPECT_FALSE(rig_.coordinator->needsRebaseline());
  EXPECT_FALSE(rig_.buffer().explicitLock);
}

// Here the re-open does yield a provider, but the document will not take it. The new handle then
// belongs to nobody and must be closed, while the old one stays open because the session still
// reads from it.
TEST_F(DocumentSaveCoordinatorRemoteTest, AReopenTheDocumentRefusesClosesTheNewHandle) {
  open(RemoteMode::agent);
  connection_->nextOversized = true;
  EXPECT_EQ(rig_.saveRemote(context(RemoteMode::agent)), RemoteSaveOutcome::savedButNotRebaselined());
  ASSERT_EQ(connection_->opened.size(), 2u);
  EXPECT_EQ(agentProvider(1).closes, 1);
  EXPECT_EQ(agentProvider(0).closes, 0);
  EXPECT_EQ(rig_.session->provider, connection_->opened[0]);
  EXPECT_TRUE(rig_.coordinator->needsRebaseline());
}

// Each case opens in one mode, may alter the handle or the rig, and saves in a mode that can
// differ. Whatever the reason for the refusal, there is no second handle, no pending save, no lock
// left on the buffer and no call to the host, and the edits stay unsaved.
TEST_F(DocumentSaveCoordinatorRemoteTest, SavesThatCannotHappenWriteNothing) {
  struct Case {
    const char* name;
    RemoteMode openedAs;
    // Runs after the document is open, so it can reach the handle in use; null where the two modes
    // alone cause the refusal.
    std::function<void(DocumentSaveCoordinatorRemoteTest&, SaveRig&)> prepare;
    RemoteMode savedAs;
    RemoteSaveOutcome expected;
  };
  const Case cases[] = {
      {"the agent reports an error", RemoteMode::agent,
       [](DocumentSaveCoordinatorRemoteTest& t, SaveRig&) {
         t.agentProvider(0).hostError = "write failed: No space left on device";
       },
       RemoteMode::agent, RemoteSaveOutcome::failed("write failed: No space left on device")},
      {"the host is unreachable", RemoteMode::agent, nullptr, RemoteMode::unreachable,
       RemoteSaveOutcome::nothingToSave()},
      {"a provider that cannot save through the agent", RemoteMode::sshOnly, nullptr, RemoteMode::agent,
       RemoteSaveOutcome::nothingToSave()},
      {"the user's lock", RemoteMode::agent,
       [](DocumentSaveCoordinatorRemoteTest&, SaveRig& rig) { rig.host->lockedByUser = true; }, RemoteMode::agent,
       RemoteSaveOutcome::failed(SaveMessages::kLocked)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Handles of the previous case are dropped, so index 0 and the count of one refer to this
    // case.
    connection_->opened.clear();
    SaveRig rig;
    open(rig, c.openedAs);
    if (c.prepare) c.prepare(*this, rig);
    EXPECT_EQ(rig.saveRemote(context(c.savedAs)), c.expected);
    EXPECT_EQ(readFile(file_), "hello host\n");
    EXPECT_EQ(connection_->opened.size(), 1u);
    EXPECT_FALSE(rig.coordinator->needsRebaseline());
    EXPECT_FALSE(rig.buffer().explicitLock);
    EXPECT_TRUE(rig.buffer().isDirty());
    EXPECT_TRUE(rig.host->calls.empty());
  }
  // A rig with no document opened in it has nothing to send, whatever the context says.
  SaveRig empty;
  EXPECT_EQ(empty.saveRemote(context(RemoteMode::agent)), RemoteSaveOutcome::nothingToSave());
}

TEST_F(DocumentSaveCoordinatorRemoteTest, WithoutAnAgentTheDocumentIsStagedPrivatelyAndUploaded) {
  open(RemoteMode::sshOnly);
  struct Upload {
    std::string host;
    std::string path;
    fs::path staged;
    int64_t byteCount = 0;
    std::string content;
    // Filled in while the upload runs, because the staging folder is gone by the time the outcome
    // arrives and could not be examined then.
    mode_t folderMode = 0;
  } seen;
  rig_.coordinator->uploadWithoutAgent = [&](const RemoteUpload& upload) {
    // lstat does not follow a link, so a link in place of the folder would show itself. Masking
    // with 07777 drops the file type and keeps the permission bits: 040700 becomes 0700, open to
    // the owner alone.
    struct stat folder {};
    EXPECT_EQ(::lstat(upload.stagedFile.parent_path().c_str(), &folder), 0);
    seen = {upload.host,
            upload.path,
            upload.stagedFile,
            upload.byteCount,
            readFile(upload.stagedFile),
            mode_t(folder.st_mode & 07777)};
    // Plays the host's side: the content is written beside the file and renamed over it, so the
    // handle opened earlier keeps the old file and only a re-open sees the new one.
    writeFile(dir_ / "incoming", seen.content);
    fs::rename(dir_ / "incoming", upload.path);
    return RemoteUploadResult::uploaded;
  };
  RemoteSaveOutcome outcome = rig_.saveRemote(context(RemoteMode::sshOnly));
  ASSERT_EQ(connection_->opened.size(), 2u);
  EXPECT_EQ(outcome, RemoteSaveOutcome::saved(connection_->opened[1]));
  EXPECT_EQ(seen.host, "test-host");
  EXPECT_EQ(seen.path, file_.string());
  EXPECT_EQ(seen.staged.filename(), "document");
  EXPECT_EQ(seen.staged.parent_path().parent_path(), PrivateTemporaryFolder::path());
  EXPECT_TRUE(seen.staged.parent_path().filename().string().starts_with("quarn-upload-"));
  EXPECT_EQ(seen.folderMode, 0700u);
  EXPECT_EQ(seen.content, "edited hello host\n");
  // The announced size must match the staged file: 18 bytes for "edited hello host\n".
  EXPECT_EQ(seen.byteCount, int64_t(seen.content.size()));
  EXPECT_EQ(readFile(file_), "edited hello host\n");
  EXPECT_FALSE(fs::exists(seen.staged.parent_path()));
  EXPECT_EQ(uploadFolders(), 0u);
  EXPECT_EQ(rig_.host->calls, std::vector<std::string>{"saved"});
}

// Leaving the uploader as the rig made it and giving one that reports a failure must look the same
// to the user: same message, no lock, no pending re-open, and the staging folder removed on both
// paths.
TEST_F(DocumentSaveCoordinatorRemoteTest, AFailedUploadRebasesNothingAndLeavesNoStagingBehind) {
  struct Case {
    const char* name;
    bool replaceUploader;
  };
  for (const Case& c : {Case{"no upload given", false}, Case{"an upload that fails", true}}) {
    SCOPED_TRACE(c.name);
    SaveRig rig;
    open(rig, RemoteMode::sshOnly);
    int uploads = 0;
    if (c.replaceUploader) {
      rig.coordinator->uploadWithoutAgent = [&](const RemoteUpload&) {
        ++uploads;
        return RemoteUploadResult::failed;
      };
    }
    EXPECT_EQ(rig.saveRemote(context(RemoteMode::sshOnly)), RemoteSaveOutcome::failed(SaveMessages::kUploadFailed));
    // One call, not more: a failed upload is not tried again within the same save.
    EXPECT_EQ(uploads, c.replaceUploader ? 1 : 0);
    EXPECT_EQ(readFile(file_), "hello host\n");
    EXPECT_FALSE(rig.coordinator->needsRebaseline());
    EXPECT_FALSE(rig.buffer().explicitLock);
    EXPECT_TRUE(rig.buffer().isDirty());
    EXPECT_EQ(uploadFolders(), 0u);
  }
}

// The mirror of the remote save that blocks local ones: the local file is written but its re-open
// fails once, and until that save is finished a remote save is refused before it opens anything on
// the host.
TEST_F(DocumentSaveCoordinatorRemoteTest, APendingLocalSaveBlocksRemoteSaves) {
  writeFile(dir_ / "local.txt", "local\n");
  rig_.openLocal(dir_ / "local.txt");
  rig_.buffer().insert("edited ", 0);
  rig_.failingReopens = 1;
  ASSERT_EQ(rig_.saveAtomically(dir_ / "local.txt", false), DocumentSaveOutcome::savedButNotRebaselined());
  EXPECT_EQ(rig_.saveRemote(context(RemoteMode::agent)),
            RemoteSaveOutcome::failed(SaveMessages::kFinishLocalSaveFirst));
  EXPECT_EQ(readFile(file_), "hello host\n");
  EXPECT_TRUE(connection_->opened.empty());
}
