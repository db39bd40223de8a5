/*
 * Checks lookups in a table of Brotli-compressed files, and the cache in front of it, against a
 * small table built in memory. Fixture compresses short texts into one blob, notes where each
 * stream lies, sorts the entries and hands both to the table. The lookup tests send a request path
 * to shell::resolve_asset and compare the key and the decompressed bytes. The cache tests take
 * those direct answers as the reference, so a cache error shows up as a difference between the
 * two. The tests of find and of MIME types stand apart from decompression.
 */
#include "shell/asset_table.h"
#include "shell/asset_cache.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "case_name.h"

namespace {

// Starts with a buffer of the encoder's worst-case size, then cuts it to what was really written.
std::vector<unsigned char> brotli(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so it has to
  // start at the full size.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  // Without this cut the unused tail of the buffer would be stored in the blob as part of the
  // stream.
  out.resize(size);
  return out;
}

// Larger than the decoder's output chunk, so answering it takes several rounds.
std::string big_text() {
  // The fixed seed makes every call return the same 204800 letters, so a test can call this again
  // for the expected text instead of keeping a copy.
  std::string s;
  std::uint32_t x = 12345;
  for (int i = 0; i < 200 * 1024; ++i) {
    // Unsigned arithmetic wraps at 32 bits, so overflow is well defined here.
    x = x * 1103515245u + 12345u;
    // Uses the high half because the low bits of such a generator repeat quickly. The first step
    // gives x = 3554416254, x >> 16 is 54236, which 26 divides exactly, so the text begins with
    // 'a'.
    s.push_back(static_cast<char>('a' + (x >> 16) % 26));
  }
  return s;
}

// A small packed table in the shape the build generates: streams back to back in one blob,
// entries sorted by key, and two keys answered by the same stream.
class Fixture {
 public:
  // Without the landing page the table has no "/index.html", which is what unknown paths otherwise
  // fall back to.
  explicit Fixture(bool with_landing = true) {
    if (with_landing) add("/index.html", "LANDING");
    add("/app/index.html", "APP");
    add("/legal/index.html", "LEGAL");
    add("/privacy.html", "PRIVACY");
    // All three candidates for "/docs" exist with different texts, so the body alone tells which
    // one won.
    add("/docs", "DOCS-EXACT");
    add("/docs.html", "DOCS-HTML");
    add("/docs/index.html", "DOCS-INDEX");
    add("/guide.html", "GUIDE-HTML");
    add("/guide/index.html", "GUIDE-INDEX");
    add("/hello world.txt", "SPACED");
    add("/assets/app.js", "console.log(1)");
    add("/big.bin", big_text());

    // Stored once and listed twice: both entries carry the same offset and size.
    const AssetLocation shared = append(brotli("SHARED"));
    entries_.push_back({"/same-a.txt", shared.offset, shared.size});
    entries_.push_back({"/same-b.txt", shared.offset, shared.size});

    // Stored as they are, without going through brotli(), under a key that a lookup does find.
    const unsigned char garbage[] = {0xff, 0xfe, 0x00, 0x13, 0x37, 0x42, 0x99, 0x10};
    const AssetLocation bad = append({std::begin(garbage), std::end(garbage)});
    entries_.push_back({"/garbage.js", bad.offset, bad.size});

    auto whole = brotli("this stream is cut short before its end");
    // A valid stream that lacks its last three bytes, so the decoder runs out of input before the
    // end.
    whole.resize(whole.size() - 3);
    const AssetLocation cut = append(whole);
    entries_.push_back({"/truncated.js", cut.offset, cut.size});

    // Entries were added in no particular order, so the sort has to come after the last of them.
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    // Filled in last, so the table gets the sorted entries and the finished blob.
    table_.entries = entries_;
    table_.blob = blob_;
  }

  // The reference is good only while the fixture lives, so tests keep the fixture in a local for
  // their whole body.
  const shell::AssetTable& table() const { return table_; }

 private:
  // Offset and size count bytes of the compressed stream within blob_, not of the decompressed
  // text.
  struct AssetLocation {
    std::size_t offset;
    std::size_t size;
  };

  AssetLocation append(const std::vector<unsigned char>& stream) {
    // The offset is the blob's size before the insertion. A first stream of 20 bytes gets offset
    // 0, and the next one gets offset 20.
    AssetLocation at{blob_.size(), stream.size()};
    blob_.insert(blob_.end(), stream.begin(), stream.end());
    return at;
  }
  // Keys are passed as string literals, whose storage lasts for the whole run, so a view of one
  // cannot dangle.
  void add(std::string_view key, std::string_view text) {
    const AssetLocation at = append(brotli(text));
    entries_.push_back({key, at.offset, at.size});
  }

  std::vector<unsigned char> blob_;
  std::vector<shell::AssetEntry> entries_;
  shell::AssetTable table_;
};

// Copies by iterator range, so zero bytes are kept and do not end the text early.
std::string as_text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

// The request is given as a client would send it, escapes included; key is the table entry
// expected to answer it, and body is that entry's text after decompression.
struct ResolveCase {
  const char* request;
  const char* key;
  const char* body;
};

class ResolveAsset : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveAsset, AnswersWithTheExpectedEntry) {
  const Fixture fixture;
  const auto& c = GetParam();
  auto answer = shell::resolve_asset(fixture.table(), c.request);
  // Stops the test here on a missing answer, since the next lines dereference it.
  ASSERT_TRUE(answer.has_value()) << c.request;
  EXPECT_EQ(answer->key, c.key) << c.request;
  EXPECT_EQ(as_text(answer->bytes), c.body) << c.request;
}

// In "/legal//" one slash goes and "/legal/" remains. Neither that, nor "/legal/.html", nor
// "/legal//index.html" is a key, so the landing page answers. The escaped rows show that %2F and
// %61 are decoded before the lookup. The index in each name keeps names unique and non-empty: the
// empty request becomes "2_".
INSTANTIATE_TEST_SUITE_P(
    Lookup, ResolveAsset,
    ::testing::Values(
        ResolveCase{"/assets/app.js", "/assets/app.js", "console.log(1)"}, ResolveCase{"/", "/index.html", "LANDING"},
        ResolveCase{"", "/index.html", "LANDING"}, ResolveCase{"/index.html", "/index.html", "LANDING"},
        // the path itself beats path + ".html", which beats path + "/index.html"
        ResolveCase{"/docs", "/docs", "DOCS-EXACT"}, ResolveCase{"/guide", "/guide.html", "GUIDE-HTML"},
        ResolveCase{"/privacy", "/privacy.html", "PRIVACY"}, ResolveCase{"/app", "/app/index.html", "APP"},
        ResolveCase{"/app/", "/app/index.html", "APP"}, ResolveCase{"/legal/", "/legal/index.html", "LEGAL"},
        ResolveCase{"/legal", "/legal/index.html", "LEGAL"},
        // router paths of the web client fall back to the landing page
        ResolveCase{"/s/someone", "/index.html", "LANDING"},
        ResolveCase{"/app/settings/profile", "/index.html", "LANDING"},
        // only one trailing "/" is dropped
        ResolveCase{"/legal//", "/index.html", "LANDING"},
        ResolveCase{"/hello%20world.txt", "/hello world.txt", "SPACED"},
        ResolveCase{"/app%2Findex.html", "/app/index.html", "APP"}, ResolveCase{"/%61pp", "/app/index.html", "APP"}),
    [](const auto& info) { return unit::case_name(info.index, info.param.request); });

// The answer must name the key that was asked for, even though both keys lead to the same stream.
TEST(ResolveAssetStreams, KeysSharingOneStreamGiveIdenticalBytes) {
  const Fixture fixture;
  auto a = shell::resolve_asset(fixture.table(), "/same-a.txt");
  auto b = shell::resolve_asset(fixture.table(), "/same-b.txt");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->key, "/same-a.txt");
  EXPECT_EQ(b->key, "/same-b.txt");
  EXPECT_EQ(as_text(a->bytes), "SHARED");
  EXPECT_EQ(a->bytes, b->bytes);
}

// Compares the whole text, so a round of output that is lost, repeated or out of order fails the
// test.
TEST(ResolveAssetStreams, FileLargerThanOneDecoderChunkArrivesWhole) {
  const Fixture fixture;
  auto answer = shell::resolve_asset(fixture.table(), "/big.bin");
  ASSERT_TRUE(answer);
  EXPECT_EQ(as_text(answer->bytes), big_text());
}

// Both keys exist and the fixture has a landing page, so this also shows that a stream that fails
// to decode is not answered with the fallback.
TEST(ResolveAssetStreams, DamagedOrTruncatedStreamGivesNothing) {
  const Fixture fixture;
  EXPECT_FALSE(shell::resolve_asset(fixture.table(), "/garbage.js"));
  EXPECT_FALSE(shell::resolve_asset(fixture.table(), "/truncated.js"));
}

TEST(ResolveAssetStreams, WithoutLandingPageUnknownPathsGiveNothing) {
  const Fixture fixture(/*with_landing=*/false);
  EXPECT_FALSE(shell::resolve_asset(fixture.table(), "/s/someone"));
  EXPECT_FALSE(shell::resolve_asset(fixture.table(), "/"));
  // Only the fallback is gone; a path with an index page of its own still finds it.
  auto app = shell::resolve_asset(fixture.table(), "/app");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->key, "/app/index.html");
}

// The cache answers exactly what the table does, whether its warmers, another request or nobody
// decompressed the file first, and within its budget or past it.
TEST(AssetCache, AnswersWhatTheTableAnswersFromEveryThread) {
  const Fixture fixture;
  // Covers plain, fallback and escaped paths, two keys on one stream, a large file, and two
  // streams that give no answer.
  const std::vector<std::string> paths = {"/assets/app.js", "/", "/guide", "/app/", "/s/someone", "/hello%20world.txt",
                                          "/same-a.txt", "/same-b.txt", "/big.bin", "/garbage.js", "/truncated.js"};
  // 64 bytes is far less than the 204800 of "/big.bin", and 0 leaves room for nothing; the answers
  // must be right all the same.
  for (const std::size_t budget : {shell::AssetCache::kDefaultBudget, std::size_t{64}, std::size_t{0}}) {
    for (const unsigned warmers : {0u, 2u}) {
      shell::AssetCache cache(fixture.table(), budget, warmers);
      std::vector<std::jthread> readers;
      // Sized before any thread starts and never resized, and each reader writes only to its own
      // element, so the readers need no lock.
      std::vector<std::vector<std::optional<shell::ServedAsset>>> seen(4);
      // All four readers ask for the same paths in the same order, which makes them likely to want
      // one file at the same moment.
      for (auto& out : seen)
        readers.emplace_back([&] {
          for (const auto& path : paths) out.push_back(cache.resolve(path));
        });
      // Destroying a jthread joins it. Reading the answers before this would race with readers
      // still adding to them.
      readers.clear();
      for (const auto& answers : seen) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
          const auto expected = shell::resolve_asset(fixture.table(), paths[i]);
          ASSERT_EQ(answers[i].has_value(), expected.has_value()) << paths[i] << " budget " << budget;
          // Here both sides gave no answer, so there is nothing to compare or dereference.
          if (!expected) continue;
          EXPECT_EQ(answers[i]->key, expected->key) << paths[i];
          EXPECT_EQ(answers[i]->bytes.toStdString(), as_text(expected->bytes)) << paths[i] << " budget " << budget;
        }
      }
      // Holds even after a file larger than the budget was served: it may be handed out but not
      // kept.
      EXPECT_LE(cache.held_bytes(), budget);
    }
  }
}

TEST(AssetCache, KeepsOneCopyAndHandsItOutShared) {
  const Fixture fixture;
  shell::AssetCache cache(fixture.table());
  // Both answers stay alive until the comparison, so equal addresses cannot come from a freed
  // buffer being used again.
  const auto first = cache.resolve("/big.bin");
  const auto again = cache.resolve("/big.bin");
  ASSERT_TRUE(first && again);
  // Implicitly shared: the second answer is the same bytes in memory, not a new decompression.
  EXPECT_EQ(first->bytes.constData(), again->bytes.constData());
  // Different keys with the same offset and size. Equal addresses show that the copy belongs to
  // the stream and not to the key.
  const auto a = cache.resolve("/same-a.txt");
  const auto b = cache.resolve("/same-b.txt");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bytes.constData(), b->bytes.constData()) << "one stream, one copy";
}

// The ".html", index page, trailing slash and fallback rules belong to resolve_asset; find applies
// none of them. So "/legal" is no match here, although resolve_asset answers it.
TEST(AssetTableFind, MatchesWholeKeysOnly) {
  const Fixture fixture;
  const auto& table = fixture.table();
  const shell::AssetEntry* hit = table.find("/legal/index.html");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->key, "/legal/index.html");
  EXPECT_EQ(table.find("/legal"), nullptr);
  EXPECT_EQ(table.find("/legal/index.htm"), nullptr);
  EXPECT_EQ(table.find("/legal/index.html/"), nullptr);
  // Sorts before every key, as "/zzz" below sorts after every key: a search has to end cleanly at
  // both ends.
  EXPECT_EQ(table.find(""), nullptr);
  // first and last keys of the sorted table
  EXPECT_NE(table.find("/app/index.html"), nullptr);
  EXPECT_NE(table.find("/truncated.js"), nullptr);
  EXPECT_EQ(table.find("/zzz"), nullptr);
}

struct MimeCase {
  const char* key;
  const char* type;
};

class MimeType : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeType, FollowsTheExtension) { EXPECT_EQ(shell::mime_type_for(GetParam().key), GetParam().type); }

// Only the last extension counts: "app.js.map" is not JavaScript. An unknown extension, no
// extension and an empty key all give the generic binary type.
INSTANTIATE_TEST_SUITE_P(
    Extensions, MimeType,
    ::testing::Values(MimeCase{"/index.html", "text/html"}, MimeCase{"/assets/index-AbCd1234.js", "text/javascript"},
                      MimeCase{"/worker.mjs", "text/javascript"}, MimeCase{"/assets/app.css", "text/css"},
                      MimeCase{"/data.json", "application/json"},
                      MimeCase{"/manifest.webmanifest", "application/manifest+json"},
                      MimeCase{"/logo.svg", "image/svg+xml"}, MimeCase{"/favicon.ico", "image/x-icon"},
                      MimeCase{"/fonts/a.woff2", "font/woff2"}, MimeCase{"/fonts/a.woff", "font/woff"},
                      MimeCase{"/decoder.wasm", "application/wasm"}, MimeCase{"/sounds/ring.mp3", "audio/mpeg"},
                      MimeCase{"/assets/app.js.map", "application/octet-stream"},
                      MimeCase{"/LICENSE", "application/octet-stream"}, MimeCase{"", "application/octet-stream"}),
    [](const auto& info) { return unit::case_name(info.index, info.param.key); });

}  // namespace
