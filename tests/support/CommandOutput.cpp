/*
 * Runs a command through the shell with popen and gathers its standard output until the end; the
 * exit status is not reported.
 */
#include "support/CommandOutput.h"

#include <array>
#include <cstdio>

namespace quarn::test {

std::string commandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  ::pclose(pipe);
  return text;
}

}  // namespace quarn::test
