/*
 * Runs a table of save situations through SaveRoute::decide() and checks the kind of route chosen
 * and the path it carries. Each row names a kind of document and the flags the caller supplies;
 * Sessions turns the kind into a DocumentSession, opened over the provider that kind really uses,
 * so the decision does not rest on fakes. Rows in which several rules could apply fix which one
 * wins.
 */
#include "App/SaveRoute.h"

#include <gtest/gtest.h>

#include "App/ArchiveDocument.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/GzipDecompressor.h"
#include "Storage/InMemoryContentProvider.h"
#include "platform/Dispatch.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::gzipFile;
using quarn::test::TempDir;
using quarn::test::writeFile;
namespace fs = std::filesystem;

namespace {

using Kind = SaveRoute::Kind;

enum class Document { none, file, diskImage, archiveCopy, untitled };

struct Sessions {
  Sessions() {
    fs::create_directory(dir / "tmp");
    writeFile(dir / "notes.txt", "notes\n");
    writeFile(dir / "disk.img", std::string(1024, 'r'));
    writeFile(dir / "server.log", "GET /\n");
    gzipFile(dir / "server.log", dir / "server.log.gz");
  }

  // A session over the real provider of each kind of document.
  std::unique_ptr<DocumentSession> make(Document document) {
    auto session = std::make_unique<DocumentSession>();
    std::shared_ptr<ContentProvider> provider;
    std::optional<fs::path> url;
    switch (document) {
      // With no document the session is returned unopened, with neither a provider nor a buffer
      // given to it.
      case Document::none: return session;
      case Document::file:
        url = dir / "notes.txt";
        provider = DocumentSession::makeProvider(*url);
        break;
      case Document::diskImage:
        url = dir / "disk.img";
        provider = DocumentSession::makeProvider(*url);
        break;
      case Document::archiveCopy: {
        GzipDecompressor::Options options;
        options.freeSpaceMargin = 0;
        ArchiveDocument::Prepared archive = ArchiveDocument::prepare(dir / "server.log.gz", options, dir / "tmp");
        provider = archive.provider;
        // The session's path is that of the decompressed copy, not of server.log.gz.
        url = archive.temporaryURL;
        break;
      }
      // An empty document in memory; url stays unset, so there is no path to write back to.
      case Document::untitled: provider = std::make_shared<InMemoryContentProvider>(Bytes{}); break;
    }
    session->open(
        {provider, std::make_shared<PieceTableBuffer>(provider, 4096, std::make_shared<MainQueueScheduler>())}, url);
    return session;
  }

  TempDir dir;
};

}  // namespace

TEST(SaveRouteTest, TheFirstRuleThatAppliesDecides) {
  Sessions sessions;
  // This file is not created: the route only has to hand the path back.
  const fs::path pending = sessions.dir / "written.txt";
  const fs::path notes = sessions.dir / "notes.txt";
  struct Case {
    const char* name;
    Document document;
    bool dirty, locked, remote;
    std::optional<fs::path> pendingLocalSave;
    SaveRoute expected;
  };
  // Where rows overlap they give the order: a lock beats a pending reopen, a pending reopen beats
  // the decompressed copy's saveAs, that beats remote, and remote beats the disk image's patch.
  // Only after these does dirty count, and not for an untitled document, which goes to saveAs
  // either way. A route carries a path for two kinds: the pending one for finishReopen and the
  // session's own for write.
  const Case cases[] = {
      // name, document, dirty, locked, remote, pending reopen, route
      {"no document", Document::none, true, false, false, {}, {Kind::refused, {}}},
      {"locked", Document::file, true, true, false, {}, {Kind::refused, {}}},
      {"locked with a pending reopen", Document::file, false, true, false, pending, {Kind::refused, {}}},
      {"a pending reopen", Document::file, false, false, false, pending, {Kind::finishReopen, pending}},
      {"a copy's pending reopen", Document::archiveCopy, false, false, false, pending, {Kind::finishReopen, pending}},
      {"a decompressed copy", Document::archiveCopy, false, false, false, {}, {Kind::saveAs, {}}},
      {"a decompressed copy, even as remote", Document::archiveCopy, true, false, true, {}, {Kind::saveAs, {}}},
      {"remote and dirty", Document::untitled, true, false, true, {}, {Kind::remote, {}}},
      {"remote and clean: the host decides", Document::untitled, false, false, true, {}, {Kind::remote, {}}},
      {"remote over a disk image", Document::diskImage, true, false, true, {}, {Kind::remote, {}}},
      {"a dirty disk image", Document::diskImage, true, false, false, {}, {Kind::patchInPlace, {}}},
      {"a clean disk image", Document::diskImage, false, false, false, {}, {Kind::clean, {}}},
      {"untitled and dirty", Document::untitled, true, false, false, {}, {Kind::saveAs, {}}},
      {"untitled and clean", Document::untitled, false, false, false, {}, {Kind::saveAs, {}}},
      {"a dirty file", Document::file, true, false, false, {}, {Kind::write, notes}},
      {"a clean file", Document::file, false, false, false, {}, {Kind::clean, {}}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<DocumentSession> session = sessions.make(c.document);
    const SaveRoute route = SaveRoute::decide(*session, {c.dirty, c.locked, c.remote, c.pendingLocalSave});
    EXPECT_EQ(route.kind, c.expected.kind) << c.name;
    EXPECT_EQ(route.url, c.expected.url) << c.name;
    // Opening may have left indexing under way; it is cancelled before this session goes and the
    // next row opens its own.
    session->cancelIndexing();
  }
}
