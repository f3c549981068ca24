/*
 * Serves converted text from memory while keeping the saving abilities of the provider it came
 * from. Callers find those abilities by dynamic_cast, so provider() picks a wrapper that
 * implements the same interface as the source and forwards to it. Each such wrapper holds a plain
 * reference into the source, which stays valid because the base class keeps the source's
 * shared_ptr.
 */
#include "App/ConvertedDocument.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Remote/HostFileSaving.h"
#include "Remote/RemoteUpload.h"
#include "platform/QuarnError.h"

namespace quarn::ConvertedDocument {

namespace {

// The plain case and the base of the others: reads are cut to the text's end instead of failing,
// so a range wholly past it gives no bytes.
class ConvertedText : public ContentProvider {
 public:
  ConvertedText(Bytes text, std::shared_ptr<ContentProvider> source) : text_(std::move(text)), source_(std::move(source)) {}

  uint64_t byteCount() const override { return text_.size(); }
  Bytes bytes(UByteRange in) override {
    const uint64_t lower = std::min<uint64_t>(in.lower, text_.size());
    const uint64_t upper = std::min<uint64_t>(in.upper, text_.size());
    if (lower >= upper) return {};
    return Bytes(text_.begin() + ptrdiff_t(lower), text_.begin() + ptrdiff_t(upper));
  }
  size_t read(uint64_t offset, std::span<uint8_t> into) override {
    if (offset >= text_.size()) return 0;
    // Subtracting is safe here because the offset was found to lie below the size.
    const size_t n = size_t(std::min<uint64_t>(into.size(), text_.size() - offset));
    if (n > 0) std::memcpy(into.data(), text_.data() + offset, n);
    return n;
  }
  std::string storageDescription() override { return kStorageDescription; }

 protected:
  const Bytes text_;
  // Null for a local file; otherwise it keeps alive the object that the derived classes refer to.
  const std::shared_ptr<ContentProvider> source_;
};

// Saves through the host's own provider, after rewriting the plan so that it no longer refers to
// the file there.
class ConvertedHostFile final : public ConvertedText, public HostFileSaving {
 public:
  ConvertedHostFile(Bytes text, std::shared_ptr<ContentProvider> source, HostFileSaving& onHost)
      : ConvertedText(std::move(text), std::move(source)), onHost_(onHost) {}

  // The plan's original ranges are ranges of the converted text, which the host's file does not
  // hold: they go as bytes.
  int64_t saveOnHost(const std::vector<SaveSegment>& plan, const std::string& path) override {
    std::vector<SaveSegment> sent;
    sent.reserve(plan.size());
    for (const SaveSegment& segment : plan) {
      if (segment.kind == SaveSegment::Kind::added) {
        // Added segments already carry their bytes and pass unchanged, in plan order.
        sent.push_back(segment);
        continue;
      }
      // A negative bound would become a huge number as unsigned, so it is raised to 0 first.
      Bytes copied = bytes({uint64_t(std::max<int64_t>(segment.range.lower, 0)),
                            uint64_t(std::max<int64_t>(segment.range.upper, 0))});
      // bytes() shortens silently, so the length is compared: for a text of 10 bytes, the range 8
      // to 12 yields 2 instead of 4 and the save stops before anything is sent.
      if (copied.size() != uint64_t(segment.range.count()))
        throw QuarnError("The save plan names bytes past the end of the converted document.");
      sent.push_back(SaveSegment::added(std::move(copied)));
    }
    return onHost_.saveOnHost(sent, path);
  }
  void closeOnHost() override { onHost_.closeOnHost(); }

 private:
  // Part of source_, which this object keeps.
  HostFileSaving& onHost_;
};

// Passes on the identity of the source, asked anew at each call, not that of the converted text.
class ConvertedUpload final : public ConvertedText, public RemoteFileIdentity {
 public:
  ConvertedUpload(Bytes text, std::shared_ptr<ContentProvider> source, const RemoteFileIdentity& identity)
      : ConvertedText(std::move(text), std::move(source)), identity_(identity) {}
  std::optional<std::string> identityOnHost() const override { return identity_.identityOnHost(); }

 private:
  const RemoteFileIdentity& identity_;
};

// Keeps the Save As rules of the source, so ArchiveDocument treats the converted text as it would
// the source itself.
class ConvertedCopy final : public ConvertedText, public SaveAsRequiredStorage {
 public:
  ConvertedCopy(Bytes text, std::shared_ptr<ContentProvider> source, const SaveAsRequiredStorage& storage)
      : ConvertedText(std::move(text), std::move(source)), storage_(storage) {}
  std::filesystem::path sourceURL() const override { return storage_.sourceURL(); }
  std::string saveAsMessage() const override { return storage_.saveAsMessage(); }
  bool allowsExport(const std::filesystem::path& to) const override { return storage_.allowsExport(to); }

 private:
  const SaveAsRequiredStorage& storage_;
};

}  // namespace

std::shared_ptr<ContentProvider> provider(Bytes text, std::shared_ptr<ContentProvider> source) {
  // Taken before source is moved from; moving the shared_ptr leaves the object where it is, so the
  // references made below stay good.
  ContentProvider* from = source.get();
  // The first match wins: a source with several of these interfaces keeps only the one tested
  // earliest.
  if (auto* onHost = dynamic_cast<HostFileSaving*>(from))
    return std::make_shared<ConvertedHostFile>(std::move(text), std::move(source), *onHost);
  if (auto* identity = dynamic_cast<RemoteFileIdentity*>(from))
    return std::make_shared<ConvertedUpload>(std::move(text), std::move(source), *identity);
  if (auto* storage = dynamic_cast<SaveAsRequiredStorage*>(from))
    return std::make_shared<ConvertedCopy>(std::move(text), std::move(source), *storage);
  // A local file is written where it is, by its path; nothing of the reader is needed.
  return std::make_shared<ConvertedText>(std::move(text), nullptr);
}

}  // namespace quarn::ConvertedDocument
