/*
 * Checks the parts of a DrawingSession that can be read without editing it: its empty state,
 * identity lookup and remaining budget, along with the bounded retry in allocateIdentity. Sessions
 * are built empty or from a list of marks, while ScopedIdentitySource replaces the random draws
 * with chosen ones so that collisions can be counted.
 */
#include "drawing/session/drawing_session.h"

#include <gtest/gtest.h>

#include "drawing/session/identity_source.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

TEST(DrawingSession, NewSessionIsEmptyInEitherMode) {
  for (uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    const DrawingSession session(mode);
    EXPECT_EQ(session.validationMode(), mode);
    EXPECT_FALSE(session.restoring());
    EXPECT_TRUE(session.drawings().empty());
    EXPECT_TRUE(session.history().empty());
    EXPECT_FALSE(session.activeDrawing().has_value());
    EXPECT_TRUE(session.usedIdentities().empty());
    EXPECT_EQ(session.historyCount(), 0u);
    EXPECT_EQ(session.pointTotal(), 0u);
    EXPECT_EQ(session.contentBytes(), 0u);
    EXPECT_EQ(session.historyBytes(), 0u);
  }
}

TEST(DrawingSession, RefusesAnUnknownValidationMode) {
  // 2 is neither of the two modes, and the constructor itself refuses it.
  EXPECT_EQ(errorOf([] { DrawingSession session(2); }), "Invalid drawing validation mode");
}

TEST(DrawingSession, IndexOfFindsStoredIdentitiesButNeverNil) {
  Mark first = testing::storedPen();
  first.identity = testing::identityOf(1);
  Mark second = testing::storedRectangle();
  second.identity = testing::identityOf(2);
  const DrawingSession session = testing::loadedSession({first, second});
  EXPECT_EQ(session.indexOf(testing::identityOf(1)), 0u);
  EXPECT_EQ(session.indexOf(testing::identityOf(2)), 1u);
  EXPECT_EQ(session.indexOf(testing::identityOf(3)), std::nullopt);
  // The nil identity stands for a drawing without one, so looking it up must not match anything.
  EXPECT_EQ(session.indexOf(Uuid{}), std::nullopt);
}

TEST(DrawingSession, RemainingBudgetFollowsTheTotalsInStrictModeOnly) {
  Mark comment;
  comment.kind = kCommentKind;
  comment.pathKind = kStraightPath;
  comment.style = StrokeStyle{1, 224.0 / 255.0, 77.0 / 255.0, 1, 1, 0, 0, 0, 0};
  comment.points = {{0.1, 0.1}, {0.3, 0.2}};
  comment.noteText = "hello";
  const std::vector<Mark> drawings{testing::storedPen(), comment};

  const DrawingSession strict = testing::loadedSession(drawings);
  const SessionBudget budget = strict.remainingBudget();
  EXPECT_EQ(budget.drawings, kSessionMaxDrawings - 2);
  // The pen has three points and the comment two, so 5 are used.
  EXPECT_EQ(budget.points, kSessionMaxPoints - 5);
  // The five bytes are the letters of "hello"; the points do not count towards this total.
  EXPECT_EQ(budget.bytes, kSessionMaxContentBytes - 5);

  const DrawingSession trusted = testing::loadedSession(drawings, kTrustedValidation);
  // A trusted session reports the largest value instead of a remainder, so callers see no limit.
  EXPECT_EQ(trusted.remainingBudget().points, std::numeric_limits<uint64_t>::max());
}

TEST(IdentityAllocation, GivesUpAfterSixteenCollidingDraws) {
  const Uuid taken = testing::identityOf(7);
  int draws = 0;
  ScopedIdentitySource source([&] {
    ++draws;
    return taken;
  });
  EXPECT_EQ(errorOf([&] { allocateIdentity({taken}, "No identity"); }), "No identity");
  EXPECT_EQ(draws, 16);

  int calls = 0;
  // The sixteenth draw is the last one allowed. Fifteen collisions followed by a free identity
  // must therefore still succeed. This source takes over from the one above while it is in scope.
  ScopedIdentitySource lateHit([&] { return ++calls < 16 ? taken : testing::identityOf(8); });
  EXPECT_EQ(allocateIdentity({taken}, "No identity"), testing::identityOf(8));
}

}  // namespace
}  // namespace quillary::drawing
