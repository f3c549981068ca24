/*
 * Checks that a folder listing fetched through an agent comes back as ssh URLs that can be listed
 * again, and that a failed listing is an empty list. Two tests ask an agent started from
 * QUARN_BINARY about folders made in a temporary directory. Where an exact answer is needed, a
 * lambda stands in for the transport and returns it. Entries are compared through their native URL
 * text or split again by RemoteURL::components, so both the joining and the quoting of names are
 * covered.
 */
#include "Remote/RemoteDirectoryLister.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "Project/FileTreeNode.h"
#include "Project/QuickOpenIndex.h"
#include "Remote/AgentTransport.h"
#include "Remote/RemoteURL.h"
#include "TestProgramPaths.h"
#include "support/AgentPeer.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// A path that gives no URL is recorded as a failure and becomes an empty path, so the optional is
// never read while empty.
std::filesystem::path sshURL(const std::string& host, const std::string& path) {
  auto url = RemoteURL::url(host, path);
  EXPECT_TRUE(url);
  return url.value_or("");
}

// The order in which entries arrive is not part of the check, so they are put in URL order.
// Expected lists must be written in that order too.
std::vector<DirectoryEntry> sorted(std::vector<DirectoryEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.url.native() < b.url.native(); });
  return entries;
}

}  // namespace

// A real agent lists a folder whose names hold quotes and spaces; the entries are ssh URLs on the
// lister's host that give the names back exactly, and they pass through the workspace tree as
// they are, so a folder found in the tree lists again by its URL.
TEST(RemoteDirectoryListerTest, ListsAFolderOverTheAgentAsSSHURLs) {
  TempDir dir;
  const std::string folder = (dir / "a folder").string();
  std::filesystem::create_directory(folder);
  writeFile(folder + "/it's \"quoted\".txt", "x");
  writeFile(folder + "/plain", "y");
  std::filesystem::create_directory(folder + "/sub dir");
  writeFile(folder + "/sub dir/inner file", "z");

  LocalAgentConnection agent(QUARN_BINARY);
  RemoteDirectoryLister lister("alice@box", agent.transport);
  // The URL names the host "elsewhere" while the lister was built for alice@box. Only the path is
  // taken from the URL, and the results carry the lister's own host.
  const auto entries = sorted(lister.entries(sshURL("elsewhere", folder)));
  const std::vector<DirectoryEntry> expected = {
      {sshURL("alice@box", folder + "/it's \"quoted\".txt"), false},
      {sshURL("alice@box", folder + "/plain"), false},
      {sshURL("alice@box", folder + "/sub dir"), true},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].url.native(), expected[i].url.native());
    EXPECT_EQ(entries[i].isDirectory, expected[i].isDirectory);
  }
  EXPECT_EQ(RemoteURL::components(entries[0].url),
            (RemoteURL::Components{"alice@box", folder + "/it's \"quoted\".txt"}));

  const WorkspaceListing listing{{true, nullptr, {}}, std::make_shared<RemoteDirectoryLister>(lister)};
  FileTreeNode root(sshURL("alice@box", folder), true);
  const auto& children = root.loadChildren(listing);
  ASSERT_EQ(children.size(), 3u);
  const auto sub = std::find_if(children.begin(), children.end(), [](const auto& node) { return node->isDirectory; });
  ASSERT_NE(sub, children.end());
  EXPECT_EQ((*sub)->url.native(), expected[2].url.native());
  // The child's own URL is all that is used to list the next level, so a wrongly quoted space in
  // "sub dir" would show up here as a missing "inner file".
  const auto& inner = (*sub)->loadChildren(listing);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]->url.native(), sshURL("alice@box", folder + "/sub dir/inner file").native());
  const auto files = QuickOpenIndex::walk(root.url, listing);
  // The walk goes down into "sub dir" and counts files only: the two at the top and "inner file"
  // make three, and the folder itself is not among them.
  EXPECT_EQ(files.size(), 3u);
  for (const auto& file : files) EXPECT_TRUE(RemoteURL::components(file)) << file;
}

TEST(RemoteDirectoryListerTest, EveryFailureIsAnEmptyList) {
  TempDir dir;
  writeFile(dir / "file", "x");
  LocalAgentConnection agent(QUARN_BINARY);
  RemoteDirectoryLister lister("box", agent.transport);
  EXPECT_TRUE(lister.entries(sshURL("box", (dir / "missing").string())).empty());  // agent error
  EXPECT_TRUE(lister.entries(sshURL("box", (dir / "file").string())).empty());     // not a folder
  EXPECT_TRUE(lister.entries(dir.path()).empty());                                 // not an ssh URL
  // Closing comes after the cases above because they need a live agent. On a closed connection
  // they would be empty for this reason instead of their own.
  agent.transport->close();
  EXPECT_TRUE(lister.entries(sshURL("box", dir.path().string())).empty());  // connection closed

  RemoteDirectoryLister timedOut("box", [](const AgentRequest&) { return AgentResponse::error("timeout"); });
  EXPECT_TRUE(timedOut.entries(sshURL("box", "/")).empty());
  // A plain ok is a success that holds no listing, and it too must end as an empty list.
  RemoteDirectoryLister confused("box", [](const AgentRequest&) { return AgentResponse::ok(); });
  EXPECT_TRUE(confused.entries(sshURL("box", "/")).empty());
}

// Paths are joined with exactly one "/", and names the host sends that are not one plain path
// component are left out.
TEST(RemoteDirectoryListerTest, JoinsPathsAndLeavesOutNamesThatAreNotPlain) {
  std::vector<std::string> asked;
  RemoteDirectoryLister lister("h", [&](const AgentRequest& request) {
    asked.push_back(std::get<AgentRequest::List>(request.value).path);
    // Only "etc" and ".hidden" are plain names. The name with a NUL needs its explicit length of
    // 4, because a string built from the bare literal would stop at the NUL and become "n", which
    // is a plain name.
    return AgentResponse::listing({{"etc", true},
                                   {"", false},
                                   {".", true},
                                   {"..", true},
                                   {"a/b", false},
                                   {std::string("n\0ul", 4), false},
                                   {".hidden", false}});
  });
  struct Case {
    std::string folderURL, listed;
    std::vector<std::string> paths;
  };
  // The path goes to the agent with its trailing slash kept, and only the joining avoids a second
  // one: "/home/u/" is asked as it stands and gives "/home/u/etc", just as "/home/u" does. A URL
  // without a path asks for "/".
  const Case cases[] = {
      {"ssh://h", "/", {"/etc", "/.hidden"}},
      {"ssh://h/", "/", {"/etc", "/.hidden"}},
      {"ssh://h/home/u/", "/home/u/", {"/home/u/etc", "/home/u/.hidden"}},
      {"ssh://other/home/u", "/home/u", {"/home/u/etc", "/home/u/.hidden"}},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so the comparison below also proves that one listing sends exactly
    // one request.
    asked.clear();
    std::vector<std::string> paths;
    for (const DirectoryEntry& entry : lister.entries(c.folderURL)) {
      auto location = RemoteURL::components(entry.url);
      ASSERT_TRUE(location);
      EXPECT_EQ(location->host, "h");
      paths.push_back(location->path);
    }
    EXPECT_EQ(asked, std::vector<std::string>{c.listed}) << c.folderURL;
    EXPECT_EQ(paths, c.paths) << c.folderURL;
  }
}
