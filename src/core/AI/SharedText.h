#pragma once
// Text kept in shared chunks that no copy changes, so that copying it costs the number of chunks,
// not its length: a reply of megabytes goes from the transcript into the history of the next
// request, and the request to the worker that writes it out, without being copied on the way.
// Appending grows the last chunk in place while no copy shares it, and starts a new chunk once one
// does; a chunk a copy holds never changes again, so a copy may be read on any thread.
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class SharedText {
 public:
  // Text appended from another SharedText is copied when shorter than this, shared otherwise.
  static constexpr size_t kSharedChunkBytes = 64 * 1024;

  SharedText() = default;
  SharedText(std::string text);  // NOLINT(google-explicit-constructor): text reads as text
  SharedText(const char* text);  // NOLINT(google-explicit-constructor)

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void append(std::string_view text);
  void append(const std::string& text) { append(std::string_view(text)); }
  void append(const char* text) { append(std::string_view(text)); }
  // Shares the other text's long chunks.
  void append(const SharedText& text);
  // Appends the text from byte `from` on to `out`.
  void appendTo(std::string& out, size_t from = 0) const;
  std::string str() const;

  friend bool operator==(const SharedText& a, const SharedText& b);
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

 private:
  std::vector<std::shared_ptr<std::string>> chunks_;
  size_t size_ = 0;
};

}  // namespace quarn
