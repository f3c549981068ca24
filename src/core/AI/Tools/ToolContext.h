#pragma once
// The closures through which the tools reach the application: the window side builds them over
// the request's document and the workspace; the dispatcher only calls them. All run on the main
// thread and return at once. The reads that may take long (a document's lines, a search, a file of
// the workspace, the workspace's files) also come as closures that do the work off the interface
// thread and answer later; the agent loop uses those where they are set.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Edits/EditProposal.h"

namespace quarn {

struct ToolContext {
  static constexpr const char* kNoActiveDocumentMessage = "No active document.";

  using ReadFileRange = std::function<std::string(const std::optional<std::string>& path, int64_t firstLine,
                                                  int64_t lineCount)>;
  using Search = std::function<std::vector<std::string>(const std::string& query, int64_t limit)>;
  using Outline = std::function<std::vector<std::string>(const std::optional<std::string>& path)>;
  using EnclosingNode = std::function<std::optional<std::string>(int64_t byteOffset)>;
  using ListProjectFiles = std::function<std::vector<std::string>(int64_t limit)>;
  using ProposeEdit = std::function<std::string(const std::vector<EditProposal::Op>& ops)>;
  using InvalidReason = std::function<std::optional<std::string>()>;
  using ValidateProposal = std::function<std::optional<std::string>(const std::vector<EditProposal::Op>& ops)>;
  // `done` is called once on the main thread: at once, or later from the main queue.
  template <typename Answer>
  using Done = std::function<void(Answer)>;
  using ReadFileRangeLater = std::function<void(const std::optional<std::string>& path, int64_t firstLine,
                                                int64_t lineCount, Done<std::string> done)>;
  using SearchLater = std::function<void(const std::string& query, int64_t limit, Done<std::vector<std::string>> done)>;
  using ListProjectFilesLater = std::function<void(int64_t limit, Done<std::vector<std::string>> done)>;

  // The lines (1-based first line), or one line saying why there are none.
  ReadFileRange readFileRange;
  // One entry per matching line, possibly followed by a note.
  Search search;
  // One entry per outline symbol.
  Outline outline;
  // The innermost structure node around the offset, described.
  EnclosingNode enclosingNode;
  // Workspace-relative paths.
  ListProjectFiles listProjectFiles;
  // Shows the proposal for review and sums it up, or says why it could not.
  ProposeEdit proposeEdit;
  // Why the request this context belongs to no longer applies; nothing while it does.
  InvalidReason invalidReason;
  // Why these edits cannot be proposed; nothing when they can.
  ValidateProposal validateProposal;

  // The same answers as readFileRange, search and listProjectFiles, worked out off the interface
  // thread; none by default, and then the dispatcher calls the closures above.
  ReadFileRangeLater readFileRangeLater;
  SearchLater searchLater;
  ListProjectFilesLater listProjectFilesLater;

  // The two checks default to answering nothing; any closure left null answers as empty()'s.
  ToolContext(ReadFileRange readFileRange, Search search, Outline outline, EnclosingNode enclosingNode,
              ListProjectFiles listProjectFiles, ProposeEdit proposeEdit, InvalidReason invalidReason = nullptr,
              ValidateProposal validateProposal = nullptr);

  // For when there is no document controller to make a real one: reading and proposing answer
  // "No active document.", the lists are empty and there is no node.
  static ToolContext empty();
};

}  // namespace quarn
