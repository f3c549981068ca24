// Every parse has a budget of time and memory: past it a document of any language gets its fallback
// highlighter and the reason, is not parsed again on every edit, and is parsed again once it has
// shrunk. A tree that many incremental parses kept within its budget is never refused for the
// memory those parses counted twice.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Language/JSONWindowedLexer.h"
#include "Language/LanguageService.h"
#include "Language/TreeSitter/ParseBudget.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "platform/PhysicalMemory.h"
#include "support/HighlighterHarness.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

namespace quarn {
namespace {

using RunTime = GrammarPacks::RunTime;
using namespace std::chrono_literals;

std::string repeated(std::string_view piece, int64_t times) {
  std::string out;
  for (int64_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Document {
  const char* name;
  std::function<const GrammarPack&()> pack;
  std::string text;
};

std::function<const GrammarPack&()> built(RunTime language) {
  return [language]() -> const GrammarPack& { return test::builtPack(language); };
}

// About 200 KB of ordinary text in every language, whose tree takes several MiB.
std::vector<Document> documents() {
  const int64_t n = 5'000;
  return {
      {"JSON", []() -> const GrammarPack& { return GrammarPacks::json(); },
       "[" + repeated("{\"a\": [1, 2, 3], \"b\": \"x\"},\n", n) + "{}]\n"},
      {"YAML", built(RunTime::yaml), repeated("- a: 1\n  b: [1, 2]\n", n)},
      {"TOML", built(RunTime::toml), repeated("[[t]]\na = 1\nb = [1, 2]\n", n)},
      {"XML", built(RunTime::xml), "<r>" + repeated("<a b=\"1\"><c>text</c></a>\n", n) + "</r>\n"},
      {"Go", built(RunTime::go), "package p\n" + repeated("func f() { x := []int{1, 2}; _ = x }\n", n)},
      {"Shell", built(RunTime::bash), repeated("echo $(ls -l) | grep x\n", n)},
      {"HTML", built(RunTime::html), repeated("<div class=\"a\"><p>text</p></div>\n", n)},
      {"CSS", built(RunTime::css), repeated("a .b { color: red; margin: 0 1px; }\n", n)},
      {"Python", built(RunTime::python), repeated("def f(x):\n    return [x, 1, 2]\n", n)},
      {"JavaScript", built(RunTime::javascript), repeated("function f(x) { return [x, 1, 2]; }\n", n)},
      {"Rust", built(RunTime::rust), repeated("fn f(x: u8) -> [u8; 2] { [x, 1] }\n", n)},
      {"C", built(RunTime::c), repeated("int f(int x) { return x + 1; }\n", n)},
      {"C++", built(RunTime::cpp), repeated("int f(int x) { return std::max(x, 1); }\n", n)},
      {"Swift", built(RunTime::swift), repeated("func f(x: Int) -> Int { return x + 1 }\n", n)},
  };
}

ParseLimits limits(std::chrono::nanoseconds time, int64_t memoryBytes) {
  ParseLimits made;
  made.time = time;
  made.memoryBytes = memoryBytes;
  return made;
}

// What tree-sitter holds at the most while it parses the text from scratch, per byte of it.
double peakBytesPerByte(const GrammarPack& pack, const std::string& text) {
  ParseMeter meter(limits(1h, int64_t(64) << 30));
  TreeHandle tree(test::parseInPieces(pack.language, text, meter.options()));
  EXPECT_TRUE(tree);
  return double(meter.peakMemoryBytes()) / double(text.size());
}

// A clock that moves one second each time it is read: the parse's time is counted in its steps.
ParseClock steppingClock() {
  auto now = std::make_shared<std::chrono::nanoseconds>(0);
  return [now] { return *now += 1s; };
}

// Past its memory or its time, a document of every language has no tree, the reason, and its fallback.
TEST(ParseBudgetTest, ADocumentPastItsBudgetFallsBack) {
  struct Budget {
    const char* name;
    ParseLimits limits;
    const char* reason;
  };
  const std::vector<Budget> budgets{
      {"memory", limits(1h, int64_t(1) << 20), "Parsing needs more than 1 MiB: no syntax tree"},
      {"time", limits(40s, int64_t(1) << 30), "Parsing takes longer than 40 s: no syntax tree"},
  };
  for (const Budget& budget : budgets) {
    for (const Document& document : documents()) {
      SCOPED_TRACE(std::string(document.name) + " past its " + budget.name);
      test::HighlighterHarness h(document.text, document.pack(), test::bundleResources(),
                                 {[&](int64_t) { return budget.limits; }, steppingClock()});
      ASSERT_TRUE(h.highlighter);
      if (&document.pack() == &GrammarPacks::json()) h.highlighter->setFallback(std::make_shared<JSONWindowedLexer>());
      ASSERT_TRUE(h.settle());
      ASSERT_TRUE(h.highlighter->refusal());
      EXPECT_EQ(*h.highlighter->refusal(), budget.reason);
      EXPECT_TRUE(h.highlighter->foldableRegions().empty());
      const bool coloured = !h.highlighter->spans({0, 64}).empty();
      EXPECT_EQ(coloured, &document.pack() == &GrammarPacks::json());
    }
  }
}

// Within the application's limits the same documents are parsed.
TEST(ParseBudgetTest, OrdinaryDocumentsAreParsedWithinTheirBudget) {
  for (const Document& document : documents()) {
    SCOPED_TRACE(document.name);
    test::HighlighterHarness h(document.text, document.pack());
    ASSERT_TRUE(h.highlighter);
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.highlighter->refusal()) << *h.highlighter->refusal();
    EXPECT_FALSE(h.highlighter->spans({0, 64}).empty());
  }
}

// A refused document is not parsed again on every edit: each attempt would cost the whole budget
// again. Once it has shrunk to half its size it is.
TEST(ParseBudgetTest, ARefusedDocumentIsParsedAgainOnlyOnceItHasShrunk) {
  const std::string text = repeated("int f(int x) { return x + 1; }\n", 5'000);
  int64_t parses = 0;
  test::HighlighterHarness h(text, test::builtPack(RunTime::c), test::bundleResources(),
                             {[&](int64_t size) {
                                ++parses;
                                return limits(1h, size > 10'000 ? int64_t(1) << 20 : int64_t(1) << 30);
                              },
                              {}});
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.highlighter->refusal());
  EXPECT_EQ(parses, 1);

  h.editing.controller->replaceBytes({0, 0}, Bytes{'\n'}, "Edit");
  ASSERT_TRUE(h.settle());
  h.editing.controller->replaceBytes({0, int64_t(text.size()) / 2}, Bytes{}, "Edit");
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(parses, 1);
  EXPECT_TRUE(h.highlighter->refusal());

  h.editing.controller->replaceBytes({0, h.editing.buffer->byteCount() - 64}, Bytes{}, "Edit");
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(parses, 2);
  EXPECT_FALSE(h.highlighter->refusal());
  EXPECT_FALSE(h.highlighter->spans({0, 64}).empty());
}

// Incremental parses count what they add, not what they let go of: after many edits in place the
// count passes the budget although the tree does not, and the next parse measures the tree afresh
// instead of refusing it.
TEST(ParseBudgetTest, EditsInPlaceNeverRefuseATreeThatFits) {
  const std::string text = repeated("int f(int x) { return x + 1; }\n", 2'000);
  int64_t treeBytes = 0;
  {
    // What one whole parse of the text holds, read from a parse of it alone.
    ParseMeter meter(limits(1h, int64_t(1) << 30));
    ParserHandle parser(ts_parser_new());
    ts_parser_set_language(parser.get(), test::builtPack(RunTime::c).language);
    TreeHandle tree(ts_parser_parse_string(parser.get(), nullptr, text.data(), uint32_t(text.size())));
    treeBytes = meter.memoryBytes();
  }
  ASSERT_GT(treeBytes, 0);
  test::HighlighterHarness h(text, test::builtPack(RunTime::c), test::bundleResources(),
                             {[&](int64_t) { return limits(1h, treeBytes * 3 / 2); }, {}});
  ASSERT_TRUE(h.settle());
  ASSERT_FALSE(h.highlighter->refusal());
  // Each edit rewrites a whole function in the middle of the file.
  const int64_t middle = int64_t(text.size()) / 2 / 31 * 31;
  for (int round = 0; round < 40; ++round) {
    const std::string replacement = "int g(int y) { return y - " + std::to_string(round % 10) + "; }\n";
    h.editing.controller->replaceBytes({middle, middle + 31}, Bytes(replacement.begin(), replacement.end()), "Edit");
    ASSERT_TRUE(h.settle());
    ASSERT_FALSE(h.highlighter->refusal()) << "round " << round << ": " << *h.highlighter->refusal();
  }
}

// The meter counts what tree-sitter holds for the parse on its own thread, and nothing of other
// threads' parses.
TEST(ParseBudgetTest, TheMeterCountsWhatTheParseHolds) {
  const std::string text = repeated("int f(int x) { return x + 1; }\n", 1'000);
  ParserHandle parser(ts_parser_new());
  ts_parser_set_language(parser.get(), test::builtPack(RunTime::c).language);
  ParseMeter meter(limits(1h, int64_t(1) << 30));
  TreeHandle tree(ts_parser_parse_string(parser.get(), nullptr, text.data(), uint32_t(text.size())));
  const int64_t held = meter.memoryBytes();
  // Every function holds a few nodes of tens of bytes.
  EXPECT_GT(held, 1'000 * 100);
  EXPECT_LT(held, int64_t(text.size()) * 100);
  tree.reset();
  EXPECT_LT(meter.memoryBytes(), held / 4);
  EXPECT_FALSE(meter.refusal());
}

// A parse from scratch whose first eighth already foretells twice its budget stops there, before it
// has spent the budget; one that fits is never stopped by the forecast.
TEST(ParseBudgetTest, AParseForetellingTwiceItsBudgetStopsEarly) {
  const std::string text = repeated("int f(int x) { return x + 1; }\n", 5'000);
  auto parseWithin = [&](int64_t memoryBytes) {
    ParseLimits within = limits(1h, memoryBytes);
    within.documentBytes = int64_t(text.size());
    ParseMeter meter(within);
    TreeHandle tree(test::parseInPieces(test::builtPack(RunTime::c).language, text, meter.options()));
    return std::make_tuple(tree != nullptr, meter.memoryBytes(), meter.refusal());
  };
  const auto [parsed, treeBytes, none] = parseWithin(int64_t(1) << 30);
  ASSERT_TRUE(parsed);
  ASSERT_FALSE(none);

  const auto [fits, fitBytes, fitRefusal] = parseWithin(treeBytes + treeBytes / 10);
  EXPECT_TRUE(fits);
  EXPECT_FALSE(fitRefusal);

  const auto [stopped, spent, refusal] = parseWithin(treeBytes / 4);
  EXPECT_FALSE(stopped);
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->starts_with("Parsing needs more than")) << *refusal;
  EXPECT_LT(spent, treeBytes / 4);
}

// On a busy machine the parser's thread is handed fresh memory slowly, and its clock counts the wait:
// here a second for every 32 MiB the parse holds, half the pace the 50 MB YAML of short values was
// built at beside other work, and nothing for the rest. A YAML document of short values, whose tree
// is large for its size, still gets it within the application's allowance.
TEST(ParseBudgetTest, ALargeTreeIsBuiltOnABusyMachine) {
  const std::string yaml = repeated(
      "- name: web\n  image: example/web:1.2\n  ports:\n    - 80\n    - 443\n"
      "  env:\n    MODE: production\n    LEVEL: info\n",
      (int64_t(3) << 20) / 92);
  const ParseMeter* running = nullptr;
  const ParseClock busy = [&running] {
    const double held = running ? double(running->peakMemoryBytes()) : 0.0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(held / (32 << 20)));
  };
  ParseMeter meter(ParseLimits::forDocumentOnMachine(int64_t(yaml.size()), int64_t(16) << 30), busy);
  running = &meter;
  TreeHandle tree(test::parseInPieces(test::builtPack(RunTime::yaml).language, yaml, meter.options()));
  EXPECT_TRUE(tree);
  EXPECT_FALSE(meter.refusal()) << *meter.refusal();
  EXPECT_GT(meter.peakMemoryBytes(), int64_t(yaml.size()) * 50);
}

constexpr int64_t kMiB = int64_t(1) << 20;
constexpr int64_t kGiB = int64_t(1) << 30;
// What a machine sold with 8 GB tells the system it has, once firmware and graphics took theirs.
constexpr int64_t kEightGBMachine = 15 * kGiB / 2;

// The most one parse may hold follows the machine's memory: a half of it, and never less than the
// 384 MiB every machine was allowed before. Below that a document gets 80 bytes a byte, at least
// 64 MiB.
TEST(ParseBudgetTest, TheMostAParseMayHoldFollowsTheMachine) {
  struct Case {
    const char* name;
    int64_t machine;
    int64_t most;
  };
  const std::vector<Case> cases{
      {"memory unknown", 0, 384 * kMiB},
      {"1 GiB", kGiB, 512 * kMiB},
      {"768 MiB", 768 * kMiB, 384 * kMiB},
      {"769 MiB", 769 * kMiB, 384 * kMiB + kMiB / 2},
      {"3 GiB", 3 * kGiB, 3 * kGiB / 2},
      {"8 GB", kEightGBMachine, 15 * kGiB / 4},
      {"48 GiB", 48 * kGiB, 24 * kGiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseLimits::mostMemoryBytesOn(c.machine), c.most);
    const ParseLimits limits = ParseLimits::forDocumentOnMachine(c.most, c.machine);
    EXPECT_EQ(limits.memoryBytes, c.most);
    EXPECT_EQ(limits.time, std::chrono::seconds(2) + std::chrono::milliseconds(c.most * 1000 / kMiB));
  }
  // A size past any document's takes the most memory and keeps the longest time there is.
  const ParseLimits past = ParseLimits::forDocumentOnMachine(std::numeric_limits<int64_t>::max(), kGiB);
  EXPECT_EQ(past.memoryBytes, 512 * kMiB);
  EXPECT_GE(past.time, ParseLimits::forDocumentOnMachine(48 * kGiB, kGiB).time);
  const int64_t limit = LanguageService::kTreeSitterByteLimit;
  EXPECT_EQ(ParseLimits::forDocumentOnMachine(limit, 48 * kGiB).memoryBytes, limit * 80);
  EXPECT_EQ(ParseLimits::forDocumentOnMachine(kMiB / 2, 48 * kGiB).memoryBytes, 64 * kMiB);
  // The application's limits are this machine's.
  EXPECT_GT(physicalMemoryBytes(), 0);
  EXPECT_EQ(ParseLimits::forDocument(limit).memoryBytes,
            ParseLimits::forDocumentOnMachine(limit, physicalMemoryBytes()).memoryBytes);
}

// A document of the largest size the highlighter takes (50 MiB) of ordinary text gets its tree in
// every shipped grammar on an 8 GB machine: what the grammar's tree holds at the most while it is
// parsed, per byte of about 200 KB of such text, times 50 MiB fits the budget. YAML of short values
// costs the most of all.
TEST(ParseBudgetTest, FiftyMiBOfEveryGrammarGetsItsTree) {
  constexpr int64_t kSampleRepeats = 200'000 / 400;
  auto json = []() -> const GrammarPack& { return GrammarPacks::json(); };
  struct Sample {
    const char* name;
    std::function<const GrammarPack&()> pack;
    std::string text;
  };
  const std::vector<Sample> samples{
      {"JSON", json,
       "[\n" + repeated(R"text(  {
    "id": 1042,
    "name": "Ada Lovelace",
    "email": "ada@example.org",
    "active": true,
    "roles": ["admin", "editor"],
    "address": {
      "street": "12 Analytical Row",
      "city": "London",
      "postcode": "NW1 4RY"
    },
    "balance": 1530.25,
    "lastLogin": "2024-03-18T09:41:27Z",
    "manager": null
  },
)text", kSampleRepeats) + "  {}\n]\n"},
      {"YAML", built(RunTime::yaml),
       repeated(R"text(- name: api
  image: registry.example.org/shop/api:2.14.1
  replicas: 3
  ports:
    - containerPort: 8080
      protocol: TCP
  env:
    DATABASE_URL: postgres://shop@db:5432/shop
    LOG_LEVEL: info
  resources:
    limits:
      cpu: "500m"
      memory: 512Mi
)text", kSampleRepeats)},
      {"YAML of short values", built(RunTime::yaml),
       repeated("- name: web\n  image: example/web:1.2\n  ports:\n    - 80\n    - 443\n"
                "  env:\n    MODE: production\n    LEVEL: info\n",
                kSampleRepeats * 4)},
      {"TOML", built(RunTime::toml),
       repeated(R"text([[package]]
name = "serde_json"
version = "1.0.117"
source = "registry+https://github.com/rust-lang/crates.io-index"
checksum = "455182ea6142b14f93f4bc5320a2b31c1f266b66a4a5c858b013302a5d8cbfc3"
dependencies = [
 "itoa",
 "ryu",
 "serde",
]

)text", kSampleRepeats)},
      {"XML", built(RunTime::xml),
       "<catalog>\n" + repeated(R"text(  <book id="bk104" available="true">
    <author>Corets, Eva</author>
    <title>Oberon's Legacy</title>
    <genre>Fantasy</genre>
    <price currency="USD">5.95</price>
    <publish_date>2001-03-10</publish_date>
    <description>In post-apocalypse England, the mysterious agent known only as Oberon helps to create a new life for the inhabitants of London.</description>
  </book>
)text", kSampleRepeats) + "</catalog>\n"},
      {"Go", built(RunTime::go),
       "package store\n\n" + repeated(R"text(// Lookup returns the record stored under key, or an error when there is none.
func (s *Store) Lookup(ctx context.Context, key string) (*Record, error) {
	s.mu.RLock()
	defer s.mu.RUnlock()
	record, ok := s.records[key]
	if !ok {
		return nil, fmt.Errorf("lookup %q: %w", key, ErrNotFound)
	}
	return record, nil
}

)text", kSampleRepeats)},
      {"Shell", built(RunTime::bash),
       repeated(R"text(# Copy every log of the day into the archive, compressed.
archive_logs() {
  local day="$1" target="${ARCHIVE_DIR:-/var/backups}/logs-$day"
  mkdir -p "$target"
  for file in /var/log/app/*"$day"*.log; do
    [ -f "$file" ] || continue
    gzip -c "$file" > "$target/$(basename "$file").gz"
  done
  echo "archived logs of $day into $target"
}

)text", kSampleRepeats)},
      {"HTML", built(RunTime::html),
       "<!DOCTYPE html>\n<html>\n  <body>\n" + repeated(R"text(    <article class="post" id="post-118">
      <header>
        <h2><a href="/blog/2024/03/caching-strategies.html">Caching strategies that survive a deploy</a></h2>
        <p class="meta">Posted on <time datetime="2024-03-18">18 March 2024</time> by <a href="/authors/ada">Ada</a></p>
      </header>
      <p>Most caches are invalidated far more often than they need to be. In this post we look at three ways to keep them warm across releases.</p>
      <ul>
        <li>Versioned keys</li>
        <li>Write-through on deploy</li>
      </ul>
    </article>
)text", kSampleRepeats) + "  </body>\n</html>\n"},
      {"CSS", built(RunTime::css),
       repeated(R"text(/* Cards on the dashboard */
.dashboard .card {
  display: flex;
  flex-direction: column;
  margin: 0 0 1.5rem;
  padding: 1rem 1.25rem;
  border: 1px solid var(--border-color, #d0d7de);
  border-radius: 6px;
  background-color: #ffffff;
}

.dashboard .card:hover > .title {
  color: rgb(9, 105, 218);
}

)text", kSampleRepeats)},
      {"Python", built(RunTime::python),
       repeated(R"text(class OrderService:
    """Places and cancels orders against the inventory."""

    def place(self, customer_id, items):
        # Reserve every item first, so that a failure leaves nothing half done.
        reserved = []
        for item in items:
            if not self.inventory.reserve(item.sku, item.quantity):
                self.release(reserved)
                raise OutOfStock(item.sku)
            reserved.append(item)
        return self.orders.create(customer_id=customer_id, items=reserved)

)text", kSampleRepeats)},
      {"JavaScript", built(RunTime::javascript),
       repeated(R"text(// Fetches one page of results and renders it into the list.
async function loadPage(list, page = 1) {
  const response = await fetch(`/api/results?page=${page}&size=50`);
  if (!response.ok) {
    throw new Error(`request failed: ${response.status}`);
  }
  const { items, total } = await response.json();
  list.replaceChildren(...items.map((item) => renderItem(item)));
  return { shown: items.length, total };
}

)text", kSampleRepeats)},
      {"Rust", built(RunTime::rust),
       repeated(R"text(/// Reads one record from the stream, or `None` at its end.
pub fn read_record<R: BufRead>(reader: &mut R, buffer: &mut String) -> io::Result<Option<Record>> {
    buffer.clear();
    if reader.read_line(buffer)? == 0 {
        return Ok(None);
    }
    let fields: Vec<&str> = buffer.trim_end().split(',').collect();
    let id = fields[0].parse::<u64>().map_err(|e| io::Error::new(io::ErrorKind::InvalidData, e))?;
    Ok(Some(Record { id, name: fields[1].to_string() }))
}

)text", kSampleRepeats)},
      {"C", built(RunTime::c),
       repeated(R"text(/* Appends `length` bytes to the buffer, growing it when needed. */
int buffer_append(struct buffer *buffer, const char *bytes, size_t length) {
    if (buffer->length + length > buffer->capacity) {
        size_t capacity = buffer->capacity ? buffer->capacity * 2 : 64;
        while (capacity < buffer->length + length) capacity *= 2;
        char *grown = realloc(buffer->data, capacity);
        if (!grown) return -1;
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    memcpy(buffer->data + buffer->length, bytes, length);
    buffer->length += length;
    return 0;
}

)text", kSampleRepeats)},
      {"C++", built(RunTime::cpp),
       repeated(R"text(// The lines of the range, each without its terminator.
std::vector<std::string> LineReader::lines(const ByteRange& range) const {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(range.count() / 40 + 1));
  for (int64_t at = range.lower; at < range.upper;) {
    const int64_t end = std::min(nextLineStart(at), range.upper);
    out.emplace_back(text_.substr(static_cast<size_t>(at), static_cast<size_t>(end - at)));
    at = end;
  }
  return out;
}

)text", kSampleRepeats)},
      {"Swift", built(RunTime::swift),
       repeated(R"text(/// Loads the user's profile, from the cache when it is fresh enough.
func loadProfile(for userID: String, maxAge: TimeInterval = 300) async throws -> Profile {
    if let cached = cache[userID], Date().timeIntervalSince(cached.fetchedAt) < maxAge {
        return cached.profile
    }
    let request = URLRequest(url: baseURL.appendingPathComponent("users/\(userID)"))
    let (data, _) = try await session.data(for: request)
    let profile = try JSONDecoder().decode(Profile.self, from: data)
    cache[userID] = CachedProfile(profile: profile, fetchedAt: Date())
    return profile
}

)text", kSampleRepeats)},
  };
  const int64_t limit = LanguageService::kTreeSitterByteLimit;
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    const double perByte = peakBytesPerByte(sample.pack(), sample.text);
    const ParseLimits budget = ParseLimits::forDocumentOnMachine(limit, kEightGBMachine);
    EXPECT_LE(perByte * double(limit), double(budget.memoryBytes)) << perByte << " bytes a byte";
  }
}

// A pretty-printed JSON export of 48 MB opened from disk as the window opens it gets its syntax tree
// within what an 8 GB machine allows one parse: folds, and a breadcrumb that reaches into its last
// record.
TEST(ParseBudgetTest, A48MBPrettyJSONGetsItsTreeOnAnEightGBMachine) {
  test::TempDir folder;
  const std::filesystem::path file = folder / "export.json";
  int64_t records = 0;
  {
    std::ofstream out(file, std::ios::binary);
    std::string text = "{\n  \"items\": [\n";
    for (; text.size() < 48'000'000; ++records) {
      const std::string n = std::to_string(records);
      text += std::string(records ? ",\n" : "") + "    {\n      \"id\": " + n + ",\n      \"name\": \"item-" + n +
              "\",\n      \"active\": " + (records % 3 ? "true" : "false") +
              ",\n      \"tags\": [\n        \"alpha\",\n        \"beta\"\n      ],\n      \"score\": " +
              std::to_string(records % 1000) + ".5,\n      \"owner\": null\n    }";
    }
    text += "\n  ]\n}\n";
    out << text;
  }
  auto buffer = test::openIndexed(std::make_shared<LocalFileProvider>(file));
  test::ManualDelayQueue clock;
  TreeSitterHighlighter::Services services{test::bundleResources(), clock.scheduler()};
  services.parseLimits = [](int64_t size) { return ParseLimits::forDocumentOnMachine(size, kEightGBMachine); };
  auto highlighter = std::dynamic_pointer_cast<TreeSitterHighlighter>(LanguageService::makeProvider(file, buffer, services));
  ASSERT_TRUE(highlighter);
  clock.advance(TreeSitterHighlighter::kDebounce);
  ASSERT_TRUE(MainQueue::runUntil([&] { return !highlighter->isParsing(); }, 10min));
  ASSERT_FALSE(highlighter->refusal()) << *highlighter->refusal();
  EXPECT_FALSE(highlighter->foldableRegions().empty());
  const std::string lastName = "\"item-" + std::to_string(records - 1) + "\"";
  const Bytes tail = buffer->bytes({buffer->byteCount() - 4'096, buffer->byteCount()});
  const int64_t inTail = int64_t(std::string(tail.begin(), tail.end()).rfind(lastName));
  ASSERT_GE(inTail, 0);
  std::vector<std::string> labels;
  for (const BreadcrumbSegment& segment : highlighter->breadcrumb(buffer->byteCount() - 4'096 + inTail + 1))
    labels.push_back(segment.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"items", "[" + std::to_string(records - 1) + "]", "name"}));
}

}  // namespace
}  // namespace quarn
