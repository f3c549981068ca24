#pragma once
// A seam for the benchmarks and tests that run the program: with QUARN_TEST_PARSE_REPORT=<path> in
// its environment, every parse of a whole document appends one line to <path>:
// "tree <document bytes> <tree bytes> <peak bytes>" when the document got its syntax tree (followed
// by " errors" when the tree holds syntax errors),
// "none <document bytes> <reason>" when it did not. Nothing else reads the variable; without it
// nothing is written.
namespace quarn::ParseReportFile {

inline constexpr const char* kVariable = "QUARN_TEST_PARSE_REPORT";

// Installs the report when the variable names a path. Once, at start-up, before any document opens.
void installFromEnvironment();

}  // namespace quarn::ParseReportFile
