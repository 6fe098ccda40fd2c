/*
 * Checks when the paragraph cache reuses a layout, drops one or refuses a request. Apart from one
 * run on the real engine, layouts come from scripted engines sharing an EngineScript, whose count
 * of created engines tells a hit (unchanged) from a miss (one more). The expected cost of an entry
 * is (archive bytes + 65536) × 16, and the total is held against the byte budget. A cache that
 * holds entries belongs to one thread, for use and for release alike.
 */
#include "windows/native_paragraph_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "desktop/tests/error_text.h"
#include "windows/tests/paragraph_fixtures.h"

namespace quillary::windows {
namespace {

using namespace testing;

constexpr uint64_t k64MiB = 67108864;

using ::quillary::test_support::errorOf;

NativeParagraphRequest request(double width = 200, uint64_t probeEnd = 0) {
  NativeParagraphRequest r;
  r.width = width;
  r.probeEnd = probeEnd;
  return r;
}

// An archive of exactly `size` bytes: one paragraph of many one-letter runs told apart by
// their links, the last letter run padded to the size.
std::vector<uint8_t> archiveOfSize(size_t size) {
  // Builds the archive once to measure it, then lengthens the last run by the shortfall and builds
  // again. This relies on one more ASCII letter adding exactly one byte. If the unpadded archive
  // is already too big the result is empty, so callers check the size they got.
  text::TextParagraph p;
  p.runs.clear();
  const std::string pad(1900, 'a');
  for (int i = 0; i < 2000; ++i) {
    text::TextStyle s = sansStyle();
    s.link = "https://e.example/" + std::to_string(i) + pad;
    p.runs.push_back({"x", s});
  }
  std::vector<uint8_t> bytes = archiveOf({p});
  if (bytes.size() > size) return {};
  p.runs.back().text += std::string(size - bytes.size(), 'y');
  return archiveOf({p});
}

// Caches made in a test body are destroyed before these members, so the resolver outlives them.
// The script is shared with the engines, which lets a test change their answers after a layout.
class NativeParagraphCacheTest : public ::testing::Test {
 protected:
  std::unique_ptr<NativeParagraphCache> scriptedCache(uint64_t entries = 16, uint64_t bytes = k64MiB) {
    return std::make_unique<NativeParagraphCache>(*resolver_, entries, bytes, scriptedEngines(script_));
  }
  DpiOverride dpi_;
  std::unique_ptr<TextFontResolver> resolver_ = paragraphResolver();
  std::shared_ptr<EngineScript> script_ = std::make_shared<EngineScript>();
  // Paragraph 0 has five UTF-16 units; paragraph 1 has three, the emoji taking two.
  std::vector<uint8_t> hello_ = archiveOf({paragraphOf({"hello"}), paragraphOf({"a\U0001F600"})});
};

TEST_F(NativeParagraphCacheTest, LimitsAreChecked) {
  // Each pair breaks one bound by one. Accepted are 1 to 32 entries and 1048576 to 67108864 bytes,
  // ends included.
  for (auto [entries, bytes] : {std::pair<uint64_t, uint64_t>{0, k64MiB}, {33, k64MiB},
                                {16, 1048575}, {16, k64MiB + 1}}) {
    EXPECT_EQ(errorOf([&, entries = entries, bytes = bytes] { NativeParagraphCache(*resolver_, entries, bytes); }),
              "Invalid native paragraph cache limits");
  }
  EXPECT_NO_THROW(NativeParagraphCache(*resolver_, 32, k64MiB));
  EXPECT_NO_THROW(NativeParagraphCache(*resolver_, 1, 1048576));
}

TEST_F(NativeParagraphCacheTest, RealLayoutAnswersLinesProbesHitAndRaster) {
  NativeParagraphCache cache(*resolver_, 16, k64MiB);
  // Probing 1 to 5 of "hello" leaves out the h: four cells, but five carets, since both ends of
  // the range get one.
  NativeParagraphRequest r = request(200, 5);
  r.probeStart = 1;
  r.hitPoint = ParagraphHitPoint{0, 1};
  const NativeParagraphLayout out = cache.layout(hello_, r);
  EXPECT_EQ(out.archiveDigest, sha256Hex(hello_));
  EXPECT_EQ(out.logicalLength, 5u);
  EXPECT_EQ(out.width, 200);
  EXPECT_GT(out.height, 0);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0].end, 5u);
  ASSERT_EQ(out.cells.size(), 4u);
  ASSERT_EQ(out.carets.size(), 5u);
  EXPECT_EQ(out.carets[0].offset, 1u);
  EXPECT_EQ(out.carets[4].offset, 5u);
  EXPECT_LT(out.carets[0].x, out.carets[4].x);
  ASSERT_TRUE(out.characterHit.has_value());
  EXPECT_EQ(out.characterHit->offset, 0u);
  EXPECT_EQ(out.characterHit->pointY, 1);
  EXPECT_FALSE(out.raster.has_value());
  r.paint = true;
  const NativeParagraphLayout painted = cache.layout(hello_, r);
  ASSERT_TRUE(painted.raster.has_value());
  // 200 points at 96 dpi are 266.67 pixels, rounded up to 267.
  EXPECT_EQ(painted.raster->width, 267u);
  // Painting reused the entry laid out without paint, so the count stays at one.
  EXPECT_EQ(cache.entryCount(), 1u);
  EXPECT_EQ(cache.totalCost(), (hello_.size() + 65536) * 16);
  NativeParagraphRequest emoji = request(200, 3);
  emoji.paragraph = 1;
  const NativeParagraphLayout second = cache.layout(hello_, emoji);
  ASSERT_EQ(second.cells.size(), 2u);
  EXPECT_EQ(second.cells[1].end, 3u);
  EXPECT_EQ(cache.entryCount(), 2u);
}

TEST_F(NativeParagraphCacheTest, ProbesShareAnEntryAndLayoutParametersDoNot) {
  auto cache = scriptedCache();
  cache->layout(hello_, request(200, 5));
  // Probe range, painting, scale, clip and hit point are not part of the key. They are answered
  // from the existing layout, and no second engine is created.
  NativeParagraphRequest other = request(200, 2);
  other.probeStart = 1;
  other.paint = true;
  other.pixelScale = 2;
  other.clipHeight = 5;
  other.hitPoint = ParagraphHitPoint{1, 1};
  cache->layout(hello_, other);
  EXPECT_EQ(script_->created, 1);
  EXPECT_EQ(cache->entryCount(), 1u);
  // Each request changes one thing that does affect layout, so each needs its own engine: 1 + 4 =
  // 5.
  std::vector<NativeParagraphRequest> distinct(4, request(200));
  distinct[0].width = 201;
  distinct[1].markerReserve = 1;
  distinct[2].rightToLeft = true;
  distinct[3].paragraph = 1;
  for (const NativeParagraphRequest& r : distinct) cache->layout(hello_, r);
  EXPECT_EQ(script_->created, 5);
  EXPECT_EQ(cache->entryCount(), 5u);
  // One different letter in the archive is enough for a miss, even with equal request parameters.
  // The loop after it finds its four entries still there.
  cache->layout(archiveOf({paragraphOf({"hellp"}), paragraphOf({"b"})}), request(200));
  EXPECT_EQ(script_->created, 6);
  for (const NativeParagraphRequest& r : distinct) cache->layout(hello_, r);
  EXPECT_EQ(script_->created, 6);
}

TEST_F(NativeParagraphCacheTest, TheSeventeenthEvictsTheLeastRecentlyUsed) {
  auto cache = scriptedCache();
  std::vector<std::vector<uint8_t>> archives;
  // Numbers 10 to 26 have two digits, so the archives are equally long and the expected total can
  // be sixteen times the cost of the first. At about 1 MiB each, the entry limit is reached long
  // before the byte budget.
  for (int i = 0; i < 17; ++i) archives.push_back(archiveOf({paragraphOf({"p" + std::to_string(10 + i)})}));
  for (int i = 0; i < 16; ++i) cache->layout(archives[i], request());
  cache->layout(archives[0], request());  // 0 is now the most recent; 1 the least
  EXPECT_EQ(script_->created, 16);
  cache->layout(archives[16], request());
  EXPECT_EQ(cache->entryCount(), 16u);
  EXPECT_EQ(cache->totalCost(), 16 * (archives[0].size() + 65536) * 16);
  cache->layout(archives[0], request());
  cache->layout(archives[2], request());
  EXPECT_EQ(script_->created, 17);
  // Archive 1 was the one evicted, so it alone needs a new engine, after 0 and 2 were served from
  // the cache.
  cache->layout(archives[1], request());
  EXPECT_EQ(script_->created, 18);
}

TEST_F(NativeParagraphCacheTest, AnArchiveTooCostlyToKeepEmptiesTheCacheAndIsNotKept) {
  // (4128768 + 65536) × 16 = 67108864, exactly the budget. One more archive byte adds 16 and tips
  // it over.
  const std::vector<uint8_t> fits = archiveOfSize(4128768);
  const std::vector<uint8_t> over = archiveOfSize(4128769);
  ASSERT_EQ(fits.size(), 4128768u);
  ASSERT_EQ(over.size(), 4128769u);
  auto cache = scriptedCache();
  cache->layout(hello_, request());
  // The caller still gets a full answer, but the smaller entry already held is thrown out too.
  const NativeParagraphLayout big = cache->layout(over, request(200, 4));
  EXPECT_GT(big.logicalLength, 2000u);
  EXPECT_EQ(cache->entryCount(), 0u);
  EXPECT_EQ(cache->totalCost(), 0u);
  cache->layout(fits, request());
  EXPECT_EQ(cache->entryCount(), 1u);
  EXPECT_EQ(cache->totalCost(), k64MiB);
  const int created = script_->created;
  cache->layout(fits, request(200, 3));
  EXPECT_EQ(script_->created, created);
  EXPECT_EQ(errorOf([&] { cache->layout({}, request()); }), "Native paragraph archive exceeds limit");
  // One byte over 8 MiB; an empty archive gets the same message.
  const std::vector<uint8_t> huge(8388609, 0);
  EXPECT_EQ(errorOf([&] { cache->layout(huge, request()); }), "Native paragraph archive exceeds limit");
}

TEST_F(NativeParagraphCacheTest, RequestAndTargetRefusals) {
  auto cache = scriptedCache();
  const char* invalid = "Invalid native paragraph projection request";
  // A probe of 4097 units is refused as malformed before its end is compared with the five-unit
  // text, hence the different message from the one for 6 below.
  NativeParagraphRequest wide = request(200, 4097);
  EXPECT_EQ(errorOf([&] { cache->layout(hello_, wide); }), invalid);
  NativeParagraphRequest reserve = request(200);
  reserve.markerReserve = 200;
  EXPECT_EQ(errorOf([&] { cache->layout(hello_, reserve); }), invalid);
  NativeParagraphRequest target = request();
  target.paragraph = 2;
  EXPECT_EQ(errorOf([&] { cache->layout(hello_, target); }), "Native paragraph target unavailable");
  EXPECT_EQ(errorOf([&] { cache->layout(std::vector<uint8_t>{1, 2, 3}, request()); }),
            "Truncated rich text archive");
  const char* past = "Native paragraph probe exceeds logical text";
  EXPECT_EQ(errorOf([&] { cache->layout(hello_, request(200, 6)); }), past);  // a miss
  // On a miss the probe end is checked before an engine is made.
  EXPECT_EQ(script_->created, 0);
  EXPECT_NO_THROW(cache->layout(hello_, request(200, 5)));
  EXPECT_EQ(errorOf([&] { cache->layout(hello_, request(200, 6)); }), past);  // a hit
  EXPECT_EQ(cache->entryCount(), 0u);  // a failed probe drops the entry
  EXPECT_EQ(script_->created, 1);
}

TEST_F(NativeParagraphCacheTest, AnotherThreadIsRefusedAndChangesNothing) {
  auto cache = scriptedCache();
  cache->layout(hello_, request());
  const uint64_t cost = cache->totalCost();
  std::string error;
  // Width 201 would be a miss, so had the call gone through, the count and cost would show it.
  // Joining first makes the error string readable here.
  std::thread([&] { error = errorOf([&] { cache->layout(hello_, request(201)); }); }).join();
  EXPECT_EQ(error, "Native paragraph cache accessed from another worker");
  EXPECT_EQ(cache->entryCount(), 1u);
  EXPECT_EQ(cache->totalCost(), cost);
  cache->layout(hello_, request());
  EXPECT_EQ(script_->created, 1);
}

TEST_F(NativeParagraphCacheTest, ADensityChangeLaysOutAgain) {
  auto cache = scriptedCache();
  cache->layout(hello_, request());
  cache->layout(hello_, request(100));
  // A new density outdates both entries, not just the one asked for, so one remains after the next
  // layout.
  dpi_.set({120, 120});
  cache->layout(hello_, request());
  EXPECT_EQ(script_->created, 3);
  EXPECT_EQ(cache->entryCount(), 1u);
  EXPECT_EQ(script_->grid.clientRight, 334);  // ceil(120 x 200 / 72)
  // No density means no answer, even though a matching layout had just been stored.
  dpi_.set({0, 0});
  EXPECT_EQ(errorOf([&] { cache->layout(hello_, request()); }), "Native text device unavailable");
}

TEST_F(NativeParagraphCacheTest, AFailingPaintDropsTheEntry) {
  auto cache = scriptedCache();
  cache->layout(hello_, request());
  cache->layout(hello_, request(150));
  // The layout itself is good and only drawing fails. The entry for width 200 goes, the one for
  // 150 stays, and the next request for 200 builds a third engine.
  script_->drawOk = false;
  NativeParagraphRequest paint = request();
  paint.paint = true;
  EXPECT_EQ(errorOf([&] { cache->layout(hello_, paint); }), "Native paragraph Direct2D painting incomplete");
  EXPECT_EQ(cache->entryCount(), 1u);
  EXPECT_EQ(cache->totalCost(), (hello_.size() + 65536) * 16);
  script_->drawOk = true;
  cache->layout(hello_, request());
  EXPECT_EQ(script_->created, 3);
  script_->drawOk = false;
  paint.width = 120;  // a miss whose paint fails is not kept
  EXPECT_EQ(errorOf([&] { cache->layout(hello_, paint); }), "Native paragraph Direct2D painting incomplete");
  EXPECT_EQ(cache->entryCount(), 2u);
}

TEST_F(NativeParagraphCacheTest, APopulatedCacheReleasedOnItsThreadIsClean) {
  auto cache = scriptedCache();
  cache->layout(hello_, request());
  // Released on the thread that filled it, as a cache with entries must be.
  cache.reset();
  auto empty = scriptedCache();
  std::thread([&] { empty.reset(); }).join();  // an empty cache may go anywhere
  EXPECT_EQ(empty, nullptr);
}

TEST_F(NativeParagraphCacheTest, APopulatedCacheReleasedElsewhereStopsTheProcess) {
  // The statement starts a thread of its own. This style runs the test binary afresh for the child
  // instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto cache = scriptedCache();
        cache->layout(hello_, request());
        std::thread([&] { cache.reset(); }).join();
      },
      "Native paragraph cache released off its worker thread");
}

}  // namespace
}  // namespace quillary::windows
