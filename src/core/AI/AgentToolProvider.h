#pragma once
// Makes the tool context of each agentic request: bound to the document window active when the
// request starts (through RequestScope) and to the workspace folder open then. Document reads go
// through DocumentToolReader; paths the model writes reach files only through the workspace
// excerpt reader, which refuses anything outside the folder; proposed edits are checked against
// the request's document and handed to the window for review, never applied. One per
// application, made by the document controller; it keeps no state per request. Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "AI/AgentToolWindow.h"
#include "AI/RequestScope.h"
#include "AI/Tools/ToolContext.h"
#include "Project/WorkspaceListing.h"

namespace quarn {

class AgentToolProvider {
 public:
  static constexpr const char* kNoWorkspaceMessage = "No workspace folder open.";
  static constexpr int64_t kMaxFileReadBytes = 4'194'304;

  // The window that is active now; none without one.
  std::function<std::shared_ptr<AgentToolWindow>()> activeDocument;
  // The local workspace folder now open; none without one.
  std::function<std::optional<std::filesystem::path>()> workspaceRoot;
  // The workspace's listing rules when another part already has them; otherwise the folder's own
  // (hidden names hidden, its ".gitignore").
  std::function<std::optional<WorkspaceListing>()> workspaceListing;
  // Shows a proposal for review; the window's own review when left empty.
  std::function<void(AgentToolWindow&, const EditProposal&)> present;

  // A fresh context over what is active now. Its closures run on the main thread.
  ToolContext makeToolContext() const;
};

}  // namespace quarn
