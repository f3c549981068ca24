#include "AI/AgentToolProvider.h"

#include <variant>

#include "AI/DocumentToolReader.h"
#include "Model/PieceTableBuffer.h"
#include "Project/QuickOpenIndex.h"
#include "Project/WorkspaceSandbox.h"
#include "Remote/RemoteURL.h"
#include "platform/Dispatch.h"

namespace quarn {

namespace {

// The state one request's closures share.
struct BoundRequest {
  RequestScope scope;
  std::optional<std::filesystem::path> root;
  std::optional<WorkspaceListing> listing;
  std::function<void(AgentToolWindow&, const EditProposal&)> present;
  // The workspace's files as the first listing of the request found them, relative to root.
  std::optional<std::vector<std::string>> files;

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

  // A read as a piece of work that may run on any thread, or the answer when there is nothing to
  // read: the document is read through a snapshot taken now.
  std::variant<std::string, std::function<std::string()>> readWork(const std::optional<std::string>& path,
                                                                    int64_t start, int64_t count) const {
    if (auto reason = scope.invalidReason ? scope.invalidReason() : std::nullopt) return *reason;
    if (path) {
      if (!root) return std::string(AgentToolProvider::kNoWorkspaceMessage);
      // A folder on a host is only listed: its files are never looked for on this machine.
      if (!root->is_absolute()) return "Could not read " + *path + ".";
      return [root = *root, path = *path, start, count] {
        return WorkspaceExcerptReader{WorkspaceSandbox{root}, AgentToolProvider::kMaxFileReadBytes}.excerpt(path, start,
                                                                                                           count);
      };
    }
    const std::shared_ptr<AgentToolWindow> now = window();
    const std::shared_ptr<PieceTableBuffer> buffer = now ? now->documentBuffer() : nullptr;
    if (!buffer) return std::string(ToolContext::kNoActiveDocumentMessage);
    return [snapshot = snapshotOf(*buffer), start, count] { return DocumentToolReader::readLines(*snapshot, start, count); };
  }

  std::string read(const std::optional<std::string>& path, int64_t start, int64_t count) const {
    auto work = readWork(path, start, count);
    if (auto* answer = std::get_if<std::string>(&work)) return *answer;
    return std::get<std::function<std::string()>>(work)();
  }

  static std::shared_ptr<const PieceTableBuffer> snapshotOf(const PieceTableBuffer& buffer) {
    return std::make_shared<const PieceTableBuffer>(PieceTableBuffer::SnapshotOf{buffer});
  }

  // The first `limit` of the workspace's files, from the request's first listing.
  std::vector<std::string> firstFiles(int64_t limit) const {
    const std::vector<std::string>& all = *files;
    return std::vector<std::string>(all.begin(), all.begin() + std::min<int64_t>(limit, std::ssize(all)));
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

// The workspace's files relative to root; the folder's own rules are read here when no listing
// was given. Walks the folder: off the interface thread. A folder on a host lists ssh URLs, whose
// names are told as the host names them, not percent-encoded.
std::vector<std::string> workspaceFiles(const std::filesystem::path& root, std::optional<WorkspaceListing> listing) {
  if (!listing) listing = WorkspaceListing::local(root);
  std::vector<std::filesystem::path> walked = QuickOpenIndex::walk(root, *listing);
  const bool onHost = RemoteURL::components(root).has_value();
  std::vector<std::string> paths;
  paths.reserve(walked.size());
  for (const std::filesystem::path& file : walked) {
    std::string relative = QuickOpenIndex::relativePath(file, root);
    if (onHost) relative = RemoteURL::decodedPath(relative).value_or(std::move(relative));
    paths.push_back(std::move(relative));
  }
  return paths;
}

// Runs the work on the pool and hands its answer to `done` on the main queue.
template <typename Answer>
void answerLater(std::function<Answer()> work, ToolContext::Done<Answer> done) {
  GlobalQueue::async([work = std::move(work), done = std::move(done)]() mutable {
    auto answer = std::make_shared<Answer>(work());
    MainQueue::async([answer, done = std::move(done)] { done(std::move(*answer)); });
  });
}

// The folder with links resolved, so that the sandbox compares what the kernel reports; a folder
// on a host ("ssh://host/path") is kept as given, for its lister.
std::filesystem::path resolvedRoot(const std::filesystem::path& root) {
  if (!root.is_absolute()) return root;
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

  ToolContext context(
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
        if (!bound->files) bound->files = workspaceFiles(*bound->root, bound->listing);
        return bound->firstFiles(limit);
      },
      [bound](const std::vector<EditProposal::Op>& ops) { return bound->propose(ops); },
      [bound] { return bound->scope.invalidReason ? bound->scope.invalidReason() : std::nullopt; },
      [bound](const std::vector<EditProposal::Op>& ops) { return bound->scope.proposalError(ops); });
  context.readFileRangeLater = [bound](const std::optional<std::string>& path, int64_t start, int64_t count,
                                       ToolContext::Done<std::string> done) {
    auto work = bound->readWork(path, start, count);
    if (auto* answer = std::get_if<std::string>(&work)) return done(std::move(*answer));
    answerLater(std::move(std::get<std::function<std::string()>>(work)), std::move(done));
  };
  context.searchLater = [bound](const std::string& query, int64_t limit, ToolContext::Done<std::vector<std::string>> done) {
    const std::shared_ptr<PieceTableBuffer> buffer = bound->validBuffer();
    if (!buffer) return done({});
    answerLater<std::vector<std::string>>(
        [snapshot = BoundRequest::snapshotOf(*buffer), query, limit] {
          return DocumentToolReader::search(*snapshot, query, limit);
        },
        std::move(done));
  };
  context.listProjectFilesLater = [bound](int64_t limit, ToolContext::Done<std::vector<std::string>> done) {
    if (bound->scope.invalidReason && bound->scope.invalidReason()) return done({});
    if (!bound->root || limit <= 0) return done({});
    if (bound->files) return done(bound->firstFiles(limit));
    // The folder is walked, and its ignore file read, once per request, on the pool.
    answerLater<std::vector<std::string>>(
        [root = *bound->root, listing = bound->listing] { return workspaceFiles(root, listing); },
        [bound, limit, done = std::move(done)](std::vector<std::string> files) {
          if (!bound->files) bound->files = std::move(files);
          done(bound->firstFiles(limit));
        });
  };
  return context;
}

}  // namespace quarn
