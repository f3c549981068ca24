#pragma once
// Running the streaming formatters in tests: a writer that records what it gets (and can fail
// after a number of bytes), and one outcome (output or error) per run, so tables of cases compare
// whole results.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Format/FormatError.h"
#include "Model/ByteWriter.h"
#include "Model/DocumentByteReader.h"

namespace quarn::test {

class RecordingWriter final : public ByteWriter {
 public:
  // Fails with "disk full" on the write that would take it past `failAfter` bytes.
  explicit RecordingWriter(int64_t failAfter = INT64_MAX) : failAfter_(failAfter) {}
  using ByteWriter::write;
  std::exception_ptr firstError() const override { return error_; }
  void write(std::span<const uint8_t> bytes) override;
  void finish() override { ++finishes; }

  std::string bytes;
  int writes = 0;
  int finishes = 0;

 private:
  int64_t failAfter_;
  std::exception_ptr error_;
};

// The error a RecordingWriter fails with.
class WriterFull : public QuarnError {
 public:
  WriterFull() : QuarnError("disk full") {}
};

struct FormatOutcome {
  std::string output;  // the result, or what was written before the error
  std::optional<FormatError> error;
  std::string otherError;  // what() of any other exception
  bool finished = false;

  // The result, "error: <message> @<offset>" or "other: <what>": one string to compare.
  std::string summary() const;
};

// Equal texts; otherwise where they first differ, with a short excerpt of each (outputs may be
// megabytes long).
testing::AssertionResult sameText(const std::string& actual, const std::string& expected);

using FormatBody = std::function<void(DocumentByteReader&, ByteWriter&)>;
FormatOutcome runFormat(DocumentByteReader& reader, const FormatBody& body, int64_t failAfter = INT64_MAX);
FormatOutcome runFormat(std::string_view input, const FormatBody& body, int64_t failAfter = INT64_MAX);

// The read sizes every table runs with: tiny ones put every boundary between two reads.
inline constexpr int64_t kReadSizes[] = {1, 2, 3, 7, 65'536};

// A random JSON or XML document of about `size` bytes (seeded), with whitespace between tokens.
std::string randomJSON(uint32_t seed, size_t size);
std::string randomXML(uint32_t seed, size_t size);

}  // namespace quarn::test
