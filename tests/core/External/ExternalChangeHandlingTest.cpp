/*
 * Gives handleExternalChange the facts about a document and a change on disk and compares the
 * whole decision it returns. No file is touched, and the time comes in with the facts. The helpers
 * build facts from defaults plus a small edit, and expected decisions in two shapes, reload and
 * show, so that a table row states just what sets it apart.
 */
#include "External/ExternalChangeHandling.h"

#include <gtest/gtest.h>

using namespace quarn;
using Change = FileWatcher::Change;
using Button = ExternalChangeButton;

namespace {

// A fixed time that goes in with the facts and must come back in the reloaded status, so the
// result does not depend on when the test runs.
const DiskChangeStatus::Date kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1699963500));

ExternalChangeFacts facts(Change change) {
  ExternalChangeFacts f;
  f.change = change;
  f.now = kNow;
  return f;
}

// The edit runs last, so it can override anything the plain version has set.
template <class Edit>
ExternalChangeFacts facts(Change change, Edit edit) {
  ExternalChangeFacts f = facts(change);
  edit(f);
  return f;
}

const ExternalChangeBanner kChangedBanner{std::string(ExternalChangeText::changed),
                                          {Button::reload, Button::keepMyChanges}};
// This banner and the notice after it share one text and differ in their buttons. Unsaved edits
// get the offer to reload; a document locked by the user can only dismiss.
const ExternalChangeBanner kUnavailableBanner{std::string(ExternalChangeText::originalUnavailable),
                                              {Button::reload, Button::dismiss}};
const ExternalChangeBanner kUnavailableNotice{std::string(ExternalChangeText::originalUnavailable), {Button::dismiss}};
const ExternalChangeBanner kDeletedBanner{std::string(ExternalChangeText::deleted), {Button::dismiss}};

// The banner and the conflict mark keep their default values, so a row that expects a reload fails
// if the handler gives either of them another value.
ExternalChangeDecision reload(DiskChangeStatus status, bool suspend = false) {
  ExternalChangeDecision d;
  d.reloadNow = true;
  d.status = status;
  d.suspendJournal = suspend;
  return d;
}

// Without a banner this is still a decision, unlike an ignored change: the status moves on and a
// conflict may be marked, but nothing is put up for the user.
ExternalChangeDecision show(std::optional<ExternalChangeBanner> banner, DiskChangeStatus status, bool conflict,
                            bool suspend = false) {
  ExternalChangeDecision d;
  d.banner = std::move(banner);
  d.status = status;
  d.markConflict = conflict;
  d.suspendJournal = suspend;
  return d;
}

}  // namespace

TEST(ExternalChangeHandlingTest, Decisions) {
  struct Case {
    const char* name;
    ExternalChangeFacts facts;
    ExternalChangeDecision expected;
  };
  ExternalChangeDecision ignored;
  ignored.ignored = true;
  auto dirty = [](ExternalChangeFacts& f) { f.hasUnsavedEdits = true; };
  auto unavailable = [](ExternalChangeFacts& f) { f.originalBytesUnavailable = true; };
  auto changed = DiskChangeStatus::changed();
  // The rows fix an order of precedence: a missing location, then deletion, then the user's lock,
  // then unsaved edits or the setting turned off. Only a document that passes these reloads. For
  // example, unsaved edits alone bring up kChangedBanner, but with the lock they only mark a
  // conflict. Under the lock a clean document is not in conflict. Lost original bytes suspend the
  // journal in every row except the ignored one.
  const Case cases[] = {
      {"no file location",
       facts(Change::deleted, [](auto& f) { f.hasFileLocation = false, f.originalBytesUnavailable = true; }), ignored},
      {"deleted", facts(Change::deleted), show(kDeletedBanner, DiskChangeStatus::deleted(), true)},
      {"deleted, bytes gone", facts(Change::deleted, unavailable),
       show(kDeletedBanner, DiskChangeStatus::deleted(), true, true)},
      {"deleted while locked and dirty",
       facts(Change::deleted, [](auto& f) { f.lockedByUser = true, f.hasUnsavedEdits = true; }),
       show(kDeletedBanner, DiskChangeStatus::deleted(), true)},
      // Clean documents follow the disk; the setting is on when absent.
      {"clean, setting absent", facts(Change::inPlace), reload(DiskChangeStatus::reloaded(kNow))},
      {"clean, setting on", facts(Change::replaced, [](auto& f) { f.autoReloadCleanDocuments = true; }),
       reload(DiskChangeStatus::reloaded(kNow))},
      {"clean, log lens at the end", facts(Change::inPlace, [](auto& f) { f.logLensFollowsEnd = true; }),
       reload(DiskChangeStatus::inSync())},
      {"clean, bytes gone", facts(Change::inPlace, unavailable), reload(DiskChangeStatus::reloaded(kNow), true)},
      {"clean, setting off", facts(Change::inPlace, [](auto& f) { f.autoReloadCleanDocuments = false; }),
       show(kChangedBanner, changed, true)},
      {"dirty", facts(Change::replaced, dirty), show(kChangedBanner, changed, true)},
      {"dirty, bytes gone",
       facts(Change::inPlace, [](auto& f) { f.hasUnsavedEdits = true, f.originalBytesUnavailable = true; }),
       show(kUnavailableBanner, changed, true, true)},
      // Only the user's lock keeps the document from following the disk.
      {"locked, clean", facts(Change::inPlace, [](auto& f) { f.lockedByUser = true; }),
       show(std::nullopt, changed, false)},
      {"locked, dirty", facts(Change::replaced, [](auto& f) { f.lockedByUser = true, f.hasUnsavedEdits = true; }),
       show(std::nullopt, changed, true)},
      {"locked, bytes gone",
       facts(Change::inPlace, [](auto& f) { f.lockedByUser = true, f.originalBytesUnavailable = true; }),
       show(kUnavailableNotice, changed, false, true)},
      {"locked, setting off",
       facts(Change::inPlace, [](auto& f) { f.lockedByUser = true, f.autoReloadCleanDocuments = false; }),
       show(std::nullopt, changed, false)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handleExternalChange(c.facts), c.expected) << c.name;
  }
}

TEST(ExternalChangeHandlingTest, ButtonTitles) {
  EXPECT_EQ(title(Button::reload), "Reload");
  EXPECT_EQ(title(Button::keepMyChanges), "Keep My Changes");
  EXPECT_EQ(title(Button::dismiss), "Dismiss");
}
