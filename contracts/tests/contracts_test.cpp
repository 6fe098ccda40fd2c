/*
 * Checks the UTF-8 rule against a table of byte strings, and the stage names against both ends of
 * their list.
 */
#include "contracts/startup_record.h"
#include "contracts/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace talvo::contracts {
namespace {

// The one rule every validator applies; each caller's own tests pin what it does with it.
TEST(StrictUtf8, AcceptsOnlyWellFormedText) {
  struct Case {
    const char* name;
    // A std::string, not a C string, so that a case can hold a NUL: the explicit length 3 keeps
    // the b behind it.
    std::string bytes;
    bool valid;
  } const cases[] = {
      {"empty", "", true},
      {"ascii", "plain", true},
      {"embedded nul", std::string("a\0b", 3), true},
      {"two bytes", "\xC3\xA9", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"byte-order mark", "\xEF\xBB\xBFx", true},
      {"lone continuation", "\x80", false},
      {"FF", "\xFF", false},
      {"C1 overlong", "\xC1\xBF", false},
      {"three-byte overlong", "\xE0\x80\xAF", false},
      {"four-byte overlong", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"cut at the end", "ok\xE2\x82", false},
      {"bad continuation", "\xE2\x28\xA1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStrictUtf8(c.bytes), c.valid) << c.name;
}

TEST(StartupStages, TheListEndsAtItsCount) {
  EXPECT_STREQ(StartupStageWireName(0), "runner_started");
  EXPECT_STREQ(StartupStageWireName(kStartupStageCount - 1), "foreground");
  EXPECT_EQ(StartupStageWireName(kStartupStageCount), nullptr);
  // Ties the last enumerator, 13, to the count, 14: a stage inserted before foreground, with the
  // later numbers moved up, fails here until the count is raised.
  EXPECT_EQ(static_cast<uint32_t>(StartupStage::foreground) + 1, kStartupStageCount);
}

}  // namespace
}  // namespace talvo::contracts
