#pragma once
// The pictures of one rendered text. Each file is decoded once, however many lines name it, on
// the thread that builds the text, and all decodes of the text share one budget of pixels: a file
// past it, like one that is no picture, has none and shows as its alternative text. Re-rendering
// the same text (after a theme change) takes the pictures from here without decoding again.
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace quarn {

class MarkdownImages {
 public:
  // Pixels decoded for one text: two of the largest pictures a file may hold (below), so a
  // document naming many large files costs a bounded time and memory to render.
  static constexpr int64_t kMaxDecodedPixels = 64 * 1024 * 1024;
  // Image files larger than this are not read.
  static constexpr uint64_t kMaxFileBytes = 32 * 1024 * 1024;
  // Pictures needing more than this to decode are refused.
  static constexpr int64_t kMaxPixelBytes = 128 * 1024 * 1024;
  // Pictures are shown at most 400 high; they are kept at twice that, sharp on dense screens.
  static constexpr int kKeptHeight = 800;

  explicit MarkdownImages(int64_t maxDecodedPixels = kMaxDecodedPixels) : maxDecodedPixels_(maxDecodedPixels) {}

  // The picture in the file (a regular file, decoded the first time it is asked for), or a null
  // image. Safe on any thread.
  QImage image(const std::filesystem::path& file);

  // How many files were decoded, and their pixels.
  int decodeCount() const;
  int64_t decodedPixels() const;

 private:
  QImage decode(const std::filesystem::path& file);

  mutable std::mutex mutex_;
  std::map<std::string, QImage> images_;
  const int64_t maxDecodedPixels_;
  int64_t decodedPixels_ = 0;
  int decodes_ = 0;
};

}  // namespace quarn
