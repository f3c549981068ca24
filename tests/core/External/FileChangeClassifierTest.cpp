/*
 * Compares two looks at one path, each an identity or nothing when the file was missing, and
 * checks the verdict for the pair. Device and inode decide first whether it is still the same
 * file; size and modification time count only when both of those agree.
 */
#include "External/FileChangeClassifier.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quarn;
using Verdict = FileChangeClassifier::Verdict;

TEST(FileChangeClassifierTest, ClassifiesPairsOfIdentities) {
  const WatchedFileIdentity base{2049, 77, 100, 1700000000, 250000000};
  // Edits a copy and leaves base as it is, so the rows stay independent. With size 101 in place of
  // 100, for instance, nothing else differs, and the verdict must come from the size.
  auto with = [&](auto change) {
    WatchedFileIdentity identity = base;
    change(identity);
    return std::optional(identity);
  };
  struct Case {
    const char* name;
    std::optional<WatchedFileIdentity> previous, current;
    Verdict expected;
  };
  const Case cases[] = {
      {"still missing", std::nullopt, std::nullopt, Verdict::unchanged},
      {"came into being", std::nullopt, base, Verdict::appeared},
      {"gone", base, std::nullopt, Verdict::deleted},
      {"same", base, base, Verdict::unchanged},
      {"other inode", base, with([](auto& i) { i.ino = 78; }), Verdict::replaced},
      {"other device", base, with([](auto& i) { i.dev = 2050; }), Verdict::replaced},
      // A different file wins over a changed size.
      {"other inode and size", base, with([](auto& i) { i.ino = 78, i.size = 5; }), Verdict::replaced},
      {"grew", base, with([](auto& i) { i.size = 101; }), Verdict::modified},
      {"shrank, same time", base, with([](auto& i) { i.size = 0; }), Verdict::modified},
      {"seconds moved", base, with([](auto& i) { i.mtimeSeconds += 1; }), Verdict::modified},
      {"nanoseconds moved", base, with([](auto& i) { i.mtimeNanoseconds += 1; }), Verdict::modified},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileChangeClassifier::classify(c.previous, c.current), c.expected)
        << c.name << ": got " << FileChangeClassifier::toString(FileChangeClassifier::classify(c.previous, c.current));
  }
}
