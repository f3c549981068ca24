#pragma once
// How a search ended: every byte it was asked for was searched, it was cancelled, or it stopped
// short (a file truncated on disk, a remote host that did not answer) with a message for the user.
// A result that is not complete is never shown or used as if it were.
#include <cstdint>
#include <optional>
#include <string>

#include "Search/SearchQuery.h"

namespace quarn {

class SearchStatus {
 public:
  enum class Kind { complete, cancelled, failed };

  static constexpr const char* kHostDidNotAnswerMessage = "Search stopped: the remote host did not answer.";
  static constexpr const char* kConnectionClosedMessage =
      "Search stopped: the connection to the remote host was closed.";

  static SearchStatus complete() { return SearchStatus(Kind::complete, {}); }
  static SearchStatus cancelled() { return SearchStatus(Kind::cancelled, {}); }
  static SearchStatus failed(std::string message) { return SearchStatus(Kind::failed, std::move(message)); }
  // "Search stopped: the document could not be read (byte N)."
  static SearchStatus unreadable(int64_t byte);
  // The host's own error for a window, such as a read error on the remote file.
  static SearchStatus hostFailed(const std::string& text);

  // The status of a search made of parts: cancelled over failed over complete; of two failures
  // the first, which is what the user met first.
  static SearchStatus combined(const SearchStatus& first, const SearchStatus& second);

  Kind kind() const { return kind_; }
  bool isComplete() const { return kind_ == Kind::complete; }
  bool isFailed() const { return kind_ == Kind::failed; }
  // Empty unless failed.
  const std::string& message() const { return message_; }

  friend bool operator==(const SearchStatus&, const SearchStatus&) = default;

 private:
  SearchStatus(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

// A match (or none) and how the search for it ended. A match of a search that did not complete is
// real, but one before it may have been missed.
struct MatchResult {
  std::optional<Match> match;
  SearchStatus status = SearchStatus::complete();
};

}  // namespace quarn
