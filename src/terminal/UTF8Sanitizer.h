#pragma once
// What the shell prints, made safe for libvterm before it reads a byte of it. libvterm's decoder
// keeps a sequence open across control characters and across writes, and it moves the cursor one
// cell back for every C1 control written in UTF-8 (U+0080 to U+009F), so binary output walks the
// cursor off the left of the screen and the next character lands outside it. Here every ill-formed
// byte (one U+FFFD per maximal subpart) and every C1 control becomes U+FFFD, and a sequence cut
// at the end of a read waits for the rest, so libvterm sees only whole, well-formed sequences.
#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::terminal {

class UTF8Sanitizer {
 public:
  // The bytes that can be passed on now, appended to `out`; an unfinished sequence at the end of
  // `bytes` is kept for the next call.
  void feed(std::string_view bytes, std::string& out);
  // At the end of the stream: an unfinished sequence becomes U+FFFD.
  void finish(std::string& out);

 private:
  // The start of a sequence that the last read cut, at most three bytes.
  std::string pending_;
};

}  // namespace quarn::terminal
