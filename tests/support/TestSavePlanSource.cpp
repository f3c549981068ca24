/*
 * Describes a document as a list of spans, each pointing into the provider's bytes or the add
 * buffer. contents joins the same spans that saveSpans hands out, so a test can hold a saved file
 * against it. The two free functions look at what a save leaves behind: its staging folders and
 * its error text.
 */
#include "support/TestSavePlanSource.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace quarn::test {

std::shared_ptr<SpanDocument> SpanDocument::unedited(std::shared_ptr<ContentProvider> provider) {
  int64_t size = int64_t(provider->byteCount());
  std::vector<SaveSpan> spans;
  if (size > 0) spans.push_back(SaveSpan::original({0, size}));
  return std::make_shared<SpanDocument>(std::move(provider), Bytes{}, std::move(spans));
}

// Up to three spans, with empty ones left out. Replacing 3 to 5 of ten bytes with four new ones
// gives original 0 to 3, added 0 to 4 and original 5 to 10.
std::shared_ptr<SpanDocument> SpanDocument::replacing(std::shared_ptr<ContentProvider> provider, ByteRange range,
                                                      Bytes with) {
  int64_t size = int64_t(provider->byteCount());
  std::vector<SaveSpan> spans;
  if (range.lower > 0) spans.push_back(SaveSpan::original({0, range.lower}));
  if (!with.empty()) spans.push_back(SaveSpan::added({0, int64_t(with.size())}));
  if (range.upper < size) spans.push_back(SaveSpan::original({range.upper, size}));
  return std::make_shared<SpanDocument>(std::move(provider), std::move(with), std::move(spans));
}

int64_t SpanDocument::copyAddedBytes(int64_t from, std::span<uint8_t> into) const {
  // Counts each call, even one that copies nothing.
  ++addedCopies_;
  if (from < 0 || from >= int64_t(addBuffer_.size())) return 0;
  size_t count = std::min(into.size(), addBuffer_.size() - size_t(from));
  if (count > 0) std::memcpy(into.data(), addBuffer_.data() + from, count);
  return int64_t(count);
}

Bytes SpanDocument::contents() const {
  Bytes out;
  for (const SaveSpan& span : spans_) {
    if (span.range.isEmpty()) continue;
    if (span.kind == SaveSpan::Kind::original) {
      Bytes part = provider_->bytes({uint64_t(span.range.lower), uint64_t(span.range.upper)});
      out.insert(out.end(), part.begin(), part.end());
    } else {
      out.insert(out.end(), addBuffer_.begin() + span.range.lower, addBuffer_.begin() + span.range.upper);
    }
  }
  return out;
}

std::vector<std::string> stagingFolders(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start of the name.
    if (name.rfind(".quarn-save-", 0) == 0) found.push_back(name);
  }
  return found;
}

std::string errorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

}  // namespace quarn::test
