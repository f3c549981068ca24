#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "Model/ByteRange.h"

namespace quarn {

class FilePrefixReader {
 public:
  virtual ~FilePrefixReader() = default;
  // The first bytes of the file; empty for an empty or unreadable file, absent when it cannot be
  // opened.
  virtual std::optional<Bytes> prefix(const std::filesystem::path& of, int64_t maxBytes) const = 0;
};

class FileHandlePrefixReader final : public FilePrefixReader {
 public:
  std::optional<Bytes> prefix(const std::filesystem::path& of, int64_t maxBytes) const override;
};

}  // namespace quarn
