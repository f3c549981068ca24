/*
 * Writes benchmark inputs into one temporary folder and hands back their paths. The makers for
 * logs, tables and JSON put the requested size in the name and derive the text from a running
 * counter, so a given size yields the same bytes in each run. One form of generatedFile pulls
 * chunks and checks the exact size; the other leaves the writing to a callback and checks only
 * that the name exists. Both go through writeThenRename.
 */
#include "support/BenchFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace quarn::bench {

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark input: %s\n", what.c_str());
  std::abort();
}

// Runs `write` on a name of this process's own next to `file`, then renames the result into place.
void writeThenRename(const std::filesystem::path& file,
                     const std::function<void(const std::filesystem::path&)>& write) {
  // The process id keeps two programs from writing to the same partial file. Staying in the
  // target's folder means the rename need not cross file systems.
  auto partial = file;
  partial += "." + std::to_string(::getpid());
  write(partial);
  std::error_code ec;
  std::filesystem::rename(partial, file, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    fail("could not rename into " + file.string());
  }
}

}  // namespace

uint64_t benchBytes(uint64_t fallback) {
  const char* env = std::getenv("QUARN_BENCH_BYTES");
  // Parsing stops at the first character that is not a digit, so "64M" means 64 bytes.
  return env ? std::strtoull(env, nullptr, 10) : fallback;
}

std::filesystem::path benchFolder() {
  auto dir = std::filesystem::temp_directory_path() / "quarn-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path generatedFile(const std::string& name, uint64_t size, const ChunkSource& next) {
  auto file = benchFolder() / name;
  std::error_code ec;
  // For a missing file file_size sets ec and returns the largest value, which does not match, so
  // the file gets generated. A file of another size is written anew.
  if (std::filesystem::file_size(file, ec) == size) return file;
  writeThenRename(file, [&](const std::filesystem::path& partial) {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    for (uint64_t written = 0; written < size && out;) {
      std::string_view chunk = next();
      // Cuts the last chunk: with 300 bytes left and a chunk of 1,000, only 300 are written.
      size_t take = size_t(std::min<uint64_t>(chunk.size(), size - written));
      out.write(chunk.data(), std::streamsize(take));
      written += take;
    }
    // Buffered bytes may reach the disk only here, so the stream is tested after closing.
    out.close();
    if (!out) {
      std::filesystem::remove(partial, ec);
      fail("could not write " + partial.string());
    }
  });
  return file;
}

std::filesystem::path generatedFile(const std::string& name,
                                    const std::function<void(const std::filesystem::path&)>& write) {
  auto file = benchFolder() / name;
  // A changed generator takes effect only under a new name or once the old file is deleted.
  if (std::filesystem::exists(file)) return file;
  writeThenRename(file, write);
  return file;
}

void appendLogLine(std::string& out, uint64_t n) {
  out += "2026-12-14T05:34:34.";
  out += std::to_string(100000 + n % 900000);
  out += n % 7 == 0 ? " WARN " : " INFO ";
  out += "worker-" + std::to_string(n % 64) + " handled request id=" + std::to_string(n * 2654435761u);
  out.append(size_t(n % 40), '.');
  out += '\n';
}

ChunkSource logLines() {
  // The counter and the block live in the closure, so numbering continues across calls, and
  // clearing the block ends the previous view.
  return [n = uint64_t(0), block = std::string()]() mutable -> std::string_view {
    block.clear();
    while (block.size() < (1 << 20)) appendLogLine(block, n++);
    return block;
  };
}

std::filesystem::path logFile(uint64_t size) {
  return generatedFile("lines-" + std::to_string(size) + ".log", size, logLines());
}

namespace {
// Record 1234 becomes "1234,2026-12-24,city34,12.43,ok,on time". Records divisible by ten end in a
// quoted note with a comma and doubled quotes.
void appendRecord(std::string& out, uint64_t n) {
  out += std::to_string(n);
  out += ",2026-12-";
  out += std::to_string(10 + n % 20);
  out += ",city";
  out += std::to_string(n % 50);
  out += ',';
  out += std::to_string(n % 100'000 / 100);
  out += '.';
  out += char('0' + n % 10);
  out += char('0' + n / 10 % 10);
  out += n % 3 ? ",ok" : ",failed";
  out += n % 10 == 0 ? ",\"late, \"\"rerouted\"\"\"\n" : ",on time\n";
}
}  // namespace

std::filesystem::path tableFile(uint64_t size) {
  return generatedFile("table-" + std::to_string(size) + ".csv", [size](const std::filesystem::path& partial) {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::string block = "id,day,city,amount,status,note\n";
    uint64_t written = 0;
    // The header counts towards the first block. Blocks of about 1 MiB are written whole, so the
    // file can pass the size by about that much.
    for (uint64_t n = 0; written < size && out;) {
      while (block.size() < (1 << 20)) appendRecord(block, n++);
      out.write(block.data(), std::streamsize(block.size()));
      written += block.size();
      block.clear();
    }
  });
}

std::filesystem::path prettyJSONFile(uint64_t size) {
  return generatedFile("pretty-" + std::to_string(size) + ".json", [size](const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "{\n  \"items\": [\n";
    // The opening takes 15 bytes and the closing 7, so counting 16 for each keeps the finished
    // file within the limit.
    uint64_t written = 16;
    for (uint64_t n = 0;; ++n) {
      std::string item = std::string(n ? ",\n" : "") + "    {\n      \"id\": " + std::to_string(n) +
                         ",\n      \"name\": \"item-" + std::to_string(n) + "\",\n      \"active\": " +
                         (n % 3 ? "true" : "false") + ",\n      \"tags\": [\n        \"alpha\",\n        \"beta\"\n      ],\n" +
                         "      \"score\": " + std::to_string(n % 1000) + ".5,\n      \"owner\": null\n    }";
      if (written + item.size() + 16 > size) break;
      out << item;
      written += item.size();
    }
    out << "\n  ]\n}\n";
  });
}

std::filesystem::path warmPageCache(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("could not open " + file.string());
  auto buffer = std::make_unique<char[]>(1 << 20);
  ssize_t n;
  do {
    // Short reads simply continue and an interrupted one is retried; zero ends the loop at the end
    // of the file.
    n = ::read(fd, buffer.get(), 1 << 20);
  } while (n > 0 || (n < 0 && errno == EINTR));
  ::close(fd);
  if (n < 0) fail("could not read " + file.string());
  return file;
}

void runShell(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

}  // namespace quarn::bench
