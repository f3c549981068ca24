#pragma once
// After every token its external scanner reads, the parser has the scanner write its state into a
// 1,024-byte buffer of the parser's own, and some grammars' scanners write past it when their state
// grows (the shell's, for a heredoc word of 1,013 letters), over the parser's fields behind it. A
// guarded language has its scanner write into a scratch buffer of this thread instead; a state too
// large for the parser is dropped (the scanner starts afresh from it) and marks this thread, so that
// the parse running on it stops and its tree is not used.
struct TSLanguage;

namespace quarn::ScannerStateGuard {

// The language with its scanner's state guarded; the same language when it has no external scanner
// or when every guard is taken. Lives as long as the process.
const TSLanguage* guarded(const TSLanguage* language);

// Whether a guarded scanner on this thread had a state too large since `clear()`.
bool overflowed();
void clear();

}  // namespace quarn::ScannerStateGuard
