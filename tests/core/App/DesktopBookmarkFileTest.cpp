/*
 * Edits the desktop's list of recently used files as text and compares the result byte for byte
 * with what is expected. Registering a document or removing an application yields either a
 * rewrite, whose pieces joined together are the new list, or a refusal with a reason. The helpers
 * fold both outcomes into strings, so most checks are plain comparisons. The update function runs
 * such an edit on a file on disk, and the first test uses it to see that a refused list stays
 * untouched.
 */
#include "App/DesktopBookmarkFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Another program's list as such programs write it: one bookmark of its own.
const std::string kGeditLine =
    "          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\" "
    "modified=\"2024-03-01T10:00:00.000000Z\" count=\"4\"/>\n";
// The layout is part of the test: attributes on lines of their own, a lone ">" and escaped
// apostrophes would all change if the list were parsed and written out anew instead of edited in
// place.
const std::string kOthersList = std::string(kHeader) +
                                "<xbel version=\"1.0\"\n"
                                "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                                "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
                                ">\n"
                                "  <bookmark href=\"file:///home/u/notes.txt\" added=\"2024-03-01T10:00:00Z\" "
                                "modified=\"2024-03-01T10:00:00Z\" visited=\"2024-03-01T10:00:00Z\">\n"
                                "    <info>\n"
                                "      <metadata owner=\"http://freedesktop.org\">\n"
                                "        <mime:mime-type type=\"text/plain\"/>\n"
                                "        <bookmark:applications>\n" +
                                kGeditLine +
                                "        </bookmark:applications>\n"
                                "      </metadata>\n"
                                "    </info>\n"
                                "  </bookmark>\n"
                                "</xbel>\n";

// Only the address and the stamp vary between tests. The stamp is any text, so "T1" and "T2" show
// in the result which registration wrote an attribute.
DesktopBookmarkFile::Registration registration(const std::string& href, const std::string& stamp = "T1") {
  DesktopBookmarkFile::Registration r;
  r.href = href;
  // The type is given as a function rather than a string; here it answers the same for every
  // document.
  r.mimeType = [] { return "text/csv"; };
  r.stamp = stamp;
  r.application = "Quarn";
  r.exec = "'quarn %u'";
  return r;
}

// Joins the pieces against the same list the edit was computed from, since a rewrite makes sense
// for that text only. A refusal marks the test as failed and gives the list back unchanged, so the
// caller's comparison still runs.
std::string applied(const std::string& list, const DesktopBookmarkFile::Outcome& outcome) {
  const auto* rewrite = std::get_if<DesktopBookmarkFile::Rewrite>(&outcome);
  if (!rewrite) {
    ADD_FAILURE() << "refused: " << std::get<DesktopBookmarkFile::Refusal>(outcome).reason;
    return list;
  }
  std::string text;
  for (std::string_view piece : rewrite->pieces(list)) text += piece;
  return text;
}

std::string registered(const std::string& list, const DesktopBookmarkFile::Registration& r) {
  return applied(list, DesktopBookmarkFile::registerDocument(list, r));
}

std::string removed(const std::string& list) {
  return applied(list, DesktopBookmarkFile::removeApplication(list, "Quarn"));
}

// The reason of a refusal; "edited" for a list that was taken.
std::string refusal(const DesktopBookmarkFile::Outcome& outcome) {
  // The edit's result is not looked at here, so "edited" says only that the list was accepted.
  const auto* refused = std::get_if<DesktopBookmarkFile::Refusal>(&outcome);
  return refused ? refused->reason : "edited";
}

// Quarn's command keeps its bare apostrophes, which XML allows inside double quotes; the gedit
// entry has them escaped. The indent is a parameter because it belongs to the expected bytes.
std::string quarnLine(const std::string& indent, const std::string& stamp, int count) {
  return indent + "<bookmark:application name=\"Quarn\" exec=\"'quarn %u'\" modified=\"" + stamp + "\" count=\"" +
         std::to_string(count) + "\"/>\n";
}

}  // namespace

// Every list a refusal keeps out: it is left byte for byte as it was, whatever edit was asked for,
// and the reason names what is wrong with it.
TEST(DesktopBookmarkFileTest, RefusesWhatABookmarkFileNeverHoldsAndLeavesItAsItIs) {
  // One entity of 4,000 letters referred to 1,000 times: about 7 KB as written, but 4,000,000
  // letters if it were expanded. The refusal must name the declaration and not get as far as the
  // references.
  const std::string laughs = std::string(kHeader) + "<!DOCTYPE xbel [<!ENTITY a \"" + std::string(4000, 'a') +
                             "\">]>\n<xbel version=\"1.0\">" + [] {
                               std::string refs;
                               for (int i = 0; i < 1000; ++i) refs += "&a;";
                               return refs;
                             }() + "</xbel>\n";
  std::string deep = std::string(kHeader) + "<xbel>";
  // The root is already one level, so as many more elements as the limit allows go one past it.
  // None of them is closed, and the reason must still be the depth, which is met before the
  // missing end tags.
  for (int level = 1; level <= DesktopBookmarkFile::kMaxNestingDepth; ++level) deep += "<x>";
  struct Case {
    std::string list;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {laughs, "it declares a document type"},
      {std::string(kHeader) + "<!DOCTYPE xbel SYSTEM \"xbel.dtd\">\n<xbel/>", "it declares a document type"},
      {"<xbel><!ENTITY a \"b\"></xbel>", "it declares entities"},
      {"<xbel><bookmark href=\"&a;\"/></xbel>", "it refers to an entity XML does not define (&a;)"},
      {"<xbel>&undeclared;</xbel>", "it refers to an entity XML does not define (&undeclared;)"},
      {"<xbel>a & b</xbel>", "it refers to an entity XML does not define (&)"},
      {deep, "it nests elements deeper than 32 levels"},
      {std::string("\xFF\xFE<\0x\0b\0e\0l\0/\0>\0", 16), "it is not UTF-8 text"},
      {"<xbel>caf\xE9</xbel>", "it is not UTF-8 text"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><xbel/>", "it is not UTF-8 text"},
      {"<xbel><bookmark></xbel>", "it is not well-formed XML (line 1)"},
      {std::string(kHeader) + "<xbel>\n<bookmark href=\"a<b\"/></xbel>", "it is not well-formed XML (line 3)"},
      {"<xbel/><xbel/>", "it is not well-formed XML (line 1)"},
      {"<xbel/>text", "it is not well-formed XML (line 1)"},
      {"<xbel", "it is not well-formed XML (line 1)"},
      {"<xbel><!-- open", "it is not well-formed XML (line 1)"},
      {"", "it holds no element"},
      {"<html><body/></html>", ""},
  };
  for (const Case& c : cases) {
    // Cut to 120 characters because the longest list runs to thousands.
    SCOPED_TRACE(c.list.substr(0, 120));
    // Both edits must give the same reason, since it depends on the list and not on what was to be
    // done with it.
    EXPECT_EQ(refusal(DesktopBookmarkFile::registerDocument(c.list, registration("file:///a.txt"))), c.reason);
    EXPECT_EQ(refusal(DesktopBookmarkFile::removeApplication(c.list, "Quarn")), c.reason);

    // A new folder for each case, so no file or leftover of an earlier one can play a part.
    TempDir dir;
    const std::filesystem::path file = dir / "recently-used.xbel";
    writeFile(file, c.list);
    // The colon comes only with a reason; for the root that is not a bookmark list the message
    // ends after "bookmark file".
    const std::string expected =
        file.string() + " is not a bookmark file" + (c.reason.empty() ? "" : ": " + c.reason);
    // The callback receives the file's text and its refusal comes back from update as a message
    // that starts with the path.
    EXPECT_EQ(DesktopBookmarkFile::update(file, true, [](std::string_view list) {
                return DesktopBookmarkFile::registerDocument(list, registration("file:///a.txt"));
              }),
              expected);
    EXPECT_EQ(readFile(file), c.list);
  }

  // Past the bound in size, nothing of it is read.
  TempDir dir;
  const std::filesystem::path huge = dir / "recently-used.xbel";
  writeFile(huge, "");
  // Growing the file sets its size without writing 16 MiB of content; the one extra byte puts it
  // just past the bound.
  std::filesystem::resize_file(huge, DesktopBookmarkFile::kMaxListBytes + 1);
  bool edited = false;
  EXPECT_EQ(DesktopBookmarkFile::update(huge, true,
                                        [&](std::string_view list) {
                                          // Set as soon as the callback runs, so the flag shows
                                          // whether the text was handed on at all, whatever the
                                          // edit then made of it.
                                          edited = true;
                                          return DesktopBookmarkFile::removeApplication(list, "Quarn");
                                        }),
            huge.string() + " is not a bookmark file: it is larger than 16 MiB");
  EXPECT_FALSE(edited);
  EXPECT_EQ(std::filesystem::file_size(huge), DesktopBookmarkFile::kMaxListBytes + 1);
}

// Markup that only looks like a declaration, in a comment or a character section, and what XML
// predefines are the list's own business.
TEST(DesktopBookmarkFileTest, AcceptsWhatOnlyLooksLikeADeclaration) {
  // The third list differs in form as well: it starts with a byte order mark, uses single quotes
  // and a lower-case encoding name, refers to characters by number, and ends without a newline.
  const std::vector<std::string> lists = {
      std::string(kHeader) + "<!-- <!DOCTYPE xbel [<!ENTITY a \"b\">]> -->\n<xbel>\n</xbel>\n",
      std::string(kHeader) + "<xbel><title><![CDATA[<!ENTITY a \"b\"> &a;]]></title>\n</xbel>\n",
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><xbel><t>&lt;&#65;&#x42;&amp;</t>\n</xbel>",
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    const std::string text = registered(list, registration("file:///a.txt"));
    // Searching from the front for the new bookmark and from the back for the last one must lead
    // to the same place. The space after "<bookmark" keeps the "<bookmark:application" elements
    // out of the second search.
    EXPECT_EQ(text.find("<bookmark href=\"file:///a.txt\""), text.rfind("<bookmark ")) << text;
    // Everything before the closing tag must open the result unchanged, including the comment or
    // character section that holds the seeming declaration.
    EXPECT_TRUE(text.starts_with(list.substr(0, list.rfind("</xbel>")))) << text;
  }
}

// The edit touches only the document's bookmark, or adds one: every other byte stays where it was.
TEST(DesktopBookmarkFileTest, RegistersADocumentKeepingEveryOtherByte) {
  const std::string gedit = "file:///home/u/notes.txt";
  const std::string ours = "file:///data/big%20log.csv";
  // The whole bookmark as it is made from nothing: all three stamps are the registration's, and
  // the count starts at 1.
  const std::string added =
      "  <bookmark href=\"" + ours + "\" added=\"T1\" modified=\"T1\" visited=\"T1\">\n"
      "    <info>\n"
      "      <metadata owner=\"http://freedesktop.org\">\n"
      "        <mime:mime-type type=\"text/csv\"/>\n"
      "        <bookmark:applications>\n" +
      quarnLine("          ", "T1", 1) +
      "        </bookmark:applications>\n"
      "      </metadata>\n"
      "    </info>\n"
      "  </bookmark>\n";
  // The new bookmark goes in right before this closing tag, so the expected text is the list up to
  // here, the addition, and the tag with its newline.
  const size_t end = kOthersList.rfind("</xbel>");
  // A new bookmark goes last.
  EXPECT_EQ(registered(kOthersList, registration(ours)), kOthersList.substr(0, end) + added + "</xbel>\n");

  // Another program's bookmark of the same document gains Quarn's entry after the others.
  const std::string shared = registered(kOthersList, registration(gedit, "T2"));
  // The expected text is the original with two changes made by hand, so any other byte that moved
  // would make the comparison fail.
  std::string expected = kOthersList;
  // Both attributes are searched for together because "added" carries the same time and must keep
  // it. Only "modified" and "visited" take the new stamp.
  expected.replace(expected.find("modified=\"2024-03-01T10:00:00Z\" visited=\"2024-03-01T10:00:00Z\""),
                   std::string("modified=\"2024-03-01T10:00:00Z\" visited=\"2024-03-01T10:00:00Z\"").size(),
                   "modified=\"T2\" visited=\"T2\"");
  // The insertion point is the end of gedit's line, so the new entry follows it and precedes the
  // closing tag of the applications.
  expected.insert(expected.find(kGeditLine) + kGeditLine.size(), quarnLine("          ", "T2", 1));
  EXPECT_EQ(shared, expected);

  // Registered again, Quarn's own entry counts once more; nothing else moves.
  std::string again = expected;
  // The number is the length of the text replaced: 13 for modified="T2", 1 for the space and 12
  // for visited="T2" make 26.
  again.replace(again.find("modified=\"T2\" visited=\"T2\""), 26, "modified=\"T3\" visited=\"T3\"");
  // Quarn's line is replaced where it stands, with the count going from 1 to 2; no second entry
  // may appear beside it.
  again.replace(again.find(quarnLine("          ", "T2", 1)), quarnLine("          ", "T2", 1).size(),
                quarnLine("          ", "T3", 2));
  EXPECT_EQ(registered(shared, registration(gedit, "T3")), again);
}

// Whatever of the way to Quarn's entry a bookmark lacks is made where it belongs.
TEST(DesktopBookmarkFileTest, MakesWhatABookmarkLacks) {
  const std::string href = "file:///a.txt";
  // Kept without indent or newline, because the cases place the same element in differently laid
  // out lists.
  const std::string app = "<bookmark:application name=\"Quarn\" exec=\"'quarn %u'\" modified=\"T1\" count=\"1\"/>";
  const std::string mime = "<mime:mime-type type=\"text/csv\"/>";
  struct Case {
    std::string list;
    std::string expected;
  };
  // Each list lacks a little less than the one before, from an empty root to a complete entry with
  // a bad count. A self-closed element is opened to take its children, and attributes already
  // there keep their order and quotes. Only a bookmark made from nothing gets "added"; an existing
  // one gains just the other two stamps. A type already given, such as text/plain in the last
  // case, is kept, while an element without one is filled in.
  const std::vector<Case> cases = {
      {"<xbel version=\"1.0\"/>",
       "<xbel version=\"1.0\">\n  <bookmark href=\"file:///a.txt\" added=\"T1\" modified=\"T1\" visited=\"T1\">\n"
       "    <info>\n      <metadata owner=\"http://freedesktop.org\">\n        " + mime +
           "\n        <bookmark:applications>\n          " + app +
           "\n        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n</xbel>"},
      {"<xbel><bookmark href=\"file:///a.txt\"/></xbel>",
       "<xbel><bookmark href=\"file:///a.txt\" modified=\"T1\" visited=\"T1\">\n    <info>\n"
       "      <metadata owner=\"http://freedesktop.org\">\n        " + mime + "\n        <bookmark:applications>\n"
       "          " + app + "\n        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark></xbel>"},
      {"<xbel><bookmark href='file:///a.txt' title=\"x &amp; y\"><info/></bookmark></xbel>",
       "<xbel><bookmark href='file:///a.txt' title=\"x &amp; y\" modified=\"T1\" visited=\"T1\"><info>\n"
       "      <metadata owner=\"http://freedesktop.org\">\n        " + mime + "\n        <bookmark:applications>\n"
       "          " + app + "\n        </bookmark:applications>\n      </metadata>\n    </info></bookmark></xbel>"},
      // Another owner's metadata is not the desktop's.
      {"<xbel><bookmark href=\"file:///a.txt\"><info><metadata owner=\"other\"/></info></bookmark></xbel>",
       "<xbel><bookmark href=\"file:///a.txt\" modified=\"T1\" visited=\"T1\"><info><metadata owner=\"other\"/>\n"
       "      <metadata owner=\"http://freedesktop.org\">\n        " + mime + "\n        <bookmark:applications>\n"
       "          " + app + "\n        </bookmark:applications>\n      </metadata>\n    </info></bookmark></xbel>"},
      {"<xbel><bookmark href=\"file:///a.txt\"><info><metadata owner=\"http://freedesktop.org\">"
       "<mime:mime-type/><bookmark:applications/></metadata></info></bookmark></xbel>",
       "<xbel><bookmark href=\"file:///a.txt\" modified=\"T1\" visited=\"T1\"><info><metadata owner=\"http://freedesktop.org\">"
       "<mime:mime-type type=\"text/csv\"/><bookmark:applications>\n          " + app +
           "\n        </bookmark:applications></metadata></info></bookmark></xbel>"},
      {"<xbel><bookmark href=\"file:///a.txt\"><info>\n  <metadata owner=\"http://freedesktop.org\">\n  </metadata>\n"
       "</info></bookmark></xbel>",
       "<xbel><bookmark href=\"file:///a.txt\" modified=\"T1\" visited=\"T1\"><info>\n  <metadata owner=\"http://freedesktop.org\">\n"
       "    " + mime + "\n    <bookmark:applications>\n          " + app +
           "\n        </bookmark:applications>\n  </metadata>\n</info></bookmark></xbel>"},
      // A count that does not read as a number starts again.
      {"<xbel><bookmark href=\"file:///a.txt\"><info><metadata owner=\"http://freedesktop.org\"><mime:mime-type "
       "type=\"text/plain\"/><bookmark:applications><bookmark:application name=\"Quarn\" count=\"many\">"
       "</bookmark:application></bookmark:applications></metadata></info></bookmark></xbel>",
       "<xbel><bookmark href=\"file:///a.txt\" modified=\"T1\" visited=\"T1\"><info><metadata owner=\"http://freedesktop.org\">"
       "<mime:mime-type type=\"text/plain\"/><bookmark:applications><bookmark:application name=\"Quarn\" count=\"1\" "
       "exec=\"'quarn %u'\" modified=\"T1\"></bookmark:application></bookmark:applications></metadata></info></bookmark></xbel>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Every case registers the same address with the same stamp, so the differences between the
    // results come from the lists alone.
    const std::string text = registered(c.list, registration(href));
    EXPECT_EQ(text, c.expected);
    // What was made reads back as a list, and registering again changes only stamps and the count.
    EXPECT_EQ(refusal(DesktopBookmarkFile::removeApplication(text, "Quarn")), "edited");
  }
}

TEST(DesktopBookmarkFileTest, RemovesOnlyQuarnsEntriesAndTheBookmarksOnlyQuarnHad) {
  const std::string gedit = "file:///home/u/notes.txt";
  // Three registrations on two bookmarks: one that Quarn shares with gedit, and one of its own
  // that is registered twice and so has a count of 2.
  std::string list = registered(kOthersList, registration(gedit));
  list = registered(list, registration("file:///mine.txt"));
  list = registered(list, registration("file:///mine.txt"));
  // The bookmark that only Quarn had disappears whole, while the shared one loses just Quarn's
  // line. Its "modified" and "visited" stay at T1: removal does not bring the earlier times back.
  // The expected text is therefore the list after registering the shared document, with that one
  // line replaced by nothing.
  EXPECT_EQ(removed(list), registered(kOthersList, registration(gedit)).replace(
                               registered(kOthersList, registration(gedit)).find(quarnLine("          ", "T1", 1)),
                               quarnLine("          ", "T1", 1).size(), ""));
  // Nothing of Quarn's: nothing to write.
  EXPECT_FALSE(std::get<DesktopBookmarkFile::Rewrite>(DesktopBookmarkFile::removeApplication(kOthersList, "Quarn")).changed());
}
