#pragma once
// A seam for the tests that run the program: with QUARN_TEST_INDEX_HOLD=<path> in its
// environment, the line index of every local document, and the record index of every table, stops
// after its first chunk for as long as <path> exists, so that a test can act on a document whose
// index is not complete. Nothing else reads the variable; without it no index waits.
namespace quarn::IndexScanHold {

inline constexpr const char* kVariable = "QUARN_TEST_INDEX_HOLD";

// Installs the hold when the variable names a path. Once, at start-up, before any document opens.
void installFromEnvironment();

}  // namespace quarn::IndexScanHold
