#include "App/RemoteDocumentFlow.h"

#include <optional>

#include "App/DocumentPerfMetrics.h"
#include "platform/QuarnError.h"

namespace quarn {

RemoteDocumentTitles RemoteDocumentFlow::titles(const RemoteDocumentContext& context) {
  const std::string name = context.name();
  return {context.host + ": " + context.path, context.host + ": " + name,
          DocumentIdentity{name, "ssh · " + context.host, std::filesystem::path(context.path)}};
}

void RemoteDocumentFlow::openRemote(const std::shared_ptr<ContentProvider>& provider,
                                    const RemoteDocumentContext& context) {
  DocumentPerfMetrics& perf = host_.openMetrics();
  perf.beginOpen();
  std::optional<std::string> failure;
  try {
    host_.installRemoteDocument(provider, context, titles(context));
  } catch (const QuarnError& error) {
    failure = error.description();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) {
    perf.abandonOpen();
    return host_.presentOpenFailure(std::filesystem::path(context.path), *failure);
  }
  perf.markReady();
}

}  // namespace quarn
