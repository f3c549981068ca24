#pragma once
// A terminal's shell whose screen the tests can read, for the life of the object: /bin/sh with the
// prompt "$ " (root would get "# "), no start-up file, and a home folder of the test's own.
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

namespace quarn::test {

struct PredictableShell {
  PredictableShell() {
    environment.set("SHELL", "/bin/sh");
    environment.set("PS1", "$ ");
    environment.set("HOME", home.path().string());
    environment.set("ENV", std::nullopt);
  }

  TempDir home;
  ScopedEnvironment environment;
};

}  // namespace quarn::test
