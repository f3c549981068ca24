/*
 * Tests the updates Quarn makes to the desktop's shared bookmark file, working on files in
 * temporary folders. Adding registers Quarn on a bookmark or raises its count, and clearing
 * removes its registrations while other programs' entries stay. Each update returns a problem
 * text, or nothing on success, and a list that is refused keeps its content. The Later variants
 * queue the same work for another thread, so the tests wait for the queue before they read the
 * file.
 */
#include "ui/App/SystemRecentDocuments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDomDocument>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

// Another program's list: one file of its own, with markup Quarn must keep as it is.
const char* kOtherProgramsList = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="file:///home/u/notes.txt" added="2024-03-01T10:00:00.000000Z" modified="2024-03-01T10:00:00.000000Z" visited="2024-03-01T10:00:00.000000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/plain"/>
        <bookmark:applications>
          <bookmark:application name="gedit" exec="&apos;gedit %u&apos;" modified="2024-03-01T10:00:00.000000Z" count="4"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";

// One bookmark as read back from the file; applications and counts run in parallel, so the same
// index belongs to the same program.
struct Entry {
  QString href;
  QStringList applications;
  QStringList counts;
};

// Namespace processing is switched off, so that elements keep their prefixed names and the lookup
// for bookmark:application finds them.
std::vector<Entry> entries(const std::filesystem::path& file) {
  QDomDocument document;
  std::string text = readFile(file);
  EXPECT_TRUE(document.setContent(QByteArray::fromStdString(text), false)) << text;
  std::vector<Entry> list;
  for (QDomElement b = document.documentElement().firstChildElement("bookmark"); !b.isNull();
       b = b.nextSiblingElement("bookmark")) {
    Entry entry{b.attribute("href"), {}, {}};
    QDomNodeList apps = b.elementsByTagName("bookmark:application");
    for (int i = 0; i < apps.size(); ++i) {
      entry.applications << apps.at(i).toElement().attribute("name");
      entry.counts << apps.at(i).toElement().attribute("count");
    }
    list.push_back(entry);
  }
  return list;
}

}  // namespace

TEST(SystemRecentDocumentsTest, AddsRegistrationsAndClearsOnlyItsOwn) {
  TempDir dir;
  writeFile(dir / "recently-used.xbel", kOtherProgramsList);
  SystemRecentDocuments list(dir / "recently-used.xbel");

  // The result is an optional problem, so a false value means that the update succeeded.
  EXPECT_FALSE(list.add("/home/u/notes.txt"));
  EXPECT_FALSE(list.add("/data/big log.csv"));
  EXPECT_FALSE(list.add("/data/big log.csv"));
  std::vector<Entry> now = entries(dir / "recently-used.xbel");
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].applications, (QStringList{"gedit", "Quarn"}));
  // Registering Quarn on a bookmark that already exists leaves gedit's count of 4 alone and starts
  // its own at 1.
  EXPECT_EQ(now[0].counts, (QStringList{"4", "1"}));
  EXPECT_EQ(now[1].href, "file:///data/big%20log.csv");
  EXPECT_EQ(now[1].applications, QStringList{"Quarn"});
  // Adding the same path twice raises the count to 2 instead of making a second bookmark.
  EXPECT_EQ(now[1].counts, QStringList{"2"});
  EXPECT_NE(readFile(dir / "recently-used.xbel").find("<mime:mime-type type=\"text/csv\""), std::string::npos);

  // Quarn's registrations go; a bookmark only Quarn registered goes with them.
  EXPECT_FALSE(list.clearOwnEntries());
  now = entries(dir / "recently-used.xbel");
  // The notes bookmark survives because gedit is still registered on it; the csv one had no other
  // program.
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].href, "file:///home/u/notes.txt");
  EXPECT_EQ(now[0].applications, QStringList{"gedit"});
  EXPECT_EQ(now[0].counts, QStringList{"4"});
  // The other program's entry is kept as it wrote it.
  std::string text = readFile(dir / "recently-used.xbel");
  EXPECT_NE(text.find("<bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\" "
                      "modified=\"2024-03-01T10:00:00.000000Z\" count=\"4\"/>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("added=\"2024-03-01T10:00:00.000000Z\""), std::string::npos) << text;
}

TEST(SystemRecentDocumentsTest, MissingListIsMadeAndAnUnreadableOneIsNeverRewritten) {
  TempDir dir;
  // The share folder does not exist yet, so the first add has to create it along with the file.
  SystemRecentDocuments fresh(dir / "share/recently-used.xbel");
  EXPECT_FALSE(fresh.clearOwnEntries());  // nothing there: nothing made
  EXPECT_FALSE(std::filesystem::exists(dir / "share/recently-used.xbel"));
  EXPECT_FALSE(fresh.add("/a.txt"));
  ASSERT_EQ(entries(dir / "share/recently-used.xbel").size(), 1u);

  // Neither element is closed, so this does not parse as XML.
  const std::string damaged = "<xbel version=\"1.0\"><bookmark href=\"file:///x\">";
  writeFile(dir / "damaged.xbel", damaged);
  SystemRecentDocuments broken(dir / "damaged.xbel");
  // Here a true value is the wanted outcome: a problem is reported and the file keeps its bytes.
  EXPECT_TRUE(broken.add("/a.txt"));
  EXPECT_TRUE(broken.clearOwnEntries());
  EXPECT_EQ(readFile(dir / "damaged.xbel"), damaged);

  // A pipe in the list's place is refused at once instead of waiting for a writer; a list past the
  // bound is not read at all. Both stay as they were.
  ASSERT_EQ(::mkfifo((dir / "pipe.xbel").c_str(), 0600), 0);
  SystemRecentDocuments pipe(dir / "pipe.xbel");
  EXPECT_TRUE(pipe.add("/a.txt"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe.xbel"));
  writeFile(dir / "huge.xbel", "");
  // Extends the empty file to one byte past the limit without writing the content out.
  std::filesystem::resize_file(dir / "huge.xbel", SystemRecentDocuments::kMaxListBytes + 1);
  SystemRecentDocuments huge(dir / "huge.xbel");
  EXPECT_TRUE(huge.add("/a.txt"));
  EXPECT_EQ(std::filesystem::file_size(dir / "huge.xbel"), SystemRecentDocuments::kMaxListBytes + 1);
}

TEST(SystemRecentDocumentsTest, UpdatesAskedLaterRunInOrderOffTheCallingThread) {
  TempDir dir;
  SystemRecentDocuments list(dir / "recently-used.xbel");
  // Run in order, one and two are added, both are cleared, and three is added afterwards. In
  // another order, three could be cleared or an earlier path could remain.
  list.addLater("/one.txt");
  list.addLater("/two.txt");
  list.clearOwnEntriesLater();
  list.addLater("/three.txt");
  list.waitForUpdates();
  std::vector<Entry> now = entries(dir / "recently-used.xbel");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].href, "file:///three.txt");
}

// The list is the session's, so any program may have nested it arbitrarily deep. Past the bound it is
// refused before a document is built and stays as it was; up to it, it is updated. The deep lists go
// through the list's own queue, whose thread has the smaller stack.
TEST(SystemRecentDocumentsTest, AListNestedPastTheBoundIsLeftAsItIs) {
  // Both loops start at 1 because the root element is the first level: with levels at 3, the text
  // is xbel holding x holding x.
  auto nested = [](int levels) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">";
    for (int level = 1; level < levels; ++level) text += "<x>";
    for (int level = 1; level < levels; ++level) text += "</x>";
    return text + "</xbel>\n";
  };
  const int bound = SystemRecentDocuments::kMaxNestingDepth;
  // The first two rows pin the limit itself: a depth equal to it is accepted, one more is refused.
  // The far deeper rows must be refused in the same orderly way.
  struct Case {
    int levels;
    bool refused;
  } cases[] = {{bound, false}, {bound + 1, true}, {5000, true}, {50000, true}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string planted = nested(c.levels);
    writeFile(dir / "recently-used.xbel", planted);
    SystemRecentDocuments list(dir / "recently-used.xbel");
    list.addLater("/a.txt");
    list.clearOwnEntriesLater();
    list.addLater("/b.txt");
    // The direct calls below work on the same file, so the queue has to be empty first.
    list.waitForUpdates();
    // The queued calls return no result here, so a direct add is used to get the problem text.
    std::optional<std::string> problem = list.add("/c.txt");
    if (c.refused) {
      EXPECT_EQ(problem, (dir / "recently-used.xbel").string() + " is not a bookmark file: it nests elements deeper than " +
                             std::to_string(bound) + " levels")
          << c.levels;
      EXPECT_TRUE(list.clearOwnEntries()) << c.levels;
      EXPECT_EQ(readFile(dir / "recently-used.xbel"), planted) << c.levels;
    } else {
      EXPECT_EQ(problem, std::nullopt) << c.levels;
      std::vector<Entry> now = entries(dir / "recently-used.xbel");
      // The queued clear removed a.txt, while b.txt was queued after it and c.txt was added
      // directly. The nested x elements are not bookmarks and are not counted.
      ASSERT_EQ(now.size(), 2u) << c.levels;
      EXPECT_EQ(now[0].href, "file:///b.txt");
      EXPECT_EQ(now[1].href, "file:///c.txt");
    }
  }
}
