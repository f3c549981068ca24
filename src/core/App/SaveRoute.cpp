/*
 * Picks the save route through a chain of early returns, whose order matters because one document
 * can meet several conditions.
 */
#include "App/SaveRoute.h"

#include "App/ArchiveDocument.h"
#include "Storage/BlockDevice.h"

namespace quarn {

SaveRoute SaveRoute::decide(const DocumentSession& session, const Facts& facts) {
  if (!session.documentBuffer || facts.isWriteLocked) return {Kind::refused, {}};
  // Tested before isDirty, so a pending reopen is finished whether or not the document has
  // changes.
  if (facts.pendingLocalSave) return {Kind::finishReopen, *facts.pendingLocalSave};
  if (ArchiveDocument::saveRequiresSaveAs(session.provider.get())) return {Kind::saveAs, {}};
  if (facts.isRemote) return {Kind::remote, {}};
  if (dynamic_cast<InPlaceOnlyStorage*>(session.provider.get()))
    return {facts.isDirty ? Kind::patchInPlace : Kind::clean, {}};
  // An untitled document asks for a name even when clean.
  if (!session.fileURL) return {Kind::saveAs, {}};
  if (!facts.isDirty) return {Kind::clean, {}};
  return {Kind::write, *session.fileURL};
}

}  // namespace quarn
