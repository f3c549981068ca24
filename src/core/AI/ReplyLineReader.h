#pragma once
// The body of a streamed reply turned into events, without the network: bytes are cut into lines
// at line feeds only (a carriage return stays at the end of its line), each line is decoded as
// UTF-8 with every ill-formed sequence replaced and handed to the client's line parser. Every byte
// is scanned once; complete lines inside a chunk are read where they lie, and only a line that
// spans chunks is copied. Memory is bounded: a line longer than the limit ends the reading.
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/AIEvent.h"

namespace quarn {

// A client's understanding of one line: the events it gives, appended in order.
using ReplyLineParser = std::function<void(std::string_view line, std::vector<AIEvent>& out)>;

class LineCutter {
 public:
  static constexpr size_t kMaxLineBytes = size_t(16) << 20;

  explicit LineCutter(size_t maxLineBytes = kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

  // Hands each complete line in the bytes (without its line feed) to `line`, in order. False once
  // a line grew past the limit; nothing more is cut after that.
  template <typename LineSink>
  bool feed(std::string_view bytes, LineSink&& line) {
    if (overflowed_) return false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (!pending_.empty()) {
      const auto* feedAt = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      if (!feedAt) return keep(p, end);
      if (pending_.size() + size_t(feedAt - p) > maxLineBytes_) return overflow();
      pending_.append(p, feedAt);
      line(std::string_view(pending_));
      pending_.clear();
      p = feedAt + 1;
    }
    while (p < end) {
      const auto* feedAt = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      if (!feedAt) break;
      if (size_t(feedAt - p) > maxLineBytes_) return overflow();
      line(std::string_view(p, size_t(feedAt - p)));
      p = feedAt + 1;
    }
    return keep(p, end);
  }

  // The bytes after the last line feed, as the last line; empty when there are none.
  std::string_view rest() const { return pending_; }
  void clear() { pending_.clear(); }
  // What the cutter holds now.
  size_t heldBytes() const { return pending_.capacity(); }

 private:
  bool keep(const char* from, const char* to) {
    if (pending_.size() + size_t(to - from) > maxLineBytes_) return overflow();
    pending_.append(from, to);
    return true;
  }
  bool overflow() {
    overflowed_ = true;
    pending_.clear();
    pending_.shrink_to_fit();
    return false;
  }

  size_t maxLineBytes_;
  std::string pending_;
  bool overflowed_ = false;
};

class ReplyLineReader {
 public:
  static constexpr const char* kLineTooLongMessage = "The reply contained a line too long to read.";

  explicit ReplyLineReader(ReplyLineParser parse, size_t maxLineBytes = LineCutter::kMaxLineBytes)
      : parse_(std::move(parse)), cutter_(maxLineBytes) {}

  // The events of every line the bytes complete. False once a line was too long.
  bool feed(std::string_view bytes, std::vector<AIEvent>& out) {
    return cutter_.feed(bytes, [this, &out](std::string_view line) { parseLine(line, out); });
  }
  // The end of the body: a last line without a line feed is read too.
  void finish(std::vector<AIEvent>& out) {
    if (!cutter_.rest().empty()) parseLine(cutter_.rest(), out);
    cutter_.clear();
  }
  size_t heldBytes() const { return cutter_.heldBytes() + repaired_.capacity(); }

 private:
  void parseLine(std::string_view line, std::vector<AIEvent>& out);

  ReplyLineParser parse_;
  LineCutter cutter_;
  // A line with ill-formed UTF-8, repaired; reused.
  std::string repaired_;
};

}  // namespace quarn
