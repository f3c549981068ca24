#include "Remote/RemoteDocumentContext.h"

#include <gtest/gtest.h>

using namespace quarn;

// The name a remote document's window, tab and save messages show: the path's last component,
// whatever slashes end it.
TEST(RemoteDocumentContextTest, TheNameIsThePathsLastComponent) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/var/log/app.log", "app.log"}, {"/var/log/", "log"}, {"/var/log//", "log"},
      {"app.log", "app.log"},          {"/", "/"},           {"", ""},
  };
  for (const auto& each : cases) {
    RemoteDocumentContext context;
    context.path = each.path;
    EXPECT_EQ(context.name(), each.name) << each.path;
  }
}
