#pragma once
// What a shell command writes on its standard output, for tests that read files back with tools.
#include <string>

namespace quarn::test {

// Everything the command printed; empty when it could not be started.
std::string commandOutput(const std::string& command);

}  // namespace quarn::test
