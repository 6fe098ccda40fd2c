/*
 * Pins how page and mark identities are derived from a source text and a number, and which session
 * contents are refused. Fixed vectors hold the derivation itself; the later tests call the same
 * functions to build what they expect. The rule test starts from valid two-page contents, applies
 * one change per case and compares the error text, which also fixes the order of the checks. The
 * last test shows that validation hands back rebuilt drawings, so callers must use its result and
 * not their input.
 */
#include "drawing/formats/derived_identities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "desktop/uuid.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/formats/tests/session_file_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;
using testing::identityOf;
using testing::kZeroSource;
using testing::onePageContents;

TEST(DerivedIdentities, MatchTheGoldenVectors) {
  // The literals catch a change of the derivation that the other tests would miss, because those
  // compute expected and actual values with the same functions.
  EXPECT_EQ(uuidHex(sourcePageIdentity(kZeroSource, 0)), "46d0a078b9e38411208f43fcd04fcbc3");
  EXPECT_EQ(uuidHex(sourcePageIdentity(kZeroSource, 1)), "937f85b7982a6f2db1bcba548daa8746");
  EXPECT_EQ(uuidHex(legacyMarkIdentity(kZeroSource, 0)), "56e821b72fd8ebbe75db0a32263265ee");
  // The two prefixes keep page and mark identities apart for the same text and number.
  EXPECT_NE(sourcePageIdentity(kZeroSource, 0), legacyMarkIdentity(kZeroSource, 0));
}

TEST(DerivedIdentities, PageIdentitiesAreDerivedOrChecked) {
  SessionContents contents = onePageContents();
  // The second page makes the page number matter: equal sizes must still give two different
  // identities.
  contents.pages.push_back({612, 792});
  EXPECT_EQ(
      sessionPageIdentities(contents),
      (std::vector<Uuid>{sourcePageIdentity(kZeroSource, 0), sourcePageIdentity(kZeroSource, 1)}));

  // Stored identities take precedence and come back unchanged; nothing is derived once the list is
  // filled.
  contents.pageIdentities = {identityOf(1), identityOf(2)};
  EXPECT_EQ(sessionPageIdentities(contents), contents.pageIdentities);

  struct Case {
    std::vector<Uuid> stored;
    const char* message;
  };
  // The contents have two pages, so lists of one and three fail on the count, while lists of two
  // get past it and fail on the nil or repeated entry.
  const Case cases[] = {
      {{identityOf(1)}, "Page identity count mismatch"},
      {{identityOf(1), identityOf(2), identityOf(3)}, "Page identity count mismatch"},
      {{identityOf(1), Uuid{}}, "Missing or duplicate page identity"},
      {{identityOf(4), identityOf(4)}, "Missing or duplicate page identity"},
  };
  for (const Case& c : cases) {
    contents.pageIdentities = c.stored;
    EXPECT_EQ(errorOf([&] { sessionPageIdentities(contents); }), c.message);
  }
}

TEST(DerivedIdentities, ValidateSessionContentsRefusesEachBrokenRule) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The contents built below store no page identities, so bookmarks have to name the derived ones.
  const Uuid page0 = sourcePageIdentity(kZeroSource, 0);
  const Uuid page1 = sourcePageIdentity(kZeroSource, 1);
  struct Case {
    const char* name;
    std::function<void(SessionContents&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"valid", [](SessionContents&) {}, "<no error>"},
      {"upper-case source", [](SessionContents& c) { c.source[5] = 'A'; },
       "Invalid session source identity"},
      {"short source", [](SessionContents& c) { c.source.pop_back(); },
       "Invalid session source identity"},
      {"no pages", [](SessionContents& c) { c.pages.clear(); }, "Invalid session source identity"},
      {"10001 pages",
       [](SessionContents& c) {
         // Every page has a valid size, so only the count can be refused.
         c.pages.assign(10001, {612, 792});
       },
       "Invalid session source identity"},
      {"NaN width", [&](SessionContents& c) { c.pages[1].width = kNaN; },
       "Invalid session page size"},
      {"zero height", [](SessionContents& c) { c.pages[0].height = 0; },
       "Invalid session page size"},
      {"65536 is the largest side", [](SessionContents& c) { c.pages[0].width = 65536; },
       "<no error>"},
      {"above 65536", [](SessionContents& c) { c.pages[0].width = 65536.5; },
       "Invalid session page size"},
      {"nil page identity",
       [&](SessionContents& c) {
         c.pageIdentities = {page0, Uuid{}};
       },
       "Missing or duplicate page identity"},
      {"every page bookmarked",
       [&](SessionContents& c) {
         // The bookmarks stand in reverse page order, which is allowed.
         c.bookmarks = {page1, page0};
       },
       "<no error>"},
      {"three bookmarks on two pages",
       [&](SessionContents& c) {
         // Page 0 is also repeated here, yet the count message is expected: three bookmarks exceed
         // two pages before duplicates are looked at.
         c.bookmarks = {page0, page1, page0};
       },
       "Too many page bookmarks"},
      {"page bookmarked twice",
       [&](SessionContents& c) {
         // Two bookmarks fit two pages, so this one gets past the count and reaches the duplicate
         // rule.
         c.bookmarks = {page0, page0};
       },
       "Unknown or duplicate bookmarked page"},
      {"unknown bookmark", [&](SessionContents& c) { c.bookmarks = {identityOf(9)}; },
       "Unknown or duplicate bookmarked page"},
      {"bookmarks follow stored identities",
       [&](SessionContents& c) {
         // With stored identities in place the derived one no longer names a page, so a bookmark
         // that uses it is unknown.
         c.pageIdentities = {identityOf(1), identityOf(2)};
         c.bookmarks = {page0};
       },
       "Unknown or duplicate bookmarked page"},
      {"drawing on a missing page",
       [](SessionContents& c) {
         c.drawings = {testing::storedPen()};
         // Page numbers start at 0, so 2 is the first number missing from a two-page document.
         c.drawings[0].page = 2;
       },
       "Invalid drawing record"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one case's change cannot leak into the next.
    SessionContents contents = onePageContents({testing::storedPen()});
    contents.pages.push_back({300, 400});
    c.change(contents);
    EXPECT_EQ(errorOf([&] { validateSessionContents(contents); }), c.message) << c.name;
  }
}

TEST(DerivedIdentities, ValidatedDrawingsAreTheRebuiltOnes) {
  // The strict rebuild drops a repeated sample and recomputes the bounds.
  Mark pen = testing::storedPen({{0.1, 0.1}, {0.1, 0.1}, {0.4, 0.3}});
  const auto drawings = validatedSessionDrawings(onePageContents({pen}));
  ASSERT_EQ(drawings.size(), 1u);
  EXPECT_EQ(drawings[0].points, (std::vector<Point>{{0.1, 0.1}, {0.4, 0.3}}));
  EXPECT_EQ(drawings[0].bounds, (BoundingBox{0.1, 0.1, 0.4, 0.3}));
}

}  // namespace
}  // namespace quillary::drawing
