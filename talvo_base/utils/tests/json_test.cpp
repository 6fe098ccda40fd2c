/*
 * Pins down strict JSON reading, compact writing and the typed member readers, mostly through
 * tables of cases fed to parameterised tests. A number keeps the kind it was written in, integer
 * or double, from parsing through typed reads to output. The error type tells what went wrong:
 * FormatException for malformed text or bytes, TypeError for a member of the wrong type, and
 * UnsupportedError for a number that JSON cannot express.
 */
#include "utils/json.h"
#include "utils/exceptions.h"
#include "utils/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace talvo {
namespace {

enum class Kind { Integer, Double, Invalid };

struct ParseCase {
  const char* name;
  std::string text;
  Kind kind;  // of the value at "v" (or of the whole text when Invalid)
};

class JsonNumberKinds : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JsonNumberKinds, KeepsTheLexicalKind) {
  const ParseCase& c = GetParam();
  // A bad number makes the whole document malformed, so the parse itself must throw and there is
  // no member left to read.
  if (c.kind == Kind::Invalid) {
    EXPECT_THROW(parseJson(c.text), FormatException) << c.text;
    return;
  }
  const Json value = parseJson(c.text);
  EXPECT_EQ(isJsonInteger(value.at("v")), c.kind == Kind::Integer) << c.text;
  EXPECT_EQ(isJsonDouble(value.at("v")), c.kind == Kind::Double) << c.text;
  if (c.kind == Kind::Integer) {
    EXPECT_NO_THROW(readInt(value, "v"));
    // An integer is not widened to a double here. Callers that accept both kinds use readNumber,
    // which is checked for every valid row below.
    EXPECT_THROW(readDouble(value, "v"), TypeError);
  } else {
    EXPECT_THROW(readInt(value, "v"), TypeError);
    EXPECT_NO_THROW(readDouble(value, "v"));
  }
  EXPECT_NO_THROW(readNumber(value, "v"));
}

// The spelling decides the kind, not the value: 1.0 and 1e2 are whole numbers but doubles, while
// -0 is an integer. The 30-digit literal fits no 64-bit integer and so becomes a double. The last
// argument turns each name into a test suffix, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonNumberKinds,
    ::testing::Values(ParseCase{"one", R"({"v":1})", Kind::Integer},
                      ParseCase{"one_point_zero", R"({"v":1.0})", Kind::Double},
                      ParseCase{"exponent", R"({"v":1e2})", Kind::Double},
                      ParseCase{"negative_zero_int", R"({"v":-0})", Kind::Integer},
                      ParseCase{"int64_max", R"({"v":9223372036854775807})", Kind::Integer},
                      ParseCase{"huge_is_double", R"({"v":123456789012345678901234567890})",
                                Kind::Double},
                      ParseCase{"leading_zero", R"({"v":01})", Kind::Invalid},
                      ParseCase{"plus_sign", R"({"v":+1})", Kind::Invalid},
                      ParseCase{"bare_point", R"({"v":1.})", Kind::Invalid},
                      ParseCase{"nan", R"({"v":NaN})", Kind::Invalid},
                      ParseCase{"hex", R"({"v":0x10})", Kind::Invalid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonAboveInt64, IsNotAnIntegerAndReadsAsNumber) {
  // An unsigned literal beyond int64 is kept by nlohmann as unsigned; we refuse it as an int.
  const Json value = parseJson(R"({"v":18446744073709551615})");
  EXPECT_FALSE(isJsonInteger(value.at("v")));
  EXPECT_THROW(readInt(value, "v"), TypeError);
  // The literal is 2^64 - 1, which a double cannot hold exactly; both sides round to 2^64.
  EXPECT_DOUBLE_EQ(readNumber(value, "v"), 18446744073709551615.0);
}

struct RejectCase {
  const char* name;
  std::string text;
};

class JsonStrictRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(JsonStrictRejects, RefusesWithFormatException) {
  EXPECT_THROW(parseJson(GetParam().text), FormatException);
  // The non-throwing variant must refuse the same inputs, with an empty result in place of the
  // exception.
  EXPECT_FALSE(tryParseJson(GetParam().text).has_value());
}

// The byte rows break UTF-8 in different ways: C0 AF is an overlong slash, ED A0 80 encodes the
// surrogate U+D800, F4 90 80 80 is U+110000, one past the last code point, and E2 82 lacks its
// third byte. The byte order mark is valid UTF-8 but is still refused ahead of the document.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonStrictRejects,
    ::testing::Values(RejectCase{"overlong_slash", std::string("\"\xC0\xAF\"")},
                      RejectCase{"encoded_surrogate", std::string("\"\xED\xA0\x80\"")},
                      RejectCase{"above_max_code_point", std::string("\"\xF4\x90\x80\x80\"")},
                      RejectCase{"truncated_sequence", std::string("\"\xE2\x82\"")},
                      RejectCase{"lone_continuation", std::string("\"\x80\"")},
                      RejectCase{"byte_ff", std::string("\"\xFF\"")},
                      RejectCase{"escaped_lone_surrogate", R"("\ud800")"},
                      RejectCase{"byte_order_mark", std::string("\xEF\xBB\xBF{}")},
                      RejectCase{"trailing_comma", R"([1,2,])"},
                      RejectCase{"trailing_text", R"({} x)"}, RejectCase{"two_values", R"({}{})"},
                      RejectCase{"comment", "{/* c */}"}, RejectCase{"single_quotes", "{'a':1}"},
                      RejectCase{"raw_control_character", std::string("\"a\x01\"")},
                      RejectCase{"empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonParse, AcceptsValidMultibyteText) {
  const Json value =
      parseJson(std::string("\"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xF0\x9F\x93\x9A\""));
  EXPECT_EQ(value.get<std::string>(), "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xF0\x9F\x93\x9A");
}

TEST(JsonDuplicateKeys, LastWinsByDefaultAndIsRefusedOnRequest) {
  const std::string text = R"({"a":1,"b":2,"a":3})";
  const Json lastWins = parseJson(text);
  EXPECT_EQ(lastWins.at("a"), 3);
  // The repeated key keeps its first position and takes its last value, so "a" stays ahead of "b"
  // but now holds 3.
  EXPECT_EQ(writeJson(lastWins), R"({"a":3,"b":2})");

  EXPECT_TRUE(hasDuplicateKeys(text));
  // The first option is the depth limit, here the same 512 that applies by default; the second
  // turns duplicate keys into an error.
  EXPECT_THROW(parseJson(text, JsonReadOptions{512, true}), FormatException);
}

TEST(JsonDuplicateKeys, AreTrackedPerObject) {
  // The same key in sibling and nested objects is not a duplicate; a repeat after a nested
  // object closes is.
  EXPECT_FALSE(hasDuplicateKeys(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})"));
  // The repeat sits in an object that opens after an array and another object have closed, so
  // tracking must return to the right level.
  EXPECT_TRUE(hasDuplicateKeys(R"({"a":[{"b":1}],"c":{"d":1,"d":2}})"));
  EXPECT_TRUE(hasDuplicateKeys(R"({"a":[{"b":1}],"a":2})"));
  // Malformed text throws instead of returning false, so false does mean that the text was parsed
  // and had no repeats.
  EXPECT_THROW(hasDuplicateKeys(R"({"a":)"), FormatException);
}

TEST(JsonDepth, LimitsNesting) {
  // Depth counts open brackets, so nested(2) is "[[]]".
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The limit is inclusive: 16 levels pass with a limit of 16, and the seventeenth is refused. The
  // default of 512 works the same way.
  EXPECT_NO_THROW(parseJson(nested(16), JsonReadOptions{16, false}));
  EXPECT_THROW(parseJson(nested(17), JsonReadOptions{16, false}), FormatException);
  EXPECT_NO_THROW(parseJson(nested(512)));
  EXPECT_THROW(parseJson(nested(513)), FormatException);
  // Very deep input is refused without exhausting the stack.
  EXPECT_THROW(parseJson(nested(200000)), FormatException);
  // The writer has to cope with the deepest document that the reader accepts by default.
  const Json deep = parseJson(nested(512));
  EXPECT_EQ(writeJson(deep), nested(512));
}

TEST(JsonWrite, KeepsMemberOrderAndWritesCompactly) {
  Json body = Json::object();
  body["zeta"] = 1;
  body["alpha"] = Json::array({true, nullptr, "x"});
  // Members come out in insertion order, so b stays ahead of a, in nested objects too.
  body["mid"] = Json::object({{"b", 2}, {"a", 1}});
  EXPECT_EQ(writeJson(body), R"({"zeta":1,"alpha":[true,null,"x"],"mid":{"b":2,"a":1}})");

  const std::string read = R"({"z":1,"y":{"q":[1,2.5],"p":"s"},"x":false})";
  EXPECT_EQ(writeJson(parseJson(read)), read);
}

TEST(JsonWrite, EscapesOnlyWhatJsonNeeds) {
  const Json value = std::string("a/b \"q\" \\ \n\t\x01\x1f \xC3\xA9");
  EXPECT_EQ(writeJson(value), "\"a/b \\\"q\\\" \\\\ \\n\\t\\u0001\\u001f \xC3\xA9\"");
}

TEST(JsonWrite, DoublesStayDoubles) {
  // Whole doubles keep ".0" so that they read back as doubles. 1e+21 needs no such suffix because
  // its exponent already marks it as one.
  EXPECT_EQ(writeJson(Json::array({1, 1.0, -0.0, 0.1, 1e21, 1.5e-7, 100.0})),
            "[1,1.0,-0.0,0.1,1e+21,1.5e-7,100.0]");
  EXPECT_EQ(writeJson(parseJson("[1,1.0]")), "[1,1.0]");
}

TEST(JsonWrite, RefusesWhatJsonCannotHold) {
  // JSON has no literal for NaN or infinity, so the writer throws instead of putting null in their
  // place.
  EXPECT_THROW(writeJson(Json(std::nan(""))), UnsupportedError);
  EXPECT_THROW(writeJson(Json(std::numeric_limits<double>::infinity())), UnsupportedError);
  // C3 announces a second byte that never comes. Strings are checked when written, and the key
  // below shows that member names are too.
  EXPECT_THROW(writeJson(Json(std::string("\xC3"))), FormatException);
  Json badKey = Json::object();
  badKey[std::string("\xFF")] = 1;
  EXPECT_THROW(writeJson(badKey), FormatException);
}

// The two expected texts differ only for whole values written without an exponent, such as "30.0"
// and "30".
struct NumberCase {
  double value;
  const char* keep;
  const char* drop;
};

class CanonicalNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CanonicalNumbers, WritesShortestRoundTripText) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(formatDouble(c.value, WholeNumber::KeepPointZero), c.keep);
  EXPECT_EQ(formatDouble(c.value, WholeNumber::DropPointZero), c.drop);
  if (std::isfinite(c.value)) {
    // Checks the table itself: the expected text must read back as the very same double. Since
    // -0.0 == 0.0, the sign of zero is covered only by the text comparisons above.
    EXPECT_EQ(std::strtod(c.keep, nullptr), c.value) << c.keep;
  }
}

// The rows mark where the notation changes: 1e-6 and 1e20 are written out in full, while 1.5e-7
// and 1e21 use an exponent. 0.1 + 0.2 needs all 17 significant digits to differ from 0.3, and
// 5e-324 and 1.7976931348623157e308 are the smallest and largest positive finite doubles.
INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalNumbers,
    ::testing::Values(
        NumberCase{30.0, "30.0", "30"}, NumberCase{150.0, "150.0", "150"},
        NumberCase{0.1, "0.1", "0.1"}, NumberCase{-2.5, "-2.5", "-2.5"},
        NumberCase{0.0, "0.0", "0"}, NumberCase{-0.0, "-0.0", "-0"},
        NumberCase{30.0444, "30.0444", "30.0444"},
        NumberCase{31.2357257, "31.2357257", "31.2357257"},
        NumberCase{0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        NumberCase{1e-6, "0.000001", "0.000001"}, NumberCase{1.5e-7, "1.5e-7", "1.5e-7"},
        NumberCase{1e20, "100000000000000000000.0", "100000000000000000000"},
        NumberCase{1e21, "1e+21", "1e+21"}, NumberCase{1.2345e22, "1.2345e+22", "1.2345e+22"},
        NumberCase{5e-324, "5e-324", "5e-324"},
        NumberCase{1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
        NumberCase{std::numeric_limits<double>::infinity(), "Infinity", "Infinity"},
        NumberCase{-std::numeric_limits<double>::infinity(), "-Infinity", "-Infinity"}));

TEST(CanonicalNumbers, NotANumber) { EXPECT_EQ(formatDouble(std::nan("")), "NaN"); }

TEST(JsonTypedReads, RefuseMissingAndWrongTypes) {
  const Json object = parseJson(
      R"({"id":5,"name":"n","ok":true,"list":["a","b"],"mixed":["a",1],"obj":{},"nul":null})");
  EXPECT_EQ(readInt(object, "id"), 5);
  EXPECT_EQ(readString(object, "name"), QStringLiteral("n"));
  EXPECT_TRUE(readBool(object, "ok"));
  EXPECT_EQ(readStringList(object, "list"), (QStringList{"a", "b"}));
  EXPECT_TRUE(readObject(object, "obj").is_object());

  EXPECT_THROW(readInt(object, "missing"), TypeError);
  EXPECT_THROW(readInt(object, "name"), TypeError);
  EXPECT_THROW(readString(object, "id"), TypeError);
  EXPECT_THROW(readBool(object, "id"), TypeError);
  // One element of the wrong type refuses the whole list; it is neither skipped nor converted.
  EXPECT_THROW(readStringList(object, "mixed"), TypeError);
  EXPECT_THROW(readArray(object, "obj"), TypeError);
  EXPECT_THROW(readString(object, "nul"), TypeError);
  EXPECT_THROW(readInt(Json::array(), "id"), TypeError);

  // The optional readers give no value for a missing key or an explicit null, but a value of the
  // wrong type still throws.
  EXPECT_FALSE(readOptionalInt(object, "missing").has_value());
  EXPECT_FALSE(readOptionalString(object, "nul").has_value());
  EXPECT_THROW(readOptionalString(object, "id"), TypeError);
  EXPECT_EQ(readOptionalBool(object, "ok"), true);
}

}  // namespace
}  // namespace talvo
