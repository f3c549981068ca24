/*
 * Checks the texts, colours and flags of the pills in the document header, along with two helpers
 * for their width and for showing paths. Save state and disk status are compared row by row as
 * whole structures, first with actions allowed and then refused. The type and connection pills are
 * built from optional strings, where a missing value either has a default wording or hides the
 * pill.
 */
#include "UI/HeaderPills.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(HeaderPillsTest, SaveStateTable) {
  struct Case {
    SaveState state;
    SaveStatePresentation presentation;
  };
  // The dot and the click go together in this table: only modified and conflict, the states with
  // something to save, have them.
  const Case cases[] = {
      {SaveState::newDocument,
       {"New", PillTint::secondaryLabel, false, false, "Document is new — never saved to disk"}},
      {SaveState::saved,
       {"Saved", PillTint::secondaryLabel, false, false, "Document is saved — in sync with the file on disk"}},
      {SaveState::modified,
       {"Modified", PillTint::systemOrange, true, true, "Document has unsaved changes — click to save"}},
      {SaveState::saving, {"Saving…", PillTint::secondaryLabel, false, false, "Saving…"}},
      {SaveState::conflict,
       {"Conflict", PillTint::systemRed, true, true,
        "The file changed on disk while you have unsaved edits — click to save"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presentation.label);
    EXPECT_EQ(HeaderPills::statePresentation(c.state), c.presentation);
    const PillAppearance allowed = HeaderPills::state(c.state, true);
    // The pill must be put together from the presentation without changes; the empty string is the
    // symbol, which save states do not have.
    EXPECT_EQ(allowed, (PillAppearance{true, c.presentation.label, c.presentation.tooltip, "", c.presentation.tint,
                                       c.presentation.showsDot, c.presentation.clickable}));
    // A window that refuses saving keeps the look (dot included) but not the click.
    PillAppearance refused = allowed;
    refused.clickable = false;
    EXPECT_EQ(HeaderPills::state(c.state, false), refused);
  }
}

TEST(HeaderPillsTest, DiskStatusTable) {
  // This moment is 12:05 in UTC, the time expected in the title below. The calendar is fixed so
  // that local settings cannot alter it.
  const DiskChangeStatus::Date at = std::chrono::system_clock::time_point(std::chrono::seconds(1699963500));
  const DisplayCalendar calendar{"de_DE", "UTC"};
  struct Case {
    DiskChangeStatus status;
    PillAppearance pill;  // clickable as when the window allows an action
  };
  // Only a change that was not loaded offers a click. The row for inSync is invisible but still
  // compared in full, so its other fields must stay at these neutral values.
  const Case cases[] = {
      {DiskChangeStatus::reloaded(at),
       {true, "Reloaded 12:05", "This file changed on disk and was reloaded automatically",
        "arrow.triangle.2.circlepath", PillTint::secondaryLabel, false, false}},
      {DiskChangeStatus::changed(),
       {true, "Changed on disk", "This file changed on disk and has not been loaded — click to reload",
        "exclamationmark.arrow.triangle.2.circlepath", PillTint::systemOrange, true, true}},
      {DiskChangeStatus::deleted(),
       {true, "Deleted on disk", "This file was deleted on disk — your content is still here", "trash",
        PillTint::systemRed, false, false}},
      {DiskChangeStatus::notWatched(),
       {true, "Not watched",
        "Remote files are not watched for changes — Quarn cannot tell you if this file changes on the host",
        "eye.slash", PillTint::secondaryLabel, false, false}},
      {DiskChangeStatus::inSync(), {false, "", "", "", PillTint::secondaryLabel, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pill.title);
    EXPECT_EQ(HeaderPills::disk(c.status, true, at, calendar), c.pill);
    // Everything but the click has to survive the refusal, the tooltip included.
    PillAppearance refused = c.pill;
    refused.clickable = false;
    EXPECT_EQ(HeaderPills::disk(c.status, false, at, calendar), refused);
  }
}

TEST(HeaderPillsTest, TypeAndConnectionPills) {
  // Without a named encoding the tooltip says UTF-8 and the title leaves it out; a named one
  // appears in both, as the next case shows.
  EXPECT_EQ(HeaderPills::type("Plain Text", std::nullopt),
            (PillAppearance{true, "Plain Text",
                            "Document type: Plain Text · encoding: UTF-8 — click to reopen with another encoding or "
                            "convert to UTF-8",
                            "curlybraces", PillTint::secondaryLabel, false, true}));
  const PillAppearance utf16 = HeaderPills::type("JSON", "UTF-16 BE");
  EXPECT_EQ(utf16.title, "JSON · UTF-16 BE");
  EXPECT_EQ(utf16.tooltip,
            "Document type: JSON · encoding: UTF-16 BE — click to reopen with another encoding or convert to UTF-8");

  EXPECT_EQ(HeaderPills::connection("build-01 · no agent"),
            (PillAppearance{true, "SSH · build-01 · no agent",
                            "Remote connection over SSH — click to disconnect or reconnect", "network",
                            PillTint::secondaryLabel, false, true}));
  // An empty name hides the pill just like a missing one.
  EXPECT_FALSE(HeaderPills::connection("").visible);
  EXPECT_FALSE(HeaderPills::connection(std::nullopt).visible);
  // A connection a save found gone is named so, in red, until a Save makes it anew.
  const PillAppearance lost = HeaderPills::connection("build-01", true);
  EXPECT_EQ(lost.title, "SSH · build-01 · connection lost");
  EXPECT_EQ(lost.tint, PillTint::systemRed);
  EXPECT_TRUE(lost.clickable);
  // A lost connection without a name has nothing to show, so the flag alone does not bring up the
  // pill.
  EXPECT_FALSE(HeaderPills::connection(std::nullopt, true).visible);
}

TEST(HeaderPillsTest, IntrinsicWidthRoundsTheTitleUpAndAddsSymbolAndDot) {
  // The title is rounded up to 31, then 16 is added always, 15 for the first flag and 10 for the
  // second: 31 + 16 + 15 + 10 = 72. Rounding down would give the title less room than it needs.
  EXPECT_EQ(HeaderPills::intrinsicWidth(30.2, true, true), 72);
  EXPECT_EQ(HeaderPills::intrinsicWidth(30.2, false, false), 47);
  EXPECT_EQ(HeaderPills::intrinsicWidth(30, true, false), 61);
  EXPECT_EQ(HeaderPills::intrinsicWidth(0, false, true), 26);
}

TEST(HeaderPillsTest, HomeFolderIsWrittenAsTilde) {
  struct Case {
    std::string_view directory, home, shown;
  };
  // The home folder has to match whole path components, and a slash at its end makes no
  // difference. An empty home or "/" abbreviates nothing; otherwise each absolute path would begin
  // with a tilde.
  const Case cases[] = {
      {"/home/ann/logs", "/home/ann", "~/logs"},
      {"/home/ann", "/home/ann", "~"},
      {"/home/ann/logs", "/home/ann/", "~/logs"},
      {"/home/anne/logs", "/home/ann", "/home/anne/logs"},  // a sibling that shares the prefix
      {"/var/log", "/home/ann", "/var/log"},
      {"/var/log", "", "/var/log"},
      {"/var/log", "/", "/var/log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderPills::abbreviatedPath(c.directory, c.home), c.shown) << c.directory << " in " << c.home;
  }
}
