/*
 * Derives the header's values from plain inputs with functions that keep nothing between calls.
 * derive chooses the save state from the edit and file flags and takes the disk status from
 * effectiveDiskChangeStatus; the others each answer for one part of the header.
 */
#include "App/HeaderState.h"

namespace quarn::HeaderState {

DiskChangeStatus effectiveDiskChangeStatus(bool isRemote, bool hasFile, const DiskChangeStatus& watched) {
  // Tested first, so a remote document without a file is not watched rather than in sync.
  if (isRemote) return DiskChangeStatus::notWatched();
  if (!hasFile) return DiskChangeStatus::inSync();
  return watched;
}

Outcome derive(const Inputs& inputs) {
  Outcome outcome;
  // A conflict shows only on a dirty document with an edit controller; otherwise the conflict flag
  // has no effect.
  if (inputs.hasEditController && inputs.isDirty) {
    outcome.state = inputs.hasExternalConflict ? SaveState::conflict : SaveState::modified;
  } else {
    outcome.state = !inputs.hasFile && !inputs.isRemote ? SaveState::newDocument : SaveState::saved;
  }
  outcome.stateActionable = inputs.canSave;
  outcome.disk = effectiveDiskChangeStatus(inputs.isRemote, inputs.hasFile, inputs.diskChangeStatus);
  // A reload only reads: a file that cannot be written can still be reloaded.
  outcome.diskActionable = !inputs.isLockedByUser;
  return outcome;
}

std::optional<std::string> encodingSuffix(DetectedEncoding encoding) {
  if (encoding.kind() == DetectedEncoding::Kind::utf8) return std::nullopt;
  return std::string(encoding.displayName());
}

std::string connectionHost(const std::string& host, bool withoutAgent) {
  return withoutAgent ? host + " · no agent" : host;
}

Connection connection(const std::optional<RemoteDocumentContext>& remote) {
  if (!remote) return {};
  // A context without a coordinator counts as not lost.
  return {connectionHost(remote->host, remote->mode == RemoteMode::sshOnly),
          remote->coordinator && remote->coordinator->isLost()};
}

std::vector<BreadcrumbSegment> breadcrumb(DocumentViewMode mode, StructureProvider* structure, int64_t caret) {
  if (mode != DocumentViewMode::text || !structure) return {};
  return structure->breadcrumb(caret);
}

}  // namespace quarn::HeaderState
