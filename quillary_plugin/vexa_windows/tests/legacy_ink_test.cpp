/*
 * Checks how prepareLegacyInk reads a request of source bytes and stroke records: what it costs,
 * what typed records come out, and which message each malformed request gets. The helpers build
 * one valid record and request, and the tests change single fields through with, so a refusal
 * points at the changed field. The function's second argument chooses between building the records
 * and merely checking and pricing them. No editor or real PDF is involved.
 */
#include <gtest/gtest.h>

#include "desktop/error.h"
#include "vexa_windows/command_schema.h"
#include "vexa_windows/legacy_ink.h"

namespace quillary::vexa_windows {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

// Each point pairs a double with an int32, so both number encodings pass through the reader.
EncodableValue points(size_t n) {
  return EncodableList(n, EncodableValue(EncodableList{10.5, int32_t{20}}));
}

// A valid record without the optional fields: kind, fillColor, legacyMetadata and
// applicationDigest are added by the tests that need them.
EncodableMap record() {
  EncodableMap r;
  r[EncodableValue("page")] = int32_t{0};
  r[EncodableValue("id")] = std::vector<uint8_t>(16, 7);
  r[EncodableValue("width")] = 2.0;
  r[EncodableValue("alpha")] = int32_t{1};
  r[EncodableValue("color")] = EncodableList{0.0, 0.5, 1.0};
  r[EncodableValue("points")] = points(4);
  return r;
}

// The source is filler, not a PDF, and is still accepted, so this stage looks at its size and not
// at its content. The size counts towards the cost byte for byte.
EncodableValue request(EncodableList strokes, size_t sourceBytes = 100) {
  return EncodableMap{{"bytes", std::vector<uint8_t>(sourceBytes, 1)}, {"strokes", std::move(strokes)}};
}

// Takes the record by value and returns the changed copy, so calls can be nested and the base
// stays as it was.
EncodableMap with(EncodableMap r, const char* key, EncodableValue value) {
  r[EncodableValue(key)] = std::move(value);
  return r;
}

// Returns an empty string when nothing is thrown, so a request accepted by mistake shows up as a
// message mismatch. Other exception types are not caught and fail the test themselves.
std::string failure(const EncodableValue& value) {
  try {
    prepareLegacyInk(value, true);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(LegacyInk, EmptyRequestCostsTheSourceAndBuildsNothing) {
  const auto prepared = prepareLegacyInk(request({}), true);
  EXPECT_EQ(prepared.cost, 128u + 100u);
  EXPECT_TRUE(prepared.records.empty());
  // The schema prices the command through the same reading.
  EXPECT_EQ(commandCost("prepareLegacyInk", request({})), 228u);
}

TEST(LegacyInk, BuildsTypedRecordsAndPricesMetadata) {
  auto r = with(record(), "legacyMetadata", EncodableMap{{"title", std::string(10, 't')}});
  r = with(r, "kind", "rectangle");
  r = with(r, "fillColor", EncodableList{1, 0, 0});
  r = with(r, "applicationDigest", std::string(64, 'c'));
  const auto prepared = prepareLegacyInk(request({r}), true);
  // The sum is 3187. It starts from the 228 of an empty request with a 100 byte source, and its
  // last two terms match the lengths of the key "title" and of its ten-character value.
  EXPECT_EQ(prepared.cost, 228u + 2048u + 768u + 128u + 5u + 10u);
  ASSERT_EQ(prepared.records.size(), 1u);
  const auto& built = prepared.records[0];
  EXPECT_EQ(built.kind, drawing::kRectangleKind);
  EXPECT_EQ(built.style.width, 2.0);
  EXPECT_EQ(built.style.opacity, 1.0);
  EXPECT_EQ(built.points.size(), 4u);
  // The y value was sent as an int32 and arrives as a double.
  EXPECT_EQ(built.points[0], (Point{10.5, 20}));
  EXPECT_EQ(built.legacyMetadata.at("title"), std::string(10, 't'));
  EXPECT_EQ(built.applicationDigest, std::string(64, 'c'));
  EXPECT_EQ(built.fillColor, (std::array<double, 3>{1, 0, 0}));
  // With false the request gets the same price but yields no records, so a caller can learn the
  // cost before building.
  EXPECT_EQ(prepareLegacyInk(request({r}), false).cost, prepared.cost);
  EXPECT_TRUE(prepareLegacyInk(request({r}), false).records.empty());
  // A record without a kind becomes a pen stroke.
  EXPECT_EQ(prepareLegacyInk(request({record()}), true).records[0].kind, drawing::kPenKind);
}

TEST(LegacyInk, Refusals) {
  struct Case {
    const char* what;
    EncodableValue value;
    const char* message;
  };
  // Rows are told apart by exact message, so a row also fixes which check answers first. The six
  // metadata entries include the unknown name "x", yet the map as a whole is refused rather than
  // that name. The fill row has to set the kind as well, because a rectangle may carry a fill.
  const Case cases[] = {
      {"third key", EncodableMap{{"bytes", std::vector<uint8_t>{1}}, {"strokes", EncodableList{}}, {"x", 1}},
       "Invalid legacy preparation request"},
      {"no strokes", EncodableMap{{"bytes", std::vector<uint8_t>{1}}, {"strake", EncodableList{}}},
       "Invalid legacy preparation request"},
      {"10001 records", request(EncodableList(10001, EncodableValue(record()))), "Invalid legacy preparation input"},
      {"empty source", request({}, 0), "Invalid legacy preparation input"},
      {"record not map", request({int32_t{1}}), "Invalid legacy record"},
      {"unknown field", request({with(record(), "author", "x")}), "Unsupported legacy record field"},
      {"page -1", request({with(record(), "page", int32_t{-1})}), "Invalid legacy page"},
      {"page 10000", request({with(record(), "page", int32_t{10000})}), "Invalid legacy page"},
      {"zero id", request({with(record(), "id", std::vector<uint8_t>(16, 0))}), "Empty legacy identity"},
      {"short id", request({with(record(), "id", std::vector<uint8_t>(15, 1))}), "Invalid legacy identity"},
      {"width 0.2", request({with(record(), "width", 0.2)}), "Legacy numeric field outside range"},
      {"width string", request({with(record(), "width", "2")}), "Invalid legacy numeric field"},
      {"triangle", request({with(record(), "kind", "triangle")}), "Unsupported legacy appearance; original notes retained"},
      {"fill on line", request({with(with(record(), "kind", "line"), "fillColor", EncodableList{0, 0, 0})}),
       "Unexpected legacy fill"},
      {"color of two", request({with(record(), "color", EncodableList{0, 0})}), "Invalid legacy color"},
      {"upper digest", request({with(record(), "applicationDigest", std::string(64, 'C'))}),
       "Invalid legacy application digest"},
      {"author metadata", request({with(record(), "legacyMetadata", EncodableMap{{"author", "x"}})}),
       "Unsupported legacy metadata"},
      {"six metadata", request({with(record(), "legacyMetadata",
                                     EncodableMap{{"name", ""}, {"title", ""}, {"subject", ""}, {"date", ""},
                                                  {"creationdate", ""}, {"x", ""}})}),
       "Invalid legacy metadata"},
      {"three numbers", request({with(record(), "points", EncodableList{EncodableValue(EncodableList{1, 2, 3})})}),
       "Invalid legacy coordinate"},
      {"coordinate 2e9", request({with(record(), "points", EncodableList{EncodableValue(EncodableList{2e9, 0})})}),
       "Legacy numeric field outside range"},
      {"no points", request({with(record(), "points", EncodableList{})}), "Invalid legacy points"},
      {"8193 points", request({with(record(), "points", points(8193))}), "Invalid legacy points"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.value), c.message) << c.what;
}

TEST(LegacyInk, RequestWidePointBudget) {
  // 61 records of 8192 points stay under 500,000; one more record passes the budget.
  EncodableList strokes(61, EncodableValue(with(record(), "points", points(8192))));
  // The 61 records hold 499,712 points, which leaves room for 288 more.
  EXPECT_NO_THROW(prepareLegacyInk(request(strokes), false));
  // The total becomes 507,904. The added record is valid by itself, so the refusal comes from the
  // running total over the request, though it shares its message with a bad single record.
  strokes.push_back(with(record(), "points", points(8192)));
  EXPECT_EQ(failure(request(strokes)), "Invalid legacy points");
}

}  // namespace
}  // namespace quillary::vexa_windows
