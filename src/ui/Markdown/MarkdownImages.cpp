#include "ui/Markdown/MarkdownImages.h"

#include <QBuffer>
#include <QImageReader>

#include "platform/RegularFile.h"

namespace quarn {

QImage MarkdownImages::image(const std::filesystem::path& file) {
  const std::string key = file.lexically_normal().string();
  // One decode at a time: a second rendering asking for the same file waits for this one.
  std::lock_guard lock(mutex_);
  if (auto found = images_.find(key); found != images_.end()) return found->second;
  QImage picture = decode(file);
  images_.emplace(key, picture);
  return picture;
}

QImage MarkdownImages::decode(const std::filesystem::path& file) {
  // A pipe, a device or a file too large is no picture.
  auto bytes = readRegularFile(file, kMaxFileBytes);
  if (!bytes) return {};
  QByteArray data = QByteArray::fromStdString(*bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  if (size.isValid()) {
    if (int64_t(size.width()) * size.height() * 4 > kMaxPixelBytes) return {};
    if (size.height() > kKeptHeight && reader.supportsOption(QImageIOHandler::ScaledSize)) {
      size = QSizeF(size.width() * double(kKeptHeight) / size.height(), kKeptHeight).toSize().expandedTo(QSize(1, 1));
      reader.setScaledSize(size);
    }
    if (decodedPixels_ + int64_t(size.width()) * size.height() > maxDecodedPixels_) return {};
  }
  QImage picture = reader.read();
  if (picture.isNull()) return {};
  ++decodes_;
  decodedPixels_ += int64_t(picture.width()) * picture.height();
  // A format without its size up front is held to the budget once decoded.
  if (decodedPixels_ > maxDecodedPixels_) return {};
  if (picture.height() > kKeptHeight) {
    picture = picture.scaledToHeight(kKeptHeight, Qt::SmoothTransformation);
  }
  return picture;
}

int MarkdownImages::decodeCount() const {
  std::lock_guard lock(mutex_);
  return decodes_;
}

int64_t MarkdownImages::decodedPixels() const {
  std::lock_guard lock(mutex_);
  return decodedPixels_;
}

}  // namespace quarn
