/*
 * Checks commandCost, which validates a command name together with its argument and returns a cost
 * for the calls it accepts. The first test collects refusals, where the message tells which rule
 * fired. The second adds up the costs of accepted calls, and the third moves nesting, value count
 * and text length across their limits. Small builders make arguments of an exact size, so the
 * limit in question can be read off the row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "desktop/error.h"
#include "vexa_windows/command_schema.h"

namespace quillary::vexa_windows {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

// Returns the message of a refusal, or an empty string if the call is accepted. The cost itself is
// dropped here and compared in the test for accepted calls.
std::string failure(const std::string& name, const EncodableValue& argument) {
  try {
    commandCost(name, argument);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

EncodableValue bytes(size_t n) { return std::vector<uint8_t>(n, 1); }

// The keys k0, k1 and so on are distinct, so the map really ends up with n entries.
EncodableMap mapOfEntries(size_t n) {
  EncodableMap map;
  for (size_t i = 0; i < n; ++i) map[EncodableValue("k" + std::to_string(i))] = int32_t{1};
  return map;
}

// Wraps one integer in the given number of lists. nestedList(6) is six lists with the integer at
// depth 6, which makes seven levels.
EncodableValue nestedList(int levels) {
  EncodableValue value = int32_t{1};
  for (int i = 0; i < levels; ++i) value = EncodableList{value};
  return value;
}

// An edit with exactly the two keys the schema wants. Rows that need a malformed edit write the
// map out instead.
EncodableValue edit(int32_t start, int32_t length, std::string text) {
  return EncodableMap{{"range", EncodableList{start, length}}, {"text", std::move(text)}};
}

TEST(CommandSchema, RefusalsGiveTheFirstFailingRulesMessage) {
  // The order of the rules is part of the expectation. The 17 entries of the oversized map also
  // carry odd keys, yet the size is reported, because entries are counted before keys are looked
  // up. The key "page|width" joins two real field names and must not pass as either of them.
  struct Case {
    const char* what;
    std::string name;
    EncodableValue argument;
    const char* message;
  };
  const std::string name33(33, 'a');
  // The parentheses choose the constructor that takes a count and a value. Braces would make a
  // list of two elements.
  EncodableList edits65(65, edit(0, 0, "x"));
  // The limit for a payload depends on the command: the rows go one byte over 8 KiB for the
  // journal, 256 KiB for an object, 16 MiB for a recovery and 24 MiB for an image. Two edits of
  // 600000 bytes stay below 1 MiB each and fail by their sum. Strings with a NUL are given an
  // explicit length, since building them from the literal alone would stop at the NUL.
  const Case cases[] = {
      {"empty name", "", EncodableValue(), "Invalid Quillary command name"},
      {"33-byte name", name33, EncodableValue(), "Invalid Quillary command name"},
      {"map command with null", "renderPage", EncodableValue(), "Expected bounded Quillary command object"},
      {"17 entries", "renderPage", mapOfEntries(17), "Expected bounded Quillary command object"},
      {"other case key", "renderPage", EncodableMap{{"Page", int32_t{1}}}, "Unknown Quillary command field"},
      {"joined keys", "renderPage", EncodableMap{{"page|width", int32_t{1}}}, "Unknown Quillary command field"},
      {"non-string key", "renderPage", EncodableMap{{int32_t{1}, int32_t{1}}}, "Unknown Quillary command field"},
      {"undo with map", "undo", EncodableMap{}, "Unexpected Quillary command arguments"},
      {"search too long", "search", std::string(1025, 'q'), "Invalid Quillary search query"},
      {"search empty", "search", std::string(), "Invalid Quillary search query"},
      {"search NUL", "search", std::string("a\0b", 3), "Invalid Quillary search query"},
      {"search map", "search", EncodableMap{}, "Invalid Quillary search query"},
      {"policy not bool", "accessSuspended", int32_t{1}, "Expected Quillary policy boolean"},
      {"page 0", "page", int32_t{0}, "Invalid Quillary page"},
      {"page 10001", "page", int64_t{10001}, "Invalid Quillary page"},
      {"page double", "pageSize", 3.0, "Invalid Quillary page"},
      {"page string", "page", "3", "Invalid Quillary page"},
      {"65 edits", "desktopTextInput", EncodableMap{{"edits", edits65}}, "Quillary text batch exceeds limits"},
      {"no edits", "desktopTextInput", EncodableMap{{"edits", EncodableList{}}}, "Quillary text batch exceeds limits"},
      {"edit with third key", "desktopTextInput",
       EncodableMap{{"edits", EncodableList{EncodableMap{{"range", EncodableList{0, 0}}, {"text", "a"}, {"x", 1}}}}},
       "Invalid Quillary text replacement"},
      {"edit without text", "desktopTextInput",
       EncodableMap{{"edits", EncodableList{EncodableMap{{"range", EncodableList{0, 0}}, {"txt", "a"}}}}},
       "Invalid Quillary text replacement fields"},
      {"edits over 1 MiB", "desktopTextInput",
       EncodableMap{{"edits", EncodableList{edit(0, 0, std::string(600000, 'a')), edit(0, 0, std::string(600000, 'b'))}}},
       "Quillary text replacement exceeds limits"},
      {"edit range of three", "desktopTextInput",
       EncodableMap{{"edits", EncodableList{EncodableMap{{"range", EncodableList{0, 0, 0}}, {"text", "a"}}}}},
       "Quillary text replacement exceeds limits"},
      {"edit range negative", "desktopTextInput", EncodableMap{{"edits", EncodableList{edit(-1, 0, "a")}}},
       "Invalid Quillary text replacement range"},
      {"replace text NUL", "desktopTextReplace", EncodableMap{{"text", std::string("\0", 1)}},
       "Quillary text input exceeds limits"},
      {"link too long", "textStyle", EncodableMap{{"link", std::string(2049, 'l')}}, "Quillary text link exceeds limits"},
      {"empty archive", "desktopParagraph", EncodableMap{{"archive", bytes(0)}}, "Native paragraph archive exceeds limit"},
      {"empty image", "insertImage", EncodableMap{{"bytes", bytes(0)}}, "Quillary command byte payload exceeds limits"},
      {"image too big", "insertImage", EncodableMap{{"bytes", bytes(25165825)}}, "Quillary command byte payload exceeds limits"},
      {"journal too big", "writeObjectSyncJournal", EncodableMap{{"bytes", bytes(8193)}}, "Quillary command byte payload exceeds limits"},
      {"object one over", "importAnnotationObject", EncodableMap{{"bytes", bytes(262145)}}, "Quillary command byte payload exceeds limits"},
      {"recovery one over", "retainLegacyRecovery", EncodableMap{{"bytes", bytes(16777217)}}, "Quillary command byte payload exceeds limits"},
      {"bytes as string", "open", EncodableMap{{"bytes", "pdf"}}, "Quillary command byte payload exceeds limits"},
      {"bytes under measured key", "renderPage", EncodableMap{{"page", bytes(1)}}, "Unsupported Quillary command value"},
      {"unknown command", "fit", EncodableValue(), "Unknown Quillary Windows command"},
      {"unknown command zoom", "zoom", EncodableMap{}, "Unknown Quillary Windows command"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.name, c.argument), c.message) << c.what;
}

TEST(CommandSchema, CostsOfAcceptedCalls) {
  struct Case {
    const char* what;
    std::string name;
    EncodableValue argument;
    // A call costs 64 to begin with. A search adds its length, so "abc" gives 67. A measured field
    // adds 64, plus the length if it is text, while the bytes field adds its bare size. A null
    // snapshot adds nothing.
    uint64_t cost;
  };
  const std::string digest(64, 'a');
  const EncodableValue scope = EncodableMap{{"document", digest}, {"source", digest}, {"legacy", digest}};
  // A scope map: 64 + 3 × (key + value) with keys of 8, 6 and 6 bytes and values of 64.
  const uint64_t scopeCost = 64 + (64 + 8) + (64 + 64) + (64 + 6) + (64 + 64) + (64 + 6) + (64 + 64);
  // scopeCost comes to 660, so the journal row expects 64 + 8192 + 65 + 660 = 8981. Each edit
  // counts 384 plus its text: the row with two edits is 64 + 64 + 386 + 384 = 898.
  const Case cases[] = {
      {"renderPage empty map", "renderPage", EncodableMap{}, 64},
      {"undo null", "undo", EncodableValue(), 64},
      {"search abc", "search", "abc", 67},
      {"page 10000", "page", int32_t{10000}, 64},
      {"page int64", "pageSize", int64_t{1}, 64},
      {"policy", "accessSuspended", true, 64},
      {"null snapshot measured as absent", "open", EncodableMap{{"initialSnapshot", EncodableValue()}}, 64},
      {"journal at limit", "writeObjectSyncJournal",
       EncodableMap{{"bytes", bytes(8192)}, {"token", "t"}, {"scope", scope}},
       64 + 8192 + (64 + 1) + scopeCost},
      {"object at limit", "importAnnotationObject", EncodableMap{{"bytes", bytes(262144)}}, 64 + 262144},
      {"recovery at limit", "retainLegacyRecovery", EncodableMap{{"bytes", bytes(16777216)}}, 64 + 16777216},
      {"two edits", "desktopTextInput", EncodableMap{{"edits", EncodableList{edit(0, 1, "ab"), edit(3, 0, "")}}},
       64 + 64 + (384 + 2) + (384 + 0)},
      {"archive", "desktopParagraph", EncodableMap{{"archive", bytes(10)}}, 64 + 64 + 10},
      {"link", "textStyle", EncodableMap{{"link", std::string(2048, 'l')}}, 64 + 64 + 2048},
      {"measured page", "renderPage", EncodableMap{{"page", int32_t{1}}, {"width", 2.5}}, 64 + 64 + 64},
  };
  for (const auto& c : cases) {
    uint64_t cost = 0;
    // An ASSERT, so that a refusal ends the test with the label of its row and does not go on to
    // compare a cost that was never set.
    ASSERT_NO_THROW(cost = commandCost(c.name, c.argument)) << c.what;
    EXPECT_EQ(cost, c.cost) << c.what;
  }
}

TEST(CommandSchema, ValueMeasureBoundsNestingCountAndText) {
  // Seven levels inside a field (depths 0 to 6) are measured; an eighth fails.
  EXPECT_NO_THROW(commandCost("renderPage", EncodableMap{{"page", nestedList(6)}}));
  EXPECT_EQ(failure("renderPage", EncodableMap{{"page", nestedList(7)}}),
            "Quillary command nesting exceeds limits");

  // 2048 values over two fields pass, 2049 fail (each list counts itself).
  auto listOf = [](size_t n) { return EncodableValue(EncodableList(n, EncodableValue(int32_t{0}))); };
  // A list counts as one value plus its elements, so the two fields make 2 × (1 + 1023) = 2048.
  // Neither list comes near the limit alone, which shows that the count runs on from field to
  // field.
  EXPECT_NO_THROW(commandCost("renderPage", EncodableMap{{"page", listOf(1023)}, {"width", listOf(1023)}}));
  // One element more makes 2049. Too many values share the message for too deep nesting.
  EXPECT_EQ(failure("renderPage", EncodableMap{{"page", listOf(1023)}, {"width", listOf(1024)}}),
            "Quillary command nesting exceeds limits");

  // 64 for the call, 64 for the value and its 512 bytes make 640. One more byte is refused.
  EXPECT_EQ(commandCost("renderPage", EncodableMap{{"page", std::string(512, 's')}}), 64u + 576u);
  EXPECT_EQ(failure("renderPage", EncodableMap{{"page", std::string(513, 's')}}),
            "Quillary command text exceeds limits");
  EXPECT_EQ(failure("renderPage", EncodableMap{{"page", std::numeric_limits<double>::infinity()}}),
            "Invalid Quillary command number");
  EXPECT_EQ(failure("renderPage", EncodableMap{{"page", std::numeric_limits<double>::quiet_NaN()}}),
            "Invalid Quillary command number");
  // Keys inside a field are checked for their length, here 33 characters, and not against the
  // field names of the command.
  EXPECT_EQ(failure("renderPage", EncodableMap{{"page", EncodableMap{{std::string(33, 'k'), 1}}}}),
            "Invalid Quillary command key");
  // A map inside a field has its own limit and message, apart from those for the command object.
  EXPECT_EQ(failure("renderPage", EncodableMap{{"page", EncodableValue(mapOfEntries(33))}}),
            "Quillary command object exceeds limits");
  // The length of a list is checked before its elements are counted; otherwise the nesting message
  // would appear here.
  EXPECT_EQ(failure("renderPage", EncodableMap{{"page", EncodableList(2049, EncodableValue())}}),
            "Quillary command list exceeds limits");
  // A typed vector of doubles is not measured at all. Numbers have to come in an EncodableList.
  EXPECT_EQ(failure("renderPage", EncodableMap{{"page", std::vector<double>{1.0}}}),
            "Unsupported Quillary command value");
}

}  // namespace
}  // namespace quillary::vexa_windows
