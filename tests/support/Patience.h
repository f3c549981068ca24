#pragma once
// How long a test waits at most for what it checks. Work that takes seconds where the test runs
// alone (an index or a save over ssh, a run of the shell for every page, a long layout) takes ten
// times as long and more beside other work (a load of 25 to 90 on 8 cores), so the bound is not
// what the work should take: it only ends a wait that would never end. It stays below ctest's
// timeout (600 s), so that a wait that ends says what it waited for.
#include <chrono>

namespace quarn::test {

inline constexpr std::chrono::seconds kPatience{300};

}  // namespace quarn::test
