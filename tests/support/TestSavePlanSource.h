#pragma once
// A document for save tests: spans over a provider and an add buffer, standing in for the
// document model.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/SavePlanSource.h"

namespace quarn::test {

class SpanDocument final : public SavePlanSource {
 public:
  SpanDocument(std::shared_ptr<ContentProvider> provider, Bytes addBuffer, std::vector<SaveSpan> spans)
      : provider_(std::move(provider)), addBuffer_(std::move(addBuffer)), spans_(std::move(spans)) {}

  // The provider's whole content, unedited.
  static std::shared_ptr<SpanDocument> unedited(std::shared_ptr<ContentProvider> provider);
  // The provider's content with the range replaced by the bytes (an insertion when it is empty).
  static std::shared_ptr<SpanDocument> replacing(std::shared_ptr<ContentProvider> provider, ByteRange range,
                                                 Bytes with);

  std::vector<SaveSpan> saveSpans() const override { return spans_; }
  std::shared_ptr<ContentProvider> contentProvider() const override { return provider_; }
  int64_t copyAddedBytes(int64_t from, std::span<uint8_t> into) const override;

  // The bytes the document stands for, built from the provider and the add buffer.
  Bytes contents() const;
  int addedCopies() const { return addedCopies_; }

 private:
  std::shared_ptr<ContentProvider> provider_;
  Bytes addBuffer_;
  std::vector<SaveSpan> spans_;
  mutable int addedCopies_ = 0;
};

// The ".quarn-save-" folders in a folder.
std::vector<std::string> stagingFolders(const std::filesystem::path& folder);

// The user-visible text of what the call throws, or "" when it returns.
std::string errorText(const std::function<void()>& call);

}  // namespace quarn::test
