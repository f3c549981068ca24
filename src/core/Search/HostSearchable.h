#pragma once
// A content provider that can search its file where the file lives (the agent on a remote host),
// so that only match positions travel over the connection. The remote content provider implements
// it; the document search finds it on a provider with a dynamic cast.
#include <functional>
#include <optional>
#include <string>

#include "Model/ByteRange.h"
#include "Search/SearchQuery.h"

namespace quarn {

// How the host's search of one range ended.
struct HostSearchStatus {
  // The transport's texts that the document search tells apart.
  static constexpr const char* kTimeout = "timeout";
  static constexpr const char* kConnectionClosed = "connection closed";

  // None when the host searched the whole range; else the transport's or the host's text.
  std::optional<std::string> failure;

  static HostSearchStatus finished() { return {}; }
  static HostSearchStatus failed(std::string text) { return {std::move(text)}; }
  bool isFinished() const { return !failure; }
  bool timedOut() const { return failure == kTimeout; }
  bool connectionClosed() const { return failure == kConnectionClosed; }
  friend bool operator==(const HostSearchStatus&, const HostSearchStatus&) = default;
};

class HostSearchable {
 public:
  virtual ~HostSearchable() = default;
  // Searches the range (file offsets, clamped to the file) with the query's case and whole-word
  // rules applied by the host, and returns when the host has finished, failed or not answered in
  // time. onMatch receives file ranges; it may run on another thread, but its calls never overlap
  // and all of them happen before this returns.
  virtual HostSearchStatus search(const SearchQuery& query, ByteRange in,
                                  const std::function<void(ByteRange)>& onMatch) = 0;
};

}  // namespace quarn
