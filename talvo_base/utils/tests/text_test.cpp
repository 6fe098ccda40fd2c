/*
 * Checks strict UTF-8 decoding, text lengths and strict Base64, with tables that pair each input
 * with its expected result or refusal. Bad input is refused and never repaired: the
 * optional-returning decoders give no value, and decodeUtf8 throws FormatException. For Base64 the
 * caller picks an alphabet and a padding rule, and the same text may be accepted under one choice
 * and refused under another. Encoding is compared with Qt's own output and then decoded again.
 */
#include "utils/text.h"
#include "utils/base64.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace talvo {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

class StrictUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(StrictUtf8, AcceptsOnlyWellFormedText) {
  const Utf8Case& c = GetParam();
  // The explicit size keeps embedded NUL bytes; a conversion from a C string would cut "a\0b" down
  // to "a".
  const QByteArray bytes(c.bytes.data(), static_cast<qsizetype>(c.bytes.size()));
  EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
  // Validation, the optional decoder and the throwing decoder must agree on every row.
  EXPECT_EQ(tryDecodeUtf8(bytes).has_value(), c.valid);
  if (c.valid) {
    EXPECT_EQ(decodeUtf8(bytes).toUtf8(), bytes);  // nothing replaced, nothing dropped
  } else {
    EXPECT_THROW(decodeUtf8(bytes), FormatException);
  }
}

// The overlong rows spell small code points with too many bytes: C1 BF would be U+007F, E0 80 AF a
// slash and F0 8F BF BF U+FFFF. F4 8F BF BF is U+10FFFF, the last valid code point, and F4 90 80
// 80 is one past it. ED B0 80 would be the surrogate U+DC00.
INSTANTIATE_TEST_SUITE_P(Table, StrictUtf8,
                         ::testing::Values(Utf8Case{"ascii", "plain", true},
                                           Utf8Case{"empty", "", true},
                                           Utf8Case{"two_byte", "\xC3\xA9", true},
                                           Utf8Case{"arabic", "\xD8\xB9\xD8\xB1\xD8\xA8", true},
                                           Utf8Case{"four_byte", "\xF0\x9F\x93\x9A", true},
                                           Utf8Case{"max_code_point", "\xF4\x8F\xBF\xBF", true},
                                           Utf8Case{"bom_kept", "\xEF\xBB\xBFx", true},
                                           Utf8Case{"embedded_nul", std::string("a\0b", 3), true},
                                           Utf8Case{"overlong_two", "\xC1\xBF", false},
                                           Utf8Case{"overlong_three", "\xE0\x80\xAF", false},
                                           Utf8Case{"overlong_four", "\xF0\x8F\xBF\xBF", false},
                                           Utf8Case{"surrogate", "\xED\xB0\x80", false},
                                           Utf8Case{"above_max", "\xF4\x90\x80\x80", false},
                                           Utf8Case{"f5_lead", "\xF5\x80\x80\x80", false},
                                           Utf8Case{"truncated", "ab\xE2\x82", false},
                                           Utf8Case{"bad_continuation", "\xE2\x28\xA1", false},
                                           Utf8Case{"lone_continuation", "\x80", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextLengths, CountUtf16UnitsAndCodePoints) {
  EXPECT_EQ(utf16Length(""), 0);
  EXPECT_EQ(utf16Length("abc"), 3);
  EXPECT_EQ(utf16Length("\xC3\xA9"), 1);
  EXPECT_EQ(utf16Length("\xE2\x82\xAC"), 1);
  EXPECT_EQ(utf16Length("\xF0\x9F\x93\x9A"), 2);  // one code point, a surrogate pair
  const std::string mixed = "a\xF0\x9F\x93\x9A\xD8\xB9";
  EXPECT_EQ(utf16Length(mixed), QString::fromUtf8(mixed.data()).size());
  // The letter, the four-byte character and the two-byte letter make three code points but 1 + 2 +
  // 1 = 4 UTF-16 units, so the two counts must not be mixed.
  EXPECT_EQ(codePointCount(QString::fromUtf8(mixed.data())), 3);
}

struct Base64Case {
  const char* name;
  const char* text;
  Base64Alphabet alphabet;
  Base64Padding padding;
  const char* decoded;  // nullptr: refused
};

class StrictBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(StrictBase64, DecodesOnlyTheChosenForm) {
  const Base64Case& c = GetParam();
  const auto result = decodeBase64(QByteArray(c.text), c.alphabet, c.padding);
  // A null pointer stands for refusal, while "" stands for a successful decode to no bytes, as in
  // the empty row.
  if (c.decoded == nullptr) {
    EXPECT_FALSE(result.has_value()) << c.text;
  } else {
    ASSERT_TRUE(result.has_value()) << c.text;
    // The expected bytes end at the first NUL, so a table row cannot describe decoded data that
    // contains a zero byte.
    EXPECT_EQ(*result, QByteArray(c.decoded));
  }
}

constexpr auto kStd = Base64Alphabet::Standard;
constexpr auto kUrl = Base64Alphabet::Url;
constexpr auto kReq = Base64Padding::Required;
// Optional means complete padding or none at all: "Zg" decodes, but "Zg=" is refused.
constexpr auto kOpt = Base64Padding::Optional;
constexpr auto kNone = Base64Padding::Forbidden;

// Unused low bits must be zero, or several texts would decode to the same bytes. In "Zg==" the g
// is 100000 and its last four bits are dropped; the h in "Zh==" is 100001, so it is refused, as is
// "Zm9=", where 9 is 111101 and two bits are dropped. "Zm9vY" leaves a single symbol of 6 bits,
// too few for a byte.
INSTANTIATE_TEST_SUITE_P(
    Table, StrictBase64,
    ::testing::Values(Base64Case{"empty", "", kStd, kReq, ""},
                      Base64Case{"one_byte", "Zg==", kStd, kReq, "f"},
                      Base64Case{"two_bytes", "Zm8=", kStd, kReq, "fo"},
                      Base64Case{"three_bytes", "Zm9v", kStd, kReq, "foo"},
                      Base64Case{"standard_symbols", "+/8=", kStd, kReq, "\xfb\xff"},
                      Base64Case{"url_symbols_refused", "-_8=", kStd, kReq, nullptr},
                      Base64Case{"url_symbols_in_url", "-_8", kUrl, kNone, "\xfb\xff"},
                      Base64Case{"standard_symbols_in_url", "+/8", kUrl, kNone, nullptr},
                      Base64Case{"missing_padding", "Zg", kStd, kReq, nullptr},
                      Base64Case{"missing_padding_optional", "Zg", kStd, kOpt, "f"},
                      Base64Case{"padding_forbidden", "Zg==", kUrl, kNone, nullptr},
                      Base64Case{"short_padding", "Zg=", kStd, kOpt, nullptr},
                      Base64Case{"too_much_padding", "Zm8==", kStd, kReq, nullptr},
                      Base64Case{"three_pads", "Z===", kStd, kReq, nullptr},
                      Base64Case{"only_padding", "====", kStd, kReq, nullptr},
                      Base64Case{"padding_inside", "Zg==Zg==", kStd, kReq, nullptr},
                      Base64Case{"wrong_pad_for_length", "Zm9=", kStd, kReq, nullptr},
                      Base64Case{"nonzero_trailing_bits", "Zh==", kStd, kReq, nullptr},
                      Base64Case{"impossible_length", "Zm9vY", kStd, kOpt, nullptr},
                      Base64Case{"space", "Zm9v Zg==", kStd, kReq, nullptr},
                      Base64Case{"newline", "Zm9v\nZg==", kStd, kReq, nullptr},
                      Base64Case{"trailing_newline", "Zm9v\n", kStd, kOpt, nullptr},
                      Base64Case{"carriage_return", "Zm9v\r", kStd, kOpt, nullptr},
                      Base64Case{"other_symbol", "Zm9*", kStd, kReq, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64Encode, RoundTripsEveryLength) {
  QByteArray bytes;
  // The array starts empty and grows by one byte a round, so lengths 0 to 39 meet every remainder
  // modulo 3 and thus every padding case.
  for (int length = 0; length < 40; ++length) {
    const QByteArray standard = encodeBase64(bytes);
    EXPECT_EQ(standard, bytes.toBase64());
    EXPECT_EQ(decodeBase64(standard), bytes);
    const QByteArray url = encodeBase64Url(bytes);
    EXPECT_FALSE(url.contains('='));
    EXPECT_EQ(decodeBase64(url, kUrl, kNone), bytes);
    // The second argument asks for padding, which the URL form otherwise leaves out.
    EXPECT_EQ(encodeBase64Url(bytes, true), bytes.toBase64(QByteArray::Base64UrlEncoding));
    // Narrowing to char wraps modulo 256, giving bytes 251, 32, 69 and so on. As 37 is odd, no
    // value repeats within the 40 rounds.
    bytes.append(static_cast<char>(length * 37 + 251));
  }
}

}  // namespace
}  // namespace talvo
