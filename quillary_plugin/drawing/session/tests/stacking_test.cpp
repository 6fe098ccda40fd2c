#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/active_drawing.h"
#include "drawing/session/identity_source.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;
using testing::identityOf;

// One small pen stroke per letter, identity = the letter; digits in `groups` put the drawing in
// that group, a '1' in `pages` puts it on page 1.
std::vector<Mark> lettered(const std::string& letters, const std::string& groups = "",
                           const std::string& pages = "") {
  std::vector<Mark> drawings;
  for (size_t i = 0; i < letters.size(); ++i) {
    const double x = 0.05 + 0.08 * static_cast<double>(i);
    Mark pen = testing::storedPen({{x, 0.1}, {x + 0.05, 0.12}});
    pen.identity = identityOf(static_cast<uint8_t>(letters[i]));
    if (i < groups.size() && groups[i] != '.')
      pen.group = identityOf(static_cast<uint8_t>(groups[i]));
    if (i < pages.size() && pages[i] == '1') pen.page = 1;
    drawings.push_back(pen);
  }
  return drawings;
}

std::string orderOf(const DrawingSession& session) {
  std::string letters;
  for (const Mark& drawing : session.drawings())
    letters.push_back(static_cast<char>(drawing.identity[0]));
  return letters;
}

IdentitySet idsOf(const std::string& letters) {
  IdentitySet ids;
  for (char c : letters) ids.insert(identityOf(static_cast<uint8_t>(c)));
  return ids;
}

TEST(Stacking, Reorders) {
  struct Row {
    std::string drawings;
    std::string groups;
    std::string pages;
    std::string selected;
    uint32_t action;
    std::string expected;  // empty: nothing changes
  };
  const std::vector<Row> rows{
      {"ABCDE", "", "", "BD", 0, "ACEBD"},
      {"ABCDE", "", "", "BD", 1, "BDACE"},
      {"ABCDE", "", "", "BD", 2, "ACEBD"},
      {"ABCDE", "", "", "BD", 3, "BDACE"},
      // The next drawing up belongs to a group of three: the selection goes past all of it.
      {"ASFGXH", "..ggxg", "", "S", 2, "AFGXHS"},
      {"FAGXSH", "g.gg..", "", "S", 3, "SFAGXH"},
      // Another page's drawings keep their positions.
      {"AxByC", "", ".1.1.", "A", 0, "BxCyA"},
      {"AxByC", "", ".1.1.", "C", 1, "CxAyB"},
      {"ABC", "", "", "C", 0, ""},
      {"ABC", "", "", "C", 2, ""},
      {"ABC", "", "", "A", 3, ""},
      {"ABC", "", "", "", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.drawings + " " + row.selected + " " + std::to_string(row.action));
    DrawingSession session = testing::loadedSession(lettered(row.drawings, row.groups, row.pages));
    const bool changes = !row.expected.empty();
    EXPECT_EQ(session.restack(idsOf(row.selected), row.action), changes);
    EXPECT_EQ(orderOf(session), changes ? row.expected : row.drawings);
    EXPECT_EQ(session.historyCount(), changes ? 1u : 0u);
    if (changes) {
      EXPECT_EQ(session.history()[0].bytes, 56 + 8 * row.drawings.size());
      EXPECT_TRUE(session.history()[0].changes.empty());
    }
  }
}

TEST(Stacking, Refusals) {
  DrawingSession session = testing::loadedSession(lettered("ABxC", "", "..1."));
  EXPECT_EQ(errorOf([&] { session.restack(idsOf("A"), 4); }), "Invalid stacking action");
  // Selections are one page by construction; the expansion refuses a mixed one.
  EXPECT_EQ(errorOf([&] { session.restack(idsOf("Ax"), 0); }), "Selection spans multiple pages");
  Point start{0.5, 0.5};
  session.beginDrawing(kPenKind, 0, {}, start, kSmoothedPath, 0, {});
  EXPECT_EQ(errorOf([&] { session.restack(idsOf("A"), 0); }),
            "Finish or cancel the current stroke before reordering");
  EXPECT_EQ(orderOf(session), "ABxC");
}

TEST(Grouping, GroupsTakeAnIdentityNobodyUses) {
  DrawingSession session = testing::loadedSession(lettered("ABCD", "..k."));
  ASSERT_TRUE(session.groupSelection(idsOf("AB")));
  const Uuid first = session.drawings()[0].group;
  EXPECT_EQ(session.drawings()[1].group, first);
  EXPECT_FALSE(isNilIdentity(first));
  EXPECT_TRUE(session.drawings()[3].group == Uuid{});
  // Already one group, or a single drawing: nothing to do.
  EXPECT_FALSE(session.groupSelection(idsOf("A")));
  EXPECT_FALSE(session.groupSelection(idsOf("D")));

  // After ungrouping, the old identity survives only in the history; a fresh group skips it,
  // as it skips the one the session still uses.
  ASSERT_TRUE(session.ungroupSelection(idsOf("B")));
  EXPECT_TRUE(session.drawings()[0].group == Uuid{});
  EXPECT_TRUE(session.drawings()[1].group == Uuid{});
  EXPECT_EQ(session.drawings()[2].group, identityOf('k'));
  const Uuid fresh = identityOf(0x77);
  std::vector<Uuid> draws{first, identityOf('k'), fresh};
  size_t next = 0;
  {
    ScopedIdentitySource source([&] { return draws[next++ % draws.size()]; });
    ASSERT_TRUE(session.groupSelection(idsOf("AD")));
  }
  EXPECT_GE(next, 3u);
  EXPECT_EQ(session.drawings()[0].group, fresh);
  EXPECT_EQ(session.drawings()[3].group, fresh);

  // Sixteen draws that all collide.
  const uint64_t entries = session.historyCount();
  {
    ScopedIdentitySource source([&] { return first; });
    EXPECT_EQ(errorOf([&] { session.groupSelection(idsOf("BC")); }),
              "Cannot allocate a drawing group identity");
  }
  EXPECT_EQ(session.historyCount(), entries);

  // Ungrouping a selection without groups records nothing.
  DrawingSession loose = testing::loadedSession(lettered("AB"));
  EXPECT_FALSE(loose.ungroupSelection(idsOf("AB")));
  EXPECT_EQ(loose.historyCount(), 0u);
}

}  // namespace
}  // namespace quillary::drawing
