/*
 * Builds document buffers and an edit controller for tests. The buffers come from `openIndexed`,
 * then are edited into fragments or read through a provider that counts and cuts reads.
 */
#include "support/EditingFixtures.h"

#include "platform/Dispatch.h"
#include "support/TestBuffers.h"
#include "support/TestProviders.h"

namespace quarn::test {

std::shared_ptr<PieceTableBuffer> openFragmented(std::string_view text) {
  auto buffer = openIndexed(text);
  // Each deletion is followed by an insertion of the same byte, so the length is restored and
  // later offsets stay right: "abcd" has offsets 1 and 3 replaced.
  for (int64_t at = 1; at < int64_t(text.size()); at += 2) {
    buffer->deleteRange({at, at + 1});
    const uint8_t byte = uint8_t(text[size_t(at)]);
    buffer->insertBytes(std::span(&byte, 1), at);
  }
  return buffer;
}

std::shared_ptr<PieceTableBuffer> openProbed(Bytes bytes, const std::shared_ptr<ReadProbe>& probe) {
  auto provider = std::make_shared<ScriptedProvider>(std::move(bytes), [probe](UByteRange in, Bytes honest) {
    const uint64_t failFrom = uint64_t(probe->failFrom.load());
    if (in.lower >= failFrom) return Bytes{};
    // With `failFrom` 10, a read of 8 to 14 returns and counts two bytes.
    if (in.upper > failFrom) honest.resize(size_t(failFrom - in.lower));
    probe->bytesRead += int64_t(honest.size());
    if (MainQueue::isMainThread()) probe->mainThreadBytesRead += int64_t(honest.size());
    return honest;
  });
  auto buffer = openIndexed(provider);
  probe->bytesRead = 0;
  probe->mainThreadBytesRead = 0;
  return buffer;
}

std::shared_ptr<PieceTableBuffer> ControllerHarness::openIndexedText(std::string_view text) {
  return openIndexed(text);
}

// `preferences` is declared before `controller`, so its default exists when the controller is
// created.
ControllerHarness::ControllerHarness(std::shared_ptr<PieceTableBuffer> opened)
    : buffer(std::move(opened)), controller(EditController::create(buffer, preferences)) {
  controller->onDidChange = [this](bool content) { notices.push_back(content); };
}

std::string ControllerHarness::text() const { return contentOf(*buffer); }

void ControllerHarness::place(std::vector<Selection> selections) {
  controller->setSelections(std::move(selections));
  // Also drops notices recorded before this call.
  notices.clear();
}

}  // namespace quarn::test
