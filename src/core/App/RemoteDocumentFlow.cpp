#include "App/RemoteDocumentFlow.h"

#include <algorithm>
#include <optional>

#include "App/DiskChangeFlow.h"
#include "App/DocumentPerfMetrics.h"
#include "App/DocumentSession.h"
#include "Model/LineIndex.h"
#include "Model/PieceTableBuffer.h"
#include "Remote/ConnectionCoordinator.h"
#include "Remote/HostFileReplacement.h"
#include "Remote/HostFileSaving.h"
#include "platform/Dispatch.h"
#include "platform/QuarnError.h"
#include "platform/WindowPrompter.h"

namespace quarn {

RemoteDocumentTitles RemoteDocumentFlow::titles(const RemoteDocumentContext& context) {
  const std::string name = context.name();
  return {context.host + ": " + context.path, context.host + ": " + name,
          DocumentIdentity{name, "ssh · " + context.host, std::filesystem::path(context.path)}};
}

void RemoteDocumentFlow::openRemote(const std::shared_ptr<ContentProvider>& provider,
                                    const RemoteDocumentContext& context, std::shared_ptr<PieceTableBuffer> prepared) {
  DocumentPerfMetrics& perf = host_.openMetrics();
  perf.beginOpen();
  std::optional<std::string> failure;
  try {
    host_.installRemoteDocument(provider, context, titles(context), std::move(prepared));
  } catch (const QuarnError& error) {
    failure = error.description();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) {
    perf.abandonOpen();
    return host_.presentOpenFailure(std::filesystem::path(context.path), *failure);
  }
  perf.markReady();
  followHostFile();
}

void RemoteDocumentFlow::followHostFile() {
  const std::shared_ptr<ContentProvider>& provider = host_.shownSession().provider;
  auto file = std::dynamic_pointer_cast<HostFileReplacement>(provider);
  if (!file || !host_.shownRemote()) return;
  // Told on the thread of the read that found it; the provider holds the flow only weakly.
  file->setOnReplacedOnHost(
      [this, alive = std::weak_ptr<const int>(lifetime_), replaced = std::weak_ptr<ContentProvider>(provider)] {
        MainQueue::async([this, alive, replaced] {
          if (alive.expired()) return;
          host_.afterWaitingInput([this, alive, replaced] {
            if (!alive.expired()) hostFileReplaced(replaced);
          });
        });
      });
}

bool RemoteDocumentFlow::isHostFileReplaced() const {
  auto* file = dynamic_cast<HostFileReplacement*>(host_.shownSession().provider.get());
  return file && file->isReplacedOnHost();
}

void RemoteDocumentFlow::hostFileReplaced(const std::weak_ptr<ContentProvider>& replaced) {
  // Only the file the document still reads.
  const std::shared_ptr<ContentProvider> provider = replaced.lock();
  const DocumentSession& session = host_.shownSession();
  if (!provider || provider != session.provider) return;
  auto* file = dynamic_cast<HostFileReplacement*>(provider.get());
  // A file that only grew is followed as a local one is. A count that has not ended would only be
  // started again by every append, so while it runs the change is said instead.
  if (file && file->changeOnHost() == HostFileChange::grew && !host_.isDirty() && session.documentBuffer &&
      session.documentBuffer->isFullyIndexed() && DiskChangeFlow::autoReloadSetting(host_.settings()).value_or(true)) {
    return followGrowth();
  }
  sayChanged();
}

void RemoteDocumentFlow::sayChanged() {
  std::weak_ptr<const int> alive = lifetime_;
  host_.showHostFileChange(kChangedOnHostMessage, [this, alive] {
    if (alive.expired()) return;
    host_.afterWaitingInput([this, alive] {
      if (!alive.expired()) reloadFromHost();
    });
  });
}

void RemoteDocumentFlow::followGrowth() {
  const std::optional<RemoteDocumentContext> context = host_.shownRemote();
  const std::shared_ptr<PieceTableBuffer> buffer = host_.shownSession().documentBuffer;
  if (!context || !context->coordinator || !buffer) return sayChanged();
  const std::weak_ptr<PieceTableBuffer> shown = buffer;
  const std::optional<TailDigest> tail = buffer->index()->tailDigest();
  std::weak_ptr<const int> alive = lifetime_;
  // Opening and the reads of the bytes the index goes on from are round trips to the host: off the
  // interface thread, so that the buffer made on it finds them held.
  GlobalQueue::async([this, alive, shown, tail, context = *context] {
    std::shared_ptr<ContentProvider> provider = context.coordinator->openProvider(context.path, std::nullopt);
    // Both reads must be held when the buffer is made, or it would read them where it is made. A
    // file that cannot give them now is not followed.
    bool held = provider != nullptr;
    if (held) {
      const uint64_t size = provider->byteCount();
      held = provider->bytes({0, 3}).size() == std::min<uint64_t>(size, 3);
      if (held && tail && uint64_t(tail->end) <= size) {
        held =
            provider->bytes({uint64_t(tail->end - tail->length), uint64_t(tail->end)}).size() == uint64_t(tail->length);
      }
    }
    MainQueue::async([this, alive, shown, context, provider, held] {
      const auto close = [provider] {
        if (auto onHost = std::dynamic_pointer_cast<HostFileSaving>(provider)) onHost->closeOnHost();
      };
      if (alive.expired()) return close();
      // The longer file replaces the document in its turn, after what the user did before it.
      host_.afterWaitingInput([this, alive, shown, context, provider, held, close] {
        const std::shared_ptr<PieceTableBuffer> still = shown.lock();
        if (alive.expired() || !still || host_.shownSession().documentBuffer != still) return close();
        // Edited meanwhile (what waited went in): the edits stay, and the change is said.
        if (host_.isDirty()) {
          close();
          return sayChanged();
        }
        auto* changed = dynamic_cast<HostFileReplacement*>(provider.get());
        if (!held || (changed && changed->isReplacedOnHost())) {
          close();
          return sayChanged();
        }
        // Only when the bytes before the old end stayed (the index checks the last of them) did the
        // file only grow: then only the added ones are counted. Otherwise it was written over.
        std::shared_ptr<PieceTableBuffer> grown = PieceTableBuffer::grown(*still, provider);
        if (!grown) {
          close();
          return sayChanged();
        }
        host_.rereadKeepingPlace([&] { openRemote(provider, context, std::move(grown)); });
      });
    });
  });
}

bool RemoteDocumentFlow::confirmDiscard(const RemoteDocumentContext& context) {
  const AlertRequest question{AlertRequest::Style::warning,
                              "Reload \u201C" + context.name() + "\u201D and discard unsaved changes?",
                              "Your current edits will be replaced by the file\u2019s contents on the host.",
                              {"Reload", "Cancel"}};
  return host_.prompter().runAlert(question) == 0;
}

void RemoteDocumentFlow::reloadFromHost() {
  const std::optional<RemoteDocumentContext> context = host_.shownRemote();
  const DocumentSession& session = host_.shownSession();
  if (!context || !context->coordinator || !session.documentBuffer) return;
  const std::weak_ptr<PieceTableBuffer> shown = session.documentBuffer;
  if (host_.isDirty()) {
    if (!confirmDiscard(*context)) return;
    // The question lets the interface run: the document may have been replaced.
    if (session.documentBuffer != shown.lock()) return;
  }
  // The edits the user chose to discard; any made while the file is read are asked about again.
  const std::optional<int64_t> discarded = host_.editRevision();
  // Opening reads the file's size and first page on the host: off the interface thread.
  std::weak_ptr<const int> alive = lifetime_;
  GlobalQueue::async([this, alive, shown, discarded, context = *context] {
    std::string whyNot;
    std::shared_ptr<ContentProvider> provider = context.coordinator->openProvider(context.path, std::nullopt, &whyNot);
    MainQueue::async([this, alive, shown, discarded, context, provider, whyNot] {
      const auto close = [provider] {
        if (auto onHost = std::dynamic_pointer_cast<HostFileSaving>(provider)) onHost->closeOnHost();
      };
      if (alive.expired()) return close();
      // The file read replaces the document in its turn, after what the user did before it.
      host_.afterWaitingInput([this, alive, shown, discarded, context, provider, whyNot, close] {
        const std::shared_ptr<PieceTableBuffer> still = shown.lock();
        if (alive.expired() || !still || host_.shownSession().documentBuffer != still) return close();
        if (provider && host_.editRevision() != discarded && host_.isDirty()) {
          // Edited while the file was read: those edits are asked about too.
          if (!confirmDiscard(context) || host_.shownSession().documentBuffer != shown.lock()) return close();
        }
        if (!provider) {
          return host_.presentOpenFailure(std::filesystem::path(context.path),
                                          whyNot.empty()
                                              ? "The connection to " + context.host +
                                                    " is closed. Open the file again to read the host\u2019s version."
                                              : whyNot);
        }
        host_.rereadKeepingPlace([&] { openRemote(provider, context); });
      });
    });
  });
}

}  // namespace quarn
