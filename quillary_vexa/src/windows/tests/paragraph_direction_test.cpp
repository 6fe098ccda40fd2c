// Paragraph direction and the generated strong-direction table.

#include "text_test_support.h"

#include "windows/paragraph_direction.h"

namespace quillary_vexa::testing_support {
namespace {

// Checks the sorted table of strong-direction ranges, the lookup of single code points and the
// paragraph direction built on such classes. Class 1 is left-to-right, class 2 right-to-left and
// class 0 anything that does not decide a direction. A paragraph's direction code either fixes the
// direction or, as 0, leaves it to the text of its runs taken in order.
TEST(ParagraphDirectionTest, TableStartsWithTheKnownRows) {
  const auto table = windowsStrongDirectionTable();
  const std::vector<std::array<uint32_t, 3>> first = {{65, 90, 1},   {97, 122, 1},  {170, 170, 1},
                                                      {181, 181, 1}, {186, 186, 1}, {192, 214, 1},
                                                      {216, 246, 1}, {248, 696, 1}};
  ASSERT_GT(table.size(), first.size());
  for (std::size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(uint32_t(table[k].first), first[k][0]) << k;
    EXPECT_EQ(uint32_t(table[k].last), first[k][1]) << k;
    EXPECT_EQ(table[k].strongClass, first[k][2]) << k;
  }
  // The first right-to-left range is the single code point 1424 (0x0590), because the next one,
  // 0x0591, is a mark of class 0 and ends the range.
  const auto rtl = std::find_if(table.begin(), table.end(),
                                [](const auto& range) { return range.strongClass == 2; });
  ASSERT_NE(rtl, table.end());
  EXPECT_EQ(uint32_t(rtl->first), 1424u);
  EXPECT_EQ(uint32_t(rtl->last), 1424u);
  for (std::size_t k = 1; k < table.size(); ++k) {
    ASSERT_LE(table[k - 1].first, table[k - 1].last);
    // sorted, disjoint and maximal: neighbours of one class never touch
    ASSERT_TRUE(table[k - 1].last < table[k].first) << k;
    // Two ranges of one class may follow each other only across a gap: 65 to 90 and 97 to 122 are
    // both class 1, but 90 + 1 is not 97.
    ASSERT_FALSE(table[k - 1].last + 1 == table[k].first &&
                 table[k - 1].strongClass == table[k].strongClass) << k;
  }
}

// Hebrew and Arabic letters share class 2, and digits are class 0. An unassigned code point takes
// the direction of its block, so 0x05FF still counts as right-to-left.
TEST(ParagraphDirectionTest, LookupCoversAssignedAndUnassignedCodePoints) {
  EXPECT_EQ(windowsStrongDirectionClass(U'A'), 1);
  EXPECT_EQ(windowsStrongDirectionClass(U'5'), 0);
  EXPECT_EQ(windowsStrongDirectionClass(0x05D0), 2);   // Hebrew alef
  EXPECT_EQ(windowsStrongDirectionClass(0x0627), 2);   // Arabic alef (AL)
  EXPECT_EQ(windowsStrongDirectionClass(0x0591), 0);   // Hebrew accent, a mark
  EXPECT_EQ(windowsStrongDirectionClass(0x05FF), 2);   // unassigned in the Hebrew block
  EXPECT_EQ(windowsStrongDirectionClass(0xFDD0), 0);   // noncharacter: boundary neutral
  EXPECT_EQ(windowsStrongDirectionClass(0x10D4A), 2);  // Garay, new in Unicode 16
  EXPECT_EQ(windowsStrongDirectionClass(0x1E5D0), 1);  // Ol Onal, new in Unicode 16
}

TEST(ParagraphDirectionTest, AutomaticDirectionFollowsTheFirstStrongCharacter) {
  struct Case {
    const char* name;
    std::vector<QString> texts;
    WindowsTextDirection expected;
  };
  const auto rtl = WindowsTextDirection::rightToLeft;
  const auto ltr = WindowsTextDirection::leftToRight;
  // Text between an isolate's opening and closing marks is skipped, and the depth carries over
  // from one run to the next: "ab" and "c" are both hidden, so the Hebrew letter after the close
  // decides. A stray close leaves the depth at zero, so the "a" after it counts. With no strong
  // character outside an isolate the answer is left-to-right.
  const std::vector<Case> cases = {
      {"Hebrew first, then Latin", {QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc")}, rtl},
      {"digits and space first", {QStringLiteral("123 "), QString::fromUtf8("\xD7\x90")}, rtl},
      {"Latin inside an isolate", {QString::fromUtf8("\xE2\x81\xA7" "abc\xE2\x81\xA9\xD7\x90")}, rtl},
      {"isolate across runs", {QString::fromUtf8("\xE2\x81\xA8" "ab"), QString::fromUtf8("c\xE2\x81\xA9\xD7\x90")}, rtl},
      {"stray pop does not go below zero", {QString::fromUtf8("\xE2\x81\xA9" "a\xD7\x90")}, ltr},
      {"unclosed isolate hides the rest", {QString::fromUtf8("\xE2\x81\xA6\xD7\x90")}, ltr},
      {"digits only", {QStringLiteral("2026 12 15")}, ltr},
      {"nothing", {}, ltr},
      {"Arabic", {QString::fromUtf8("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85")}, rtl},
      {"astral right-to-left", {QString::fromUtf8("\xF0\x90\xA4\x80")}, rtl},  // Phoenician
  };
  for (const Case& c : cases) EXPECT_EQ(windowsParagraphDirection(0, c.texts), c.expected) << c.name;
  // Codes 1 and 2 win over the text, here against a Hebrew letter and against Latin ones.
  EXPECT_EQ(windowsParagraphDirection(1, {QString::fromUtf8("\xD7\x90")}), ltr);
  EXPECT_EQ(windowsParagraphDirection(2, {QStringLiteral("abc")}), rtl);
  // Code 3 is the first value outside the range and must throw even with no text to examine.
  try {
    windowsParagraphDirection(3, {});
    FAIL() << "code 3 was taken";
  } catch (const talvo::ArgumentError& error) {
    EXPECT_EQ(error.name(), QStringLiteral("direction"));
  }
}

}  // namespace
}  // namespace quillary_vexa::testing_support
