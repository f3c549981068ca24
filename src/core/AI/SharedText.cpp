#include "AI/SharedText.h"

#include <algorithm>
#include <atomic>
#include <ostream>

namespace quarn {

SharedText::SharedText(std::string text) {
  if (text.empty()) return;
  size_ = text.size();
  chunks_.push_back(std::make_shared<std::string>(std::move(text)));
}

SharedText::SharedText(const char* text) : SharedText(std::string(text)) {}

void SharedText::append(std::string_view text) {
  if (text.empty()) return;
  size_ += text.size();
  if (!chunks_.empty() && chunks_.back().use_count() == 1) {
    // The copies that held the chunk let it go, reads and all, before the count came down to one.
    std::atomic_thread_fence(std::memory_order_acquire);
    chunks_.back()->append(text);
    return;
  }
  chunks_.push_back(std::make_shared<std::string>(text));
}

void SharedText::append(const SharedText& text) {
  // A copy first: the text may be this one.
  const std::vector<std::shared_ptr<std::string>> chunks = text.chunks_;
  for (const std::shared_ptr<std::string>& chunk : chunks) {
    if (chunk->size() < kSharedChunkBytes) {
      append(std::string_view(*chunk));
    } else {
      size_ += chunk->size();
      chunks_.push_back(chunk);
    }
  }
}

void SharedText::appendTo(std::string& out, size_t from) const {
  for (const std::shared_ptr<std::string>& chunk : chunks_) {
    if (from >= chunk->size()) {
      from -= chunk->size();
      continue;
    }
    out.append(*chunk, from);
    from = 0;
  }
}

std::string SharedText::str() const {
  std::string out;
  out.reserve(size_);
  appendTo(out);
  return out;
}

bool operator==(const SharedText& a, const SharedText& b) {
  if (a.size_ != b.size_) return false;
  // Chunk by chunk, where the two split the text differently.
  size_t i = 0, j = 0, atA = 0, atB = 0;
  while (i < a.chunks_.size() && j < b.chunks_.size()) {
    const std::string& x = *a.chunks_[i];
    const std::string& y = *b.chunks_[j];
    const size_t n = std::min(x.size() - atA, y.size() - atB);
    if (x.compare(atA, n, y, atB, n) != 0) return false;
    atA += n;
    atB += n;
    if (atA == x.size()) ++i, atA = 0;
    if (atB == y.size()) ++j, atB = 0;
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

}  // namespace quarn
