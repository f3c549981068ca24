#include "Remote/RemoteContentProvider.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "Encoding/Base64.h"
#include "Remote/AgentTransport.h"
#include "Remote/RemoteSaver.h"
#include "platform/Dispatch.h"
#include "platform/HostWait.h"

namespace quarn {

std::shared_ptr<RemoteContentProvider> RemoteContentProvider::make(std::shared_ptr<AgentTransport> transport,
                                                                   int64_t handle, std::string identity,
                                                                   int64_t totalBytes) {
  return std::shared_ptr<RemoteContentProvider>(
      new RemoteContentProvider(std::move(transport), handle, std::move(identity), totalBytes));
}

RemoteContentProvider::RemoteContentProvider(std::shared_ptr<AgentTransport> transport, int64_t handle,
                                             std::string identity, int64_t totalBytes)
    : transport(std::move(transport)),
      handle(handle),
      identity(std::move(identity)),
      totalBytes(std::max<int64_t>(0, totalBytes)) {}

// MARK: Reading

Bytes RemoteContentProvider::bytes(UByteRange in) {
  const uint64_t end = std::min(in.upper, uint64_t(totalBytes));
  if (end <= in.lower) return {};
  Bytes out(size_t(end - in.lower));
  if (!copy(int64_t(in.lower), int64_t(end), out.data())) return {};
  readAhead(int64_t(end));
  return out;
}

size_t RemoteContentProvider::read(uint64_t offset, std::span<uint8_t> into) {
  if (offset >= uint64_t(totalBytes) || into.empty()) return 0;
  const int64_t end = int64_t(std::min<uint64_t>(uint64_t(totalBytes), offset + into.size()));
  if (!copy(int64_t(offset), end, into.data())) return 0;
  readAhead(end);
  return size_t(end - int64_t(offset));
}

bool RemoteContentProvider::copy(int64_t offset, int64_t end, uint8_t* into) {
  if (!HostWait::mayWait()) {
    // Nothing is fetched here: the pages not held are asked for as the views ask, and the read
    // is drawn as loading meanwhile.
    const std::vector<ByteRange> pending = cache_.pendingRanges({offset, end}, totalBytes, kPageSize);
    if (!pending.empty()) {
      warm({pending.front().lower, pending.back().upper});
      return false;
    }
  }
  while (offset < end) {
    const int64_t index = offset / kPageSize;
    Page page = this->page(index);
    if (!page) return false;
    const int64_t within = offset - index * kPageSize;
    const int64_t count = std::min(int64_t(page->size()) - within, end - offset);
    std::memcpy(into, page->data() + within, size_t(count));
    into += count;
    offset += count;
  }
  return true;
}

RemoteContentProvider::Page RemoteContentProvider::page(int64_t index) {
  return cache_.page(index, [&]() -> Page {
    // Let go since the read began.
    if (!HostWait::mayWait()) return nullptr;
    return fetch(index);
  });
}

RemoteContentProvider::Page RemoteContentProvider::fetch(int64_t index) const {
  if (isReplacedOnHost()) return nullptr;
  if (index < 0 || totalBytes < 1 || index > lastPageIndex()) return nullptr;
  const int64_t start = index * kPageSize;
  const int64_t length = std::min(kPageSize, totalBytes - start);
  const AgentResponse answer =
      transport->request(AgentRequest::readRange(handle, start, length), AgentTransport::kRequestTimeout);
  const auto* content = answer.as<AgentResponse::ByteContent>();
  if (!content) return nullptr;
  // The answer comes from the host: only exactly the bytes asked for make a page, of the file that
  // was opened.
  std::optional<Bytes> decoded = Base64::decode(content->base64);
  if (!decoded) return nullptr;
  if (content->identity || content->byteCount) {
    if (HostFileChange change = hostFileChange(identity, totalBytes, content->identity, content->byteCount);
        change != HostFileChange::none) {
      markChangedOnHost(change);
      return nullptr;
    }
  }
  // Fewer bytes than the file had when opened: it shrank.
  if (int64_t(decoded->size()) < length) markChangedOnHost(HostFileChange::changed);
  if (int64_t(decoded->size()) != length) return nullptr;
  return std::make_shared<const Bytes>(std::move(*decoded));
}

void RemoteContentProvider::readAhead(int64_t after) {
  if (after < 0 || after >= totalBytes || isReplacedOnHost()) return;
  const int64_t candidate = (after + kPageSize - 1) / kPageSize;
  if (candidate > lastPageIndex()) return;
  {
    std::lock_guard lock(lock_);
    // One fetch ahead per page: a view reading line by line asks again for every line.
    if (cache_.contains(candidate) || !readingAhead_.insert(candidate).second) return;
  }
  const auto done = [weak = weak_from_this(), candidate] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->lock_);
    self->readingAhead_.erase(candidate);
  };
  try {
    transport->warms().later([weak = weak_from_this(), candidate, done] {
      if (auto self = weak.lock()) self->page(candidate);
      done();
    });
  } catch (const std::system_error&) {
    done();
  }
}

// MARK: Progressive bytes

std::vector<ByteRange> RemoteContentProvider::pendingRanges(ByteRange in) {
  // Nothing more comes from a file that changed on the host: its pages not held read as nothing.
  if (isReplacedOnHost()) return {};
  return cache_.pendingRanges(in, totalBytes, kPageSize);
}

void RemoteContentProvider::warm(ByteRange range) {
  if (isReplacedOnHost()) return;
  // On the host's own threads, after the reads someone waits for: no worker of the global pool
  // waits for a page nobody waits for.
  cache_.warm(range, totalBytes, kPageSize, kMaxPages, weak_from_this(), [this](int64_t index) { page(index); },
              [transport = transport](std::function<void()> fetch, std::function<bool()> wanted,
                                      std::function<void()> dropped) {
                try {
                  transport->warms().later(std::move(fetch), std::move(wanted), dropped);
                } catch (const std::system_error&) {
                  // No thread to be had now: the views ask again when they draw next.
                  if (dropped) dropped();
                }
              });
}

std::function<void()> RemoteContentProvider::onReady() const { return cache_.onReady(); }

void RemoteContentProvider::setOnReady(std::function<void()> callback) { cache_.setOnReady(std::move(callback)); }

// MARK: Work on the host

std::optional<std::string> RemoteContentProvider::indexLines(const Progress& onProgress) {
  std::optional<std::string> ended;
  // Asked packed, about two bytes a line on the wire; an older agent sends steps or the starts.
  const AgentRequest request = AgentRequest::indexLines(handle, LineStartForm::packed);
  transport->stream(request, AgentTransport::kStreamTimeout, [&](const AgentResponse& answer) {
    if (const auto* progress = answer.as<AgentResponse::IndexProgress>()) {
      onProgress(progress->lineStarts, progress->done);
    } else if (auto message = answer.errorMessage()) {
      ended = std::move(*message);
    }
  });
  return ended;
}

HostSearchStatus RemoteContentProvider::search(const SearchQuery& query, ByteRange in,
                                               const std::function<void(ByteRange)>& onMatch) {
  const int64_t lower = std::max<int64_t>(in.lower, 0);
  const int64_t start = std::min(lower, totalBytes);
  const int64_t end = std::min(std::max(start, in.upper), totalBytes);
  if (lower >= end) return HostSearchStatus::finished();
  HostSearchStatus status = HostSearchStatus::failed(kSearchEndedEarly);
  transport->stream(
      AgentRequest::search(handle, query.pattern, start, end - start, query.caseSensitive, query.wholeWord),
      AgentTransport::kStreamTimeout, [&](const AgentResponse& answer) {
        if (const auto* match = answer.as<AgentResponse::Match>()) {
          const int64_t s = match->start, length = match->length;
          if (s >= start && s < end && length >= 1 && end - s >= length) onMatch({s, s + length});
        } else if (answer.as<AgentResponse::SearchDone>()) {
          status = HostSearchStatus::finished();
        } else if (auto message = answer.errorMessage()) {
          status = HostSearchStatus::failed(std::move(*message));
        }
      });
  return status;
}

int64_t RemoteContentProvider::saveOnHost(const std::vector<SaveSegment>& plan, const std::string& path) {
  return RemoteSaver::save(plan, path, handle, *transport);
}

void RemoteContentProvider::closeOnHost() {
  setOnReady(nullptr);
  // The answer does not matter, and the main thread must not wait up to 30 s for it.
  GlobalQueue::async([transport = transport, handle = handle] {
    transport->request(AgentRequest::close(handle), AgentTransport::kRequestTimeout);
  });
}

}  // namespace quarn
