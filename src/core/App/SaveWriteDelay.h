#pragma once
// A seam for the tests that run the program: with QUARN_TEST_SAVE_WRITE_DELAY_MS=<n> in its
// environment, every save pauses <n> milliseconds before each block it writes or copies, so that a
// test can quit or signal the program while the save of a small file is still being written.
// Nothing else reads the variable; without it no save waits.
#include <functional>

namespace quarn::SaveWriteDelay {

inline constexpr const char* kVariable = "QUARN_TEST_SAVE_WRITE_DELAY_MS";

// What runs around each write on the save queue (DocumentSaveCoordinator::aroundWriteForTesting);
// empty without the variable or with a value that is not a number of milliseconds from 1 to 10000.
std::function<void(const std::function<void()>& write)> fromEnvironment();

}  // namespace quarn::SaveWriteDelay
