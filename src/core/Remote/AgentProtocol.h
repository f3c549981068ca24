#pragma once
// The messages of the remote agent's conversation: requests from the application, answers from
// the agent, and the envelopes that match them by id. Enumerations travel as JSON objects with one
// member named after the case; encoding is done by hand (member order fixed, compact, no DOM),
// because an index of a large file sends millions of integers through it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Model/ByteRange.h"
#include "platform/QuarnError.h"

namespace quarn {

inline constexpr int64_t kAgentProtocolVersion = 2;

// A body that is not the expected envelope: malformed JSON, an unknown case, a missing or
// mistyped field.
class AgentDecodingError : public QuarnError {
 public:
  using QuarnError::QuarnError;
};

// One piece of a write plan; a valid piece has exactly one of the two members, which the agent
// checks when it runs the write.
struct PlanPiece {
  std::optional<std::vector<int64_t>> original;  // [start, length]
  std::optional<std::string> addedBase64;
  friend bool operator==(const PlanPiece&, const PlanPiece&) = default;
};

struct RemoteDirectoryEntry {
  std::string name;
  bool isDirectory = false;
  friend bool operator==(const RemoteDirectoryEntry&, const RemoteDirectoryEntry&) = default;
};

// How an index's answers give the line starts: as whole offsets; as steps (the first start, then
// each start less the one before), a few digits a line; or as those steps packed into one string,
// about two characters a line. Packed, a step is zero or more continuing characters of 4 bits each
// ("!#$%&'()*+,./:;=" for 0 to 15), most significant first, then one ending character of 6 bits
// (A-Z, a-z, 0-9, '-', '_' for 0 to 63); steps are taken modulo 2^64.
enum class LineStartForm { starts, steps, packed };

// The cases of AgentRequest, declared outside it so that each is complete where the variant needs it.
namespace AgentRequestCases {
struct Ping {
  int64_t version = 0;
  friend bool operator==(const Ping&, const Ping&) = default;
};
struct Open {
  std::string path;
  friend bool operator==(const Open&, const Open&) = default;
};
struct Stat {
  std::string path;
  friend bool operator==(const Stat&, const Stat&) = default;
};
struct List {
  std::string path;
  friend bool operator==(const List&, const List&) = default;
};
struct ReadRange {
  int64_t handle = 0, start = 0, length = 0;
  friend bool operator==(const ReadRange&, const ReadRange&) = default;
};
struct IndexLines {
  int64_t handle = 0;
  // Asked as steps, the request says `"steps":true`; asked packed, also `"packed":true`. An agent
  // ignores a member it does not know: an older one answers packed requests with steps, and the
  // oldest answers every request with the starts.
  LineStartForm form = LineStartForm::starts;
  friend bool operator==(const IndexLines&, const IndexLines&) = default;
};
struct Search {
  int64_t handle = 0;
  std::string query;
  int64_t start = 0, length = 0;
  bool caseSensitive = false, wholeWord = false;
  friend bool operator==(const Search&, const Search&) = default;
};
struct Write {
  int64_t handle = 0;
  std::string path;
  std::vector<PlanPiece> plan;
  friend bool operator==(const Write&, const Write&) = default;
};
struct Close {
  int64_t handle = 0;
  friend bool operator==(const Close&, const Close&) = default;
};
}  // namespace AgentRequestCases

struct AgentRequest {
  using Ping = AgentRequestCases::Ping;
  using Open = AgentRequestCases::Open;
  using Stat = AgentRequestCases::Stat;
  using List = AgentRequestCases::List;
  using ReadRange = AgentRequestCases::ReadRange;
  using IndexLines = AgentRequestCases::IndexLines;
  using Search = AgentRequestCases::Search;
  using Write = AgentRequestCases::Write;
  using Close = AgentRequestCases::Close;
  using Case = std::variant<Ping, Open, Stat, List, ReadRange, IndexLines, Search, Write, Close>;
  Case value;

  static AgentRequest ping(int64_t version) { return {Ping{version}}; }
  static AgentRequest open(std::string path) { return {Open{std::move(path)}}; }
  static AgentRequest stat(std::string path) { return {Stat{std::move(path)}}; }
  static AgentRequest list(std::string path) { return {List{std::move(path)}}; }
  static AgentRequest readRange(int64_t handle, int64_t start, int64_t length) {
    return {ReadRange{handle, start, length}};
  }
  static AgentRequest indexLines(int64_t handle, LineStartForm form = LineStartForm::starts) {
    return {IndexLines{handle, form}};
  }
  static AgentRequest search(int64_t handle, std::string query, int64_t start, int64_t length, bool caseSensitive,
                             bool wholeWord) {
    return {Search{handle, std::move(query), start, length, caseSensitive, wholeWord}};
  }
  static AgentRequest write(int64_t handle, std::string path, std::vector<PlanPiece> plan) {
    return {Write{handle, std::move(path), std::move(plan)}};
  }
  static AgentRequest close(int64_t handle) { return {Close{handle}}; }
  friend bool operator==(const AgentRequest&, const AgentRequest&) = default;
};

// The cases of AgentResponse, declared outside it so that each is complete where the variant needs it.
namespace AgentResponseCases {
struct Pong {
  int64_t version = 0;
  friend bool operator==(const Pong&, const Pong&) = default;
};
struct Opened {
  int64_t handle = 0, byteCount = 0;
  std::string identity;
  friend bool operator==(const Opened&, const Opened&) = default;
};
struct PathKind {
  bool isDirectory = false;
  int64_t byteCount = 0;
  friend bool operator==(const PathKind&, const PathKind&) = default;
};
struct Listing {
  std::vector<RemoteDirectoryEntry> entries;
  friend bool operator==(const Listing&, const Listing&) = default;
};
// The `bytes` case. An agent that knows them adds the identity and size of the file the bytes were
// read from, taken from the open descriptor after the read (`identity`, `byteCount`); an older one
// leaves them out.
struct ByteContent {
  std::string base64;
  std::optional<std::string> identity;
  std::optional<int64_t> byteCount;
  friend bool operator==(const ByteContent&, const ByteContent&) = default;
};
struct IndexProgress {
  std::vector<int64_t> lineStarts;
  bool done = false;
  // Written as `lineStarts`, `lineStartSteps` (numbers) or `lineStartPacked` (a string).
  LineStartForm form = LineStartForm::starts;
  friend bool operator==(const IndexProgress&, const IndexProgress&) = default;
};
struct Match {
  int64_t start = 0, length = 0;
  friend bool operator==(const Match&, const Match&) = default;
};
struct SearchDone {
  friend bool operator==(const SearchDone&, const SearchDone&) = default;
};
struct Ok {
  friend bool operator==(const Ok&, const Ok&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace AgentResponseCases

struct AgentResponse {
  using Pong = AgentResponseCases::Pong;
  using Opened = AgentResponseCases::Opened;
  using PathKind = AgentResponseCases::PathKind;
  using Listing = AgentResponseCases::Listing;
  using ByteContent = AgentResponseCases::ByteContent;
  using IndexProgress = AgentResponseCases::IndexProgress;
  using Match = AgentResponseCases::Match;
  using SearchDone = AgentResponseCases::SearchDone;
  using Ok = AgentResponseCases::Ok;
  using Error = AgentResponseCases::Error;
  using Case = std::variant<Pong, Opened, PathKind, Listing, ByteContent, IndexProgress, Match, SearchDone, Ok, Error>;
  Case value;

  static AgentResponse pong(int64_t version) { return {Pong{version}}; }
  static AgentResponse opened(int64_t handle, int64_t byteCount, std::string identity) {
    return {Opened{handle, byteCount, std::move(identity)}};
  }
  static AgentResponse pathKind(bool isDirectory, int64_t byteCount) { return {PathKind{isDirectory, byteCount}}; }
  static AgentResponse listing(std::vector<RemoteDirectoryEntry> entries) { return {Listing{std::move(entries)}}; }
  static AgentResponse bytes(std::string base64, std::optional<std::string> identity = std::nullopt,
                             std::optional<int64_t> byteCount = std::nullopt) {
    return {ByteContent{std::move(base64), std::move(identity), byteCount}};
  }
  static AgentResponse indexProgress(std::vector<int64_t> lineStarts, bool done,
                                     LineStartForm form = LineStartForm::starts) {
    return {IndexProgress{std::move(lineStarts), done, form}};
  }
  static AgentResponse match(int64_t start, int64_t length) { return {Match{start, length}}; }
  static AgentResponse searchDone() { return {SearchDone{}}; }
  static AgentResponse ok() { return {Ok{}}; }
  static AgentResponse error(std::string message) { return {Error{std::move(message)}}; }

  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  // The error text, or nothing for every other case.
  std::optional<std::string> errorMessage() const;
  friend bool operator==(const AgentResponse&, const AgentResponse&) = default;
};

struct RequestEnvelope {
  int64_t id = 0;
  AgentRequest request;
  friend bool operator==(const RequestEnvelope&, const RequestEnvelope&) = default;
};

struct ResponseEnvelope {
  int64_t id = 0;
  AgentResponse response;
  friend bool operator==(const ResponseEnvelope&, const ResponseEnvelope&) = default;
};

namespace AgentJSON {

// Compact JSON, appended to out. Text that is not valid UTF-8 (a file name on a Linux host may be
// any bytes) is written with each bad sequence replaced by U+FFFD, so one odd name never makes a
// whole answer unsendable.
void append(std::string& out, const RequestEnvelope& envelope);
void append(std::string& out, const ResponseEnvelope& envelope);
// The same without an envelope, so a large answer is not copied into one.
void append(std::string& out, int64_t id, const AgentResponse& response);
std::string encode(const RequestEnvelope& envelope);
std::string encode(const ResponseEnvelope& envelope);

// Throw AgentDecodingError. Members may come in any order; unknown members are ignored; an
// optional member that is null counts as absent.
RequestEnvelope decodeRequestEnvelope(std::span<const uint8_t> body);
ResponseEnvelope decodeResponseEnvelope(std::span<const uint8_t> body);

}  // namespace AgentJSON

}  // namespace quarn
