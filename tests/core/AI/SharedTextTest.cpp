#include "AI/SharedText.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quarn;

// Copies share what they hold and never see what is appended to another copy afterwards, however
// the text was split into chunks; equal texts compare equal whatever their chunks.
TEST(SharedTextTest, CopiesKeepTheirTextWhileTheOriginalGrows) {
  const std::string longPart(SharedText::kSharedChunkBytes + 5, 'x');
  SharedText text("Hello");
  text.append(", ");
  SharedText before = text;
  text.append("world");
  EXPECT_EQ(before, "Hello, ");
  EXPECT_EQ(text, "Hello, world");

  // A long text is shared, a short one copied; either way each side keeps its own text.
  SharedText joined("a");
  joined.append(SharedText(longPart));
  joined.append(SharedText("b"));
  SharedText snapshot = joined;
  joined.append("c");
  snapshot.append("d");
  EXPECT_EQ(joined.str(), "a" + longPart + "bc");
  EXPECT_EQ(snapshot.str(), "a" + longPart + "bd");
  EXPECT_EQ(joined.size(), longPart.size() + 3);

  // The same text in other chunks is equal; one byte otherwise is not.
  SharedText whole("a" + longPart + "bc");
  EXPECT_EQ(whole, joined);
  EXPECT_NE(whole, snapshot);
  EXPECT_NE(SharedText("ab"), SharedText("abc"));
  EXPECT_EQ(SharedText(), SharedText(""));

  // Read from any byte on.
  for (size_t from : {size_t(0), size_t(1), longPart.size(), longPart.size() + 1, longPart.size() + 3}) {
    std::string out = ">";
    joined.appendTo(out, from);
    EXPECT_EQ(out, ">" + ("a" + longPart + "bc").substr(from)) << from;
  }
}

// A copy handed to another thread reads its text while the original keeps growing.
TEST(SharedTextTest, ACopyIsReadOnAnotherThreadWhileTheOriginalGrows) {
  SharedText text(std::string(1 << 20, 'y'));
  const SharedText copy = text;
  std::string read;
  std::thread reader([&] { read = copy.str(); });
  const std::string more = "more text appended while the copy is read";
  for (int k = 0; k < 1000; ++k) text.append(more);
  reader.join();
  EXPECT_EQ(read, std::string(1 << 20, 'y'));
  EXPECT_EQ(text.size(), (size_t(1) << 20) + 1000 * more.size());
}
