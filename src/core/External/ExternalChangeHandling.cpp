/*
 * Turns the facts about a disk change into a decision, without side effects. The cases are tried
 * in order and the first match returns: no file location, deleted, locked by the user, clean with
 * automatic reload, and last the banner that leaves the choice to the user. Moving a case changes
 * the outcome where several apply, for example a deleted file whose document is locked.
 */
#include "External/ExternalChangeHandling.h"

namespace quarn {

std::string_view title(ExternalChangeButton button) {
  switch (button) {
    case ExternalChangeButton::reload: return "Reload";
    case ExternalChangeButton::keepMyChanges: return "Keep My Changes";
    case ExternalChangeButton::dismiss: return "Dismiss";
  }
  return "";
}

ExternalChangeDecision handleExternalChange(const ExternalChangeFacts& facts) {
  ExternalChangeDecision decision;
  if (!facts.hasFileLocation) {
    decision.ignored = true;
    return decision;
  }
  // Set before the cases branch, so it holds for deletion, lock and reload alike.
  decision.suspendJournal = facts.originalBytesUnavailable;

  if (facts.change == FileWatcher::Change::deleted) {
    decision.banner = ExternalChangeBanner{std::string(ExternalChangeText::deleted), {ExternalChangeButton::dismiss}};
    decision.markConflict = true;
    decision.status = DiskChangeStatus::deleted();
    return decision;
  }

  // Reloading only reads, so a file that cannot be written follows the disk like any other; only
  // the user's own lock keeps the document as it is.
  if (facts.lockedByUser) {
    decision.status = DiskChangeStatus::changed();
    // A locked document without edits has nothing to conflict with, so it only gets the changed
    // status.
    decision.markConflict = facts.hasUnsavedEdits;
    if (facts.originalBytesUnavailable) {
      decision.banner =
          ExternalChangeBanner{std::string(ExternalChangeText::originalUnavailable), {ExternalChangeButton::dismiss}};
    }
    return decision;
  }

  // An absent setting counts as on. With it set to false, even a clean document falls through to
  // the banner and is marked as a conflict.
  if (!facts.hasUnsavedEdits && facts.autoReloadCleanDocuments.value_or(true)) {
    decision.reloadNow = true;
    decision.status = facts.logLensFollowsEnd ? DiskChangeStatus::inSync() : DiskChangeStatus::reloaded(facts.now);
    return decision;
  }

  // Keeping the changes is not offered here, since editing and saving are blocked once the
  // original bytes are gone.
  if (facts.originalBytesUnavailable) {
    decision.banner = ExternalChangeBanner{std::string(ExternalChangeText::originalUnavailable),
                                           {ExternalChangeButton::reload, ExternalChangeButton::dismiss}};
  } else {
    decision.banner = ExternalChangeBanner{std::string(ExternalChangeText::changed),
                                           {ExternalChangeButton::reload, ExternalChangeButton::keepMyChanges}};
  }
  decision.markConflict = true;
  decision.status = DiskChangeStatus::changed();
  return decision;
}

}  // namespace quarn
