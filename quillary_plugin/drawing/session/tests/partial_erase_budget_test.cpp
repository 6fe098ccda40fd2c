#include "drawing/session/partial_erase_budget.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillary::drawing {
namespace {

TEST(PartialErase, SessionBudgetIsWhatTheSessionLeaves) {
  const PartialEraseBudget strict = partialEraseBudget(DrawingSession(0));
  EXPECT_EQ(strict.drawings, 10000u);
  EXPECT_EQ(strict.points, 500000u);
  EXPECT_EQ(strict.bytes, 1048576u);
  EXPECT_EQ(strict.mode, 0u);
  const PartialEraseBudget trusted = partialEraseBudget(DrawingSession(1));
  EXPECT_EQ(trusted.drawings, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(trusted.mode, 1u);
}

}  // namespace
}  // namespace quillary::drawing
