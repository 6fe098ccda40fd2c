/*
 * Checks how selection and text style states are read from engine maps and how a selection patch
 * is written to one. Reading is tolerant: a malformed member becomes false or none without
 * spoiling its neighbours, though a selection state also needs a token. Writing is strict, and a
 * patch with a bad value throws ArgumentError before any map is produced.
 */
#include "model/selection_style.h"
#include "model/text_chrome.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "vexa/encodable_value.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillary_vexa {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

// Lets a test write an engine map as a braced list of pairs. Assignment through the index means
// that a repeated key keeps its last value.
EncodableValue map(std::initializer_list<std::pair<const char*, EncodableValue>> members) {
  EncodableMap result;
  for (const auto& [key, value] : members) result[EncodableValue(key)] = value;
  return result;
}

// Builds a list of separately wrapped doubles, which is a different type from the typed double
// vector used in one row below.
EncodableValue list(std::initializer_list<double> numbers) {
  EncodableList result;
  for (double number : numbers) result.emplace_back(number);
  return result;
}

TEST(SelectionStyle, StateNeedsATokenAndReadsBadMembersAsFalseOrNone) {
  EXPECT_FALSE(QuillarySelectionStyleState::fromMap(EncodableValue()));
  EXPECT_FALSE(QuillarySelectionStyleState::fromMap(EncodableValue(EncodableList{})));
  // Other valid members do not make up for a missing token.
  EXPECT_FALSE(QuillarySelectionStyleState::fromMap(map({{"canColor", true}})));
  EXPECT_FALSE(QuillarySelectionStyleState::fromMap(map({{"token", ""}})));
  // A numeric token is not converted to text.
  EXPECT_FALSE(QuillarySelectionStyleState::fromMap(map({{"token", int32_t{7}}})));

  // The width arrives as an integer and is read as 3.0. The fill component 0.2 becomes 51, or
  // 0x33, and since only three components are sent, the alpha is 0xFF.
  const auto full = QuillarySelectionStyleState::fromMap(map({{"token", "sel-1"},
                                                              {"canColor", true},
                                                              {"canWidth", true},
                                                              {"canOpacity", true},
                                                              {"canFill", true},
                                                              {"color", list({1, 0, 0})},
                                                              {"fill", list({0, 0.2, 1})},
                                                              {"width", int32_t{3}},
                                                              {"opacity", 0.5},
                                                              {"mixedFill", true}}));
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (QuillarySelectionStyleState{"sel-1", true, true, true, true, 0xFFFF0000,
                                                0xFF0033FF, 3.0, 0.5, true}));

  // Flags must be real booleans, so 1 and "true" both read as false. The short colour, the
  // component 1.5, the width sent as text and the infinite opacity each read as none.
  const auto malformed = QuillarySelectionStyleState::fromMap(
      map({{"token", "sel-2"},
           {"canColor", int32_t{1}},
           {"canWidth", "true"},
           {"color", list({1, 0})},
           {"fill", list({1.5, 0, 0})},
           {"width", "3"},
           {"opacity", std::numeric_limits<double>::infinity()},
           {"mixedFill", false}}));
  ASSERT_TRUE(malformed);
  // Members not named here keep their defaults, so this says that only the token survived.
  EXPECT_EQ(*malformed, (QuillarySelectionStyleState{.token = "sel-2"}));
}

TEST(SelectionStyle, PatchMapsInKeyOrderAfterChecksInOrder) {
  struct Row {
    const char* name;
    QuillarySelectionStylePatch patch;
    // Exactly one of json and error is set in a row; the other is null and marks which outcome is
    // expected.
    const char* json;
    const char* error;
  };
  // A cleared fill is written as an explicit null, while a member that was not set has no key at
  // all. Fill comes last in the text although it is the second member. Width may be 0.25 to 40,
  // both included. The row with three faults shows the order of checks: fill against clearFill,
  // then width, then opacity.
  const Row rows[] = {
      {"no fill", QuillarySelectionStylePatch::noFill(), R"({"fill":null})", nullptr},
      {"red fill", {.fill = 0xFFFF0000}, R"({"fill":[1.0,0.0,0.0]})", nullptr},
      {"every key",
       {.color = 0xFF000000, .fill = 0xFFFFFFFF, .width = 4.0, .opacity = 0.75},
       R"({"color":[0.0,0.0,0.0],"width":4.0,"opacity":0.75,"fill":[1.0,1.0,1.0]})",
       nullptr},
      {"width 0.25", {.width = 0.25}, R"({"width":0.25})", nullptr},
      {"width 40", {.width = 40.0}, R"({"width":40.0})", nullptr},
      {"width 0.2", {.width = 0.2}, nullptr, "Invalid selection width"},
      {"width 40.5", {.width = 40.5}, nullptr, "Invalid selection width"},
      {"width NaN",
       {.width = std::numeric_limits<double>::quiet_NaN()},
       nullptr,
       "Invalid selection width"},
      {"opacity 0.04", {.opacity = 0.04}, nullptr, "Invalid selection opacity"},
      {"opacity 1.01", {.opacity = 1.01}, nullptr, "Invalid selection opacity"},
      {"fill and clear before width",
       {.fill = 0xFFFF0000, .width = 99.0, .opacity = 0.0, .clearFill = true},
       nullptr,
       "Choose fill or clearFill"},
      {"width before opacity", {.width = 99.0, .opacity = 0.0}, nullptr, "Invalid selection width"},
  };
  for (const Row& row : rows) {
    try {
      const std::string json = talvo::writeJson(row.patch.toMap());
      // For a row that should have thrown, this fails and prints the text that came out instead.
      EXPECT_EQ(row.error, nullptr) << row.name << " gave " << json;
      // A null pointer must not reach the string comparison.
      if (row.json) {
        EXPECT_EQ(json, row.json) << row.name;
      }
    } catch (const talvo::ArgumentError& error) {
      // Stops the test when a valid row throws, since the next line would compare with a null
      // pointer.
      ASSERT_NE(row.error, nullptr) << row.name << ": " << error.message().toStdString();
      EXPECT_EQ(error.message().toStdString(), row.error) << row.name;
    }
  }
}

TEST(TextStyle, EachMemberReadsOnItsOwn) {
  EXPECT_FALSE(QuillaryTextStyleState::fromMap(EncodableValue("bold")));
  // Unlike the selection state, no member is required, so an empty map gives a default state and
  // only a value that is not a map gives nothing.
  EXPECT_EQ(QuillaryTextStyleState::fromMap(EncodableValue(EncodableMap{})),
            QuillaryTextStyleState{});

  // Bold is not a boolean, the size 3 is under the minimum of 4, and the colour lacks its alpha,
  // which is required here. Italic still gets through.
  const auto mostlyBad = QuillaryTextStyleState::fromMap(map({{"bold", int32_t{1}},
                                                              {"italic", true},
                                                              {"fontSize", int32_t{3}},
                                                              {"color", list({0, 0, 0})}}));
  ASSERT_TRUE(mostlyBad);
  EXPECT_EQ(*mostlyBad, (QuillaryTextStyleState{.italic = true}));

  const auto full = QuillaryTextStyleState::fromMap(map({{"bold", false},
                                                         {"italic", true},
                                                         {"underline", true},
                                                         {"fontFamily", "Georgia"},
                                                         {"alignment", "center"},
                                                         {"list", "bullet"},
                                                         {"fontSize", int64_t{300}},
                                                         {"color", list({1, 0, 0, 0.5})}}));
  ASSERT_TRUE(full);
  // Alpha comes fourth in the list but first in the packed value: 0.5 * 255 = 127.5 rounds to 128,
  // or 0x80. The size 300 is still accepted.
  EXPECT_EQ(*full, (QuillaryTextStyleState{false, true, true, "Georgia", "center", "bullet", 300.0,
                                           0x80FF0000}));

  struct Row {
    const char* name;
    EncodableValue size;
    EncodableValue color;
    std::optional<double> fontSize;
    std::optional<quint32> argb;
  };
  // Sizes of 3.99 and 300.5 fall just outside the limits. Fully transparent black is a colour that
  // was read, not the same as none. In the typed list row the size is refused while the colour is
  // kept.
  const Row rows[] = {
      {"lower bounds", 4.0, list({0, 0, 0, 0}), 4.0, 0x00000000},
      {"alpha above 1", 3.99, list({1, 0, 0, 2}), std::nullopt, std::nullopt},
      {"typed list", 300.5, EncodableValue(std::vector<double>{0, 0, 1, 1}), std::nullopt,
       0xFF0000FF},
      {"size as text", "12", list({1, 1, 1}), std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    // Even a row with both members malformed must give a style, with the two left unset.
    const auto style =
        QuillaryTextStyleState::fromMap(map({{"fontSize", row.size}, {"color", row.color}}));
    ASSERT_TRUE(style) << row.name;
    EXPECT_EQ(style->fontSize, row.fontSize) << row.name;
    EXPECT_EQ(style->color, row.argb) << row.name;
  }
}

}  // namespace
}  // namespace quillary_vexa
