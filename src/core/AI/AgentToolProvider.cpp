#include "AI/AgentToolProvider.h"

#include "AI/DocumentToolReader.h"
#include "Project/QuickOpenIndex.h"
#include "Project/WorkspaceSandbox.h"

namespace quarn {

namespace {

// The state one request's closures share.
struct BoundRequest {
  RequestScope scope;
  std::optional<std::filesystem::path> root;
  std::optional<WorkspaceListing> listing;
  std::function<void(AgentToolWindow&, const EditProposal&)> present;

  std::shared_ptr<AgentToolWindow> window() const { return scope.document.lock(); }
  // The window while the request still holds; none once it is invalid or gone.
  std::shared_ptr<AgentToolWindow> validWindow() const {
    if (scope.invalidReason && scope.invalidReason()) return nullptr;
    return window();
  }
  std::shared_ptr<PieceTableBuffer> validBuffer() const {
    std::shared_ptr<AgentToolWindow> now = validWindow();
    return now ? now->documentBuffer() : nullptr;
  }

  std::string read(const std::optional<std::string>& path, int64_t start, int64_t count) const {
    if (auto reason = scope.invalidReason ? scope.invalidReason() : std::nullopt) return *reason;
    if (path) {
      if (!root) return AgentToolProvider::kNoWorkspaceMessage;
      WorkspaceExcerptReader reader{WorkspaceSandbox{*root}, AgentToolProvider::kMaxFileReadBytes};
      return reader.excerpt(*path, start, count);
    }
    const std::shared_ptr<AgentToolWindow> now = window();
    if (!now) return ToolContext::kNoActiveDocumentMessage;
    const std::shared_ptr<PieceTableBuffer> buffer = now->documentBuffer();
    if (!buffer) return ToolContext::kNoActiveDocumentMessage;
    return DocumentToolReader::readLines(*buffer, start, count);
  }

  std::string propose(const std::vector<EditProposal::Op>& ops) const {
    if (auto reason = scope.proposalError(ops)) return *reason;
    const std::shared_ptr<AgentToolWindow> now = window();
    if (!now) return ToolContext::kNoActiveDocumentMessage;
    const EditProposal proposal{ops};
    if (present) {
      present(*now, proposal);
    } else {
      now->presentProposal(proposal);
    }
    return "proposed " + std::to_string(ops.size()) + " edit" + (ops.size() == 1 ? "" : "s") + " for review";
  }
};

// The folder with links resolved, so that the sandbox compares what the kernel reports.
std::filesystem::path resolvedRoot(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(root, error);
  return error ? root.lexically_normal() : resolved;
}

}  // namespace

ToolContext AgentToolProvider::makeToolContext() const {
  auto bound = std::make_shared<BoundRequest>();
  bound->scope = RequestScope::capture(activeDocument ? activeDocument() : nullptr);
  if (std::optional<std::filesystem::path> root = workspaceRoot ? workspaceRoot() : std::nullopt) {
    bound->root = resolvedRoot(*root);
  }
  if (workspaceListing) bound->listing = workspaceListing();
  bound->present = present;

  return ToolContext(
      [bound](const std::optional<std::string>& path, int64_t start, int64_t count) {
        return bound->read(path, start, count);
      },
      [bound](const std::string& query, int64_t limit) -> std::vector<std::string> {
        const std::shared_ptr<PieceTableBuffer> buffer = bound->validBuffer();
        if (!buffer) return {};
        return DocumentToolReader::search(*buffer, query, limit);
      },
      [bound](const std::optional<std::string>& path) -> std::vector<std::string> {
        // Only the active document has an outline here.
        if (path) return {};
        const std::shared_ptr<AgentToolWindow> window = bound->validWindow();
        if (!window) return {};
        std::vector<std::string> entries;
        for (const FlatSymbol& symbol : window->toolOutline()) {
          entries.push_back(symbol.displayLabel + " (line " + std::to_string(symbol.line + 1) + ")");
        }
        return entries;
      },
      [bound](int64_t offset) -> std::optional<std::string> {
        const std::shared_ptr<AgentToolWindow> window = bound->validWindow();
        const std::shared_ptr<PieceTableBuffer> buffer = window ? window->documentBuffer() : nullptr;
        if (!buffer || !window->showsTextLens()) return std::nullopt;
        const std::optional<ByteRange> node = window->toolEnclosingNode(offset);
        if (!node) return std::nullopt;
        const int64_t lo = node->lower, hi = node->upper;
        const int64_t firstLine = buffer->position(lo).line + 1;
        const int64_t lastLine = buffer->position(std::max(hi - 1, lo)).line + 1;
        return "enclosing node spans lines " + std::to_string(firstLine) + "\u2013" + std::to_string(lastLine) +
               " (bytes " + std::to_string(lo) + "\u2013" + std::to_string(hi) + ")";
      },
      [bound](int64_t limit) -> std::vector<std::string> {
        if (bound->scope.invalidReason && bound->scope.invalidReason()) return {};
        if (!bound->root || limit <= 0) return {};
        // The folder's own rules are read once, when the model first asks for the files.
        if (!bound->listing) bound->listing = WorkspaceListing::local(*bound->root);
        std::vector<std::filesystem::path> files = QuickOpenIndex::walk(*bound->root, *bound->listing);
        if (std::ssize(files) > limit) files.resize(static_cast<size_t>(limit));
        std::vector<std::string> paths;
        paths.reserve(files.size());
        for (const std::filesystem::path& file : files) paths.push_back(QuickOpenIndex::relativePath(file, *bound->root));
        return paths;
      },
      [bound](const std::vector<EditProposal::Op>& ops) { return bound->propose(ops); },
      [bound] { return bound->scope.invalidReason ? bound->scope.invalidReason() : std::nullopt; },
      [bound](const std::vector<EditProposal::Op>& ops) { return bound->scope.proposalError(ops); });
}

}  // namespace quarn
