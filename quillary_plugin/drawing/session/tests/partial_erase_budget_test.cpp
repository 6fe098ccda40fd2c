#include "drawing/session/partial_erase_budget.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "drawing/session/tests/session_fixtures.h"
#include "drawing/session/text_highlights.h"

namespace quillary::drawing {
namespace {

constexpr PageSize kPage{100, 100};

// Three points from x = 10 to 90 at y = 50.
Mark threePointStroke() {
  Mark stroke = testing::storedPen({{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}});
  stroke.style.width = 2;
  stroke.identity = testing::identityOf(77);
  return stroke;
}

// A pen stroke of `count` distinct points along y = 0.3.
Mark penOf(size_t count) {
  std::vector<Point> points;
  for (size_t i = 0; i < count; ++i) {
    points.push_back({0.05 + 0.9 * double(i) / double(count), 0.3});
  }
  return testing::storedPen(std::move(points));
}

// Erases the session's copy of the stroke along x: at 0.1 the start of its first segment (one
// fragment), at 0.5 its middle point (two fragments).
std::string erase(const DrawingSession& session, const Uuid& identity, double x) {
  const Mark& stroke = session.drawings()[*session.indexOf(identity)];
  try {
    const PartialEraseResult result =
        partialErase(stroke, {x, 0.4}, {x, 0.6}, kPage, 3, partialEraseBudget(session, stroke));
    return result.erased ? std::to_string(result.fragments.size()) + " fragments" : "untouched";
  } catch (const std::exception& error) {
    return error.what();
  }
}

TEST(PartialEraseBudget, CreditsTheErasedDrawingAtEachStrictCap) {
  const std::string fragmentBudget = "Partial erase fragment budget reached; use a shorter gesture";
  struct Case {
    const char* name;
    // The session holding the stroke with one cap exactly reached.
    std::function<DrawingSession(const Mark&)> session;
    std::function<void(Mark&)> prepare;
    uint64_t SessionBudget::*full;  // the cap the session reached
    uint64_t left;                  // what that cap leaves before the credit
    std::string start;              // the cut at the start: one fragment of 7 points
    std::string middle;             // the cut across the middle: two fragments of 4 points
  };
  const Case cases[] = {
      {"drawings",
       [](const Mark& stroke) {
         std::vector<Mark> drawings(kSessionMaxDrawings - 1, testing::storedPen({{0.5, 0.5}}));
         drawings.push_back(stroke);
         return testing::loadedSession(drawings);
       },
       [](Mark&) {}, &SessionBudget::drawings, 0, "1 fragments", fragmentBudget},
      {"points",
       [](const Mark& stroke) {
         // 61 × 8,192 + 281 + 3 = 499,996: the stroke's own 3 points bring back 7.
         std::vector<Mark> drawings(61, penOf(8192));
         drawings.push_back(penOf(281));
         drawings.push_back(stroke);
         return testing::loadedSession(drawings);
       },
       [](Mark&) {}, &SessionBudget::points, 4, "1 fragments", fragmentBudget},
      {"bytes",
       [](const Mark& stroke) {
         DrawingSession session = testing::loadedSession({stroke});
         const std::string full(8192, 'a');
         for (int i = 0; i < 127; ++i) {
           addCommentNote(session, 0, {0.1, 0.1}, {0.3, 0.2}, full, {});
         }
         // With the stroke's 101 bytes of metadata the cap is reached exactly.
         addCommentNote(session, 0, {0.1, 0.1}, {0.3, 0.2}, std::string(8192 - 101, 'a'), {});
         return session;
       },
       [](Mark& stroke) {
         stroke.legacyMetadata = {{"name", "x"}};
       },
       &SessionBudget::bytes, 0, "1 fragments", fragmentBudget},
  };
  for (const Case& c : cases) {
    Mark stroke = threePointStroke();
    c.prepare(stroke);
    const DrawingSession session = c.session(stroke);
    ASSERT_EQ(session.remainingBudget().*c.full, c.left) << c.name;
    EXPECT_EQ(erase(session, stroke.identity, 0.1), c.start) << c.name;
    EXPECT_EQ(erase(session, stroke.identity, 0.5), c.middle) << c.name;
  }
}

TEST(PartialEraseBudget, NeverAboveTheStrictCapsAndUnlimitedWhenTrusted) {
  const Mark stroke = threePointStroke();
  const PartialEraseBudget strict = partialEraseBudget(DrawingSession(kStrictValidation), stroke);
  EXPECT_EQ(strict.drawings, kSessionMaxDrawings);
  EXPECT_EQ(strict.points, kSessionMaxPoints);
  EXPECT_EQ(strict.bytes, kSessionMaxContentBytes);
  EXPECT_EQ(strict.mode, kStrictValidation);
  const PartialEraseBudget trusted =
      partialEraseBudget(testing::loadedSession({stroke}, kTrustedValidation), stroke);
  EXPECT_EQ(trusted.drawings, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(trusted.points, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(trusted.mode, kTrustedValidation);
}

}  // namespace
}  // namespace quillary::drawing
