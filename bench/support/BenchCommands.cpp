#include "support/BenchCommands.h"

#include <cstdlib>
#include <string>

namespace quarn::bench {

void measureWcL(benchmark::State& state, const std::filesystem::path& file) {
  std::string command = "wc -l < '" + file.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(file)));
}

}  // namespace quarn::bench
