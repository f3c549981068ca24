/*
 * Checks how several providers are joined into one run of bytes, including empty members, members
 * that deliver too little and no members at all, and how the in-memory provider behaves on its
 * own.
 */
#include "Storage/ConcatContentProvider.h"

#include <gtest/gtest.h>

#include "Storage/InMemoryContentProvider.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using quarn::test::ScriptedProvider;
using quarn::test::toBytes;
using quarn::test::toString;

TEST(ConcatContentProviderTest, StitchesMembersAndSkipsEmptyOnes) {
  ConcatContentProvider concat({std::make_shared<InMemoryContentProvider>(toBytes("abc")),
                                std::make_shared<InMemoryContentProvider>(Bytes{}),
                                std::make_shared<InMemoryContentProvider>(toBytes("defg"))});
  // One start for each member, then the total. The empty member repeats its neighbour's start, 3.
  EXPECT_EQ(concat.starts, (std::vector<uint64_t>{0, 3, 3, 7}));
  EXPECT_EQ(concat.byteCount(), 7u);
  // Takes "c" from the first member and "de" from the third, passing over the empty one.
  EXPECT_EQ(toString(concat.bytes({2, 5})), "cde");
  EXPECT_EQ(toString(concat.bytes({0, 100})), "abcdefg");
  EXPECT_TRUE(concat.bytes({7, 9}).empty());
  EXPECT_EQ(concat.storageDescription(), "Concatenated");
}

TEST(ConcatContentProviderTest, ShortMemberEndsTheRead) {
  // Delivers at most one byte of whatever is asked.
  auto shortMember = std::make_shared<ScriptedProvider>(toBytes("defg"), [](UByteRange, Bytes honest) {
    honest.resize(std::min<size_t>(honest.size(), 1));
    return honest;
  });
  ConcatContentProvider concat({std::make_shared<InMemoryContentProvider>(toBytes("abc")), shortMember,
                                std::make_shared<InMemoryContentProvider>(toBytes("hij"))});
  // After "bc" and the short "d" the read stops. Going on with "hij" would put those bytes at the
  // wrong offsets.
  EXPECT_EQ(toString(concat.bytes({1, 9})), "bcd");
}

TEST(ConcatContentProviderTest, NoMembersIsEmpty) {
  ConcatContentProvider concat({});
  EXPECT_EQ(concat.byteCount(), 0u);
  EXPECT_TRUE(concat.bytes({0, 4}).empty());
}

TEST(InMemoryContentProviderTest, DescribesItselfAsUntitled) {
  InMemoryContentProvider provider(toBytes("0123456789"));
  EXPECT_EQ(provider.storageDescription(), "In-memory (untitled)");
  EXPECT_EQ(toString(provider.bytes({5, 50})), "56789");
}
