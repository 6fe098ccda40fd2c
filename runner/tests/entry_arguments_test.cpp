/*
 * Checks how the command line becomes the app's entry arguments: the program path is dropped,
 * order and empty arguments are kept, and text that is not valid UTF-8 turns into an empty string.
 */
#include "runner/entry_arguments.h"

#include <gtest/gtest.h>

namespace talvo::runner {
namespace {

TEST(EntryArguments, SkipsTheProgramPathAndKeepsOrder) {
  const char* argv[] = {"/opt/Talvo/Talvo", "a", "b c", "", "talvo://open?x=1"};
  EXPECT_EQ(CollectEntryArguments(5, argv),
            (std::vector<std::string>{"a", "b c", "", "talvo://open?x=1"}));
  EXPECT_TRUE(CollectEntryArguments(1, argv).empty());
  // With a count of 0 the null array must not be read.
  EXPECT_TRUE(CollectEntryArguments(0, nullptr).empty());
}

TEST(EntryArguments, InvalidUtf8BecomesAnEmptyArgument) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", true},  // Arabic
      {"\xF0\x9F\x93\x9A", true},                  // U+1F4DA
      {"\xEF\xBF\xBF", true},                      // U+FFFF
      {"\xF4\x8F\xBF\xBF", true},                  // U+10FFFF
      {"\xFF", false},
      {"\x80", false},
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // lone surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"ok\xE2\x82", false},
  };
  // One bad sequence empties the whole argument: "ok" followed by a cut-off character gives "",
  // not "ok".
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentToUtf8(c.text), c.valid ? std::string(c.text) : std::string());
  }
  // The invalid argument keeps its place as "", so "b" does not move up.
  const char* argv[] = {"Talvo", "a", "\xFF\xFE", "b"};
  EXPECT_EQ(CollectEntryArguments(4, argv), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(ArgumentToUtf8(nullptr), "");
}

}  // namespace
}  // namespace talvo::runner
