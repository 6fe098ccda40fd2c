/*
 * Pins down the value types and the message codec between the app and the map page, mostly with
 * tables of inputs and expected outcomes. The point, request and address tests cover limits,
 * trimming and error texts. The strict reader is tested on raw text by itself, then again through
 * the codec, which runs those checks when given a JSON string and skips them for a value already
 * decoded. Codec results are compared by the kind of message first, and by their fields in
 * separate tests.
 */
#include "platform/geo/geo_types.h"
#include "platform/geo/map_bridge.h"
#include "platform/geo/strict_json_reader.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace talvo {
namespace {

// The codec is built with this origin and must be given exactly the same text with each message;
// even a trailing slash makes it a different one.
const QString kOrigin = QStringLiteral("talvo-maps://maps.talvo.invalid");
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs f and returns the message of the Exception it throws. Other exception types pass through
// and fail the test by themselves.
template <typename F>
QString errorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.message();
  }
  // A visible marker rather than an empty string, so a missing exception cannot be confused with
  // one that has an empty message.
  return QStringLiteral("<none>");
}

TEST(GeoPoint, AcceptsTheBoundsAndRefusesAnythingOutsideOrNotFinite) {
  struct Case {
    double latitude, longitude;
    bool valid;
  };
  // The limits themselves are valid; values just beyond them are not. NaN needs its own rows
  // because comparisons with it are false, so a check written as "below minimum or above maximum"
  // would let it through.
  const Case cases[] = {{90, -180, true},   {-90, 180, true},      {90.000001, 0, false},
                        {0, -180.0001, false}, {kInf, 0, false},   {0, -kInf, false},
                        {kNaN, 0, false},     {0, kNaN, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << "," << c.longitude);
    if (c.valid) {
      EXPECT_EQ(GeoPoint(c.latitude, c.longitude).latitude(), c.latitude);
    } else {
      EXPECT_EQ(errorOf([&] { GeoPoint(c.latitude, c.longitude); }),
                QStringLiteral("Invalid geographic coordinate."));
    }
  }
}

TEST(GeoPoint, FromJsonNeedsTwoNumbersThatFormAPoint) {
  struct Case {
    const char* json;
    const char* error;  // null: accepted
  };
  // A missing coordinate gives the same error as one of the wrong type. The whole number 30 is
  // accepted like a decimal.
  const Case cases[] = {
      {R"({"latitude":30,"longitude":31.5})", nullptr},
      {R"({"latitude":"30","longitude":31})", "Coordinates must be numeric."},
      {R"({"longitude":31})", "Coordinates must be numeric."},
      {R"({"latitude":100,"longitude":31})", "Invalid geographic coordinate."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json json = parseJson(c.json);
    if (!c.error) {
      EXPECT_EQ(GeoPoint::fromJson(json), GeoPoint(30, 31.5));
      // The input 30 comes back as 30.0, since the point stores doubles and the writer keeps the
      // fraction.
      EXPECT_EQ(writeJson(GeoPoint::fromJson(json).toJson()),
                R"({"latitude":30.0,"longitude":31.5})");
    } else {
      try {
        GeoPoint::fromJson(json);
        // Reached when nothing was thrown; without it an accepted bad input would pass unnoticed.
        ADD_FAILURE() << "accepted";
      } catch (const FormatException& e) {
        // Only FormatException is caught, so an out-of-range coordinate must also arrive as that
        // type when it comes from JSON.
        EXPECT_EQ(e.message(), QString::fromLatin1(c.error));
      }
    }
  }
}

TEST(GeoPoint, ApiStringIsTheShortestDecimalsKeepingPointZero) {
  // Digits must be neither padded nor lost: 30.033333 stays as written, while the whole number 30
  // still gets its ".0".
  EXPECT_EQ(GeoPoint(30.033333, 31.233334).toApiString(), QStringLiteral("30.033333,31.233334"));
  EXPECT_EQ(GeoPoint(30, 31).toApiString(), QStringLiteral("30.0,31.0"));
  EXPECT_EQ(GeoPoint(-0.5, -180).toApiString(), QStringLiteral("-0.5,-180.0"));
}

TEST(MapRequest, EqualityAndHashFollowPointAndFlag) {
  const MapRequest a{GeoPoint(1, 2), true};
  EXPECT_EQ(a, (MapRequest{GeoPoint(1, 2), true}));
  EXPECT_NE(a, (MapRequest{GeoPoint(1, 2), false}));
  EXPECT_NE(a, (MapRequest{GeoPoint(1, 3), true}));
  // Only equal requests are compared by hash; unequal ones may collide, so a difference there is
  // not something to assert.
  EXPECT_EQ(qHash(a), qHash(MapRequest{GeoPoint(1, 2), true}));
}

TEST(ResolvedAddress, LimitsEachFieldBeforeTrimmingAndStoresItTrimmed) {
  // One space, 998 letters and one space make exactly 1000 characters, the longest input allowed.
  const QString padded = QStringLiteral(" ") + QString(998, QLatin1Char('a')) + QStringLiteral(" ");
  const ResolvedAddress kept(padded, QStringLiteral("  Zamalek "), QStringLiteral("Cairo"));
  EXPECT_EQ(kept.formatted(), QString(998, QLatin1Char('a')));
  EXPECT_EQ(kept.area(), QStringLiteral("Zamalek"));

  // 1001 characters that would trim to 1000. Refusing them shows that the length is taken before
  // trimming.
  const QString tooLong = QString(1000, QLatin1Char('b')) + QStringLiteral(" ");
  // Makes one field too long per round and leaves the other two empty, so the name in the error
  // must be that of the long field.
  for (int field = 0; field < 3; ++field) {
    try {
      ResolvedAddress(field == 0 ? tooLong : QString(), field == 1 ? tooLong : QString(),
                      field == 2 ? tooLong : QString());
      ADD_FAILURE() << "accepted field " << field;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Address fields must not exceed 1000 characters."));
      const char* names[] = {"formatted", "area", "city"};
      EXPECT_EQ(e.name(), QString::fromLatin1(names[field]));
    }
  }
}

// Builds text with exactly the given number of open levels: nested(1) is {"a":0}, and nested(3) is
// {"a":[[0]]}.
std::string nested(int levels) {
  // The outer object is the first level; arrays make the rest.
  std::string text = R"({"a":)";
  for (int i = 1; i < levels; ++i) text += "[";
  text += "0";
  for (int i = 1; i < levels; ++i) text += "]";
  return text + "}";
}

TEST(StrictJsonReader, FollowsTheGrammarAndRefusesDuplicatesAndDepth) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"a":1,"b":[true,false,null,"x"]})", true},
      {" \t\r\n{}\n", true},
      {"[]", true},
      {"0", true},
      {"-12.5", true},
      {"1e+5", true},
      {"2E-3", true},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"1e", false},
      {"-", false},
      {"+1", false},
      {"tru", false},
      {"nul", false},
      {R"({"a":1,})", false},
      {"[1,]", false},
      {R"({"a" 1})", false},
      {"{} {}", false},
      {"", false},
      {R"({"a":1,"a":2})", false},
      {R"({"x":{"a":1,"a":2}})", false},
      {R"([{"k":1},{"k":2}])", true},
      {R"({"a":1,"\u0061":2})", false},
      {R"({"\u00e9":1,"é":2})", false},
      {R"({"é":1,"e":2})", true},
      {"\"a\tb\"", false},
      {R"("a\tb")", true},
      {R"("\u00ZZ")", false},
      {R"("\x")", false},
      {"\"abc", false},
      {"\"\xC3\"", false},
      {"\"\xC0\xAF\"", false},
      {"\"\xED\xA0\x80\"", false},
      {"\"\xF0\x9F\x98\x80\"", true},
      {nested(16), true},
      {nested(17), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hasUniqueKeys(c.text), c.accepted);
  }
}

// Wraps the text as a JSON string without parsing it, which is the form in which the codec still
// sees duplicate keys. parseJson() would hand it a decoded object instead.
Json text(const std::string& json) { return Json(json); }

// Names follow the order of the alternatives in the message variant, because index() picks the
// name. Reordering or extending the variant means changing this list too.
std::string decodedKind(const std::optional<MapBridgeMessage>& message) {
  if (!message) return "none";
  static const char* names[] = {"ready", "camera", "selection", "failed", "result", "error"};
  return names[message->index()];
}

TEST(MapBridgeCodec, DecodesEachTypeOnlyWithItsExactKeysAndValidFields) {
  // The shared start of a message without its opening brace, which each row adds, so the type
  // string follows directly.
  const std::string r = R"("version":1,"type":)";
  // One character over the longest request id; substr(1) below cuts it to the 128 that are
  // accepted.
  const std::string id129(129, 'a');
  // One character over the 1000 allowed for an address field or an error message.
  const std::string msg1001(1001, 'm');
  struct Case {
    std::string json;
    const char* kind;
  };
  const Case cases[] = {
      {"{" + r + R"("map.ready"})", "ready"},
      {R"({"version":1.0,"type":"map.ready"})", "none"},
      {R"({"version":"1","type":"map.ready"})", "none"},
      {R"({"version":2,"type":"map.ready"})", "none"},
      {"{" + r + R"("map.ready","payload":{}})", "none"},
      {"{" + r + R"("map.unknown"})", "none"},
      {R"({"type":"map.ready"})", "none"},
      {"{" + r + R"("map.cameraChanged","payload":{"latitude":30,"longitude":31.2}})", "camera"},
      {"{" + r + R"("map.cameraChanged","payload":{"latitude":30,"longitude":31,"z":1}})", "none"},
      {"{" + r + R"("map.cameraChanged","payload":{"latitude":90.5,"longitude":31}})", "none"},
      {"{" + r + R"("map.cameraChanged","payload":{"latitude":"30","longitude":31}})", "none"},
      {"{" + r + R"("map.cameraChanged","payload":{"latitude":1e999,"longitude":31}})", "none"},
      {"{" + r + R"("map.selectionResolved","payload":{"latitude":30,"longitude":31,)" +
           R"("formatted":" 1 Nile St ","area":"Garden City","city":"Cairo"}})",
       "selection"},
      {"{" + r + R"("map.selectionResolved","payload":{"latitude":30,"longitude":31,)" +
           R"("formatted":")" + msg1001 + R"(","area":"a","city":"c"}})",
       "none"},
      {"{" + r + R"("map.selectionResolved","payload":{"latitude":30,"longitude":31,)" +
           R"("formatted":"f","area":"a"}})",
       "none"},
      {"{" + r + R"("map.error","payload":{"code":" geocoding_failed","message":"No address."}})",
       "failed"},
      {"{" + r + R"("map.error","payload":{"code":"Geocoding_failed","message":"x"}})", "none"},
      {"{" + r + R"("map.error","payload":{"code":"bad","message":"   "}})", "none"},
      {"{" + r + R"("map.error","payload":{"code":"bad","message":")" + msg1001 + R"("}})",
       "none"},
      {"{" + r + R"("map.error","payload":{"code":"bad","message":"a\u0007b"}})", "none"},
      {"{" + r + R"("map.initialize.result","requestId":"r1","payload":{}})", "result"},
      {"{" + r + R"("map.close.result","requestId":"r1","payload":{}})", "result"},
      {"{" + r + R"("map.move.result","requestId":"r1","payload":{"ok":true}})", "none"},
      {"{" + r + R"("map.move.result","requestId":"r1","payload":[]})", "none"},
      {"{" + r + R"("map.move.result","requestId":"r1"})", "none"},
      {"{" + r + R"("map.move.result","requestId":")" + id129 + R"(","payload":{}})", "none"},
      {"{" + r + R"("map.move.result","requestId":")" + id129.substr(1) + R"(","payload":{}})",
       "result"},
      {"{" + r + R"("map.move.result","requestId":"","payload":{}})", "none"},
      {"{" + r + R"("map.move.result","requestId":"   ","payload":{}})", "none"},
      {"{" + r + R"("map.move.result","requestId":"a\nb","payload":{}})", "none"},
      {"{" + r + R"("map.commandError","requestId":"r1","payload":{"code":"busy","message":"B"}})",
       "error"},
      {"{" + r + R"("map.commandError","requestId":"r1","payload":{"code":"busy"}})", "none"},
      {R"({"version":1,"type":"map.ready","type":"map.ready"})", "none"},
      {"{" + r + R"("map.cameraChanged","payload":{"latitude":30,"latitude":30,"longitude":31}})",
       "none"},
      {"[1]", "none"},
      {"not json", "none"},
  };
  const MapBridgeCodec codec(kOrigin);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decodedKind(codec.decodeMessage(text(c.json), kOrigin)), c.kind);
  }
}

TEST(MapBridgeCodec, PassesTrimmedValuesAndTheResultType) {
  const MapBridgeCodec codec(kOrigin);
  auto error = codec.decodeMessage(
      text(R"({"version":1,"type":"map.error","payload":{"code":" geocoding_failed ","message":" No address. "}})"),
      kOrigin);
  // Stops the test here on a wrong kind, since std::get would throw on another alternative.
  ASSERT_TRUE(error && std::holds_alternative<MapSessionFailed>(*error));
  EXPECT_EQ(std::get<MapSessionFailed>(*error).code, QStringLiteral("geocoding_failed"));
  EXPECT_EQ(std::get<MapSessionFailed>(*error).message, QStringLiteral("No address."));

  auto result = codec.decodeMessage(
      text(R"({"version":1,"type":"map.move.result","requestId":" r1","payload":{}})"), kOrigin);
  ASSERT_TRUE(result && std::holds_alternative<MapBridgeCommandResult>(*result));
  // The request id keeps its leading space, unlike the code and message above.
  EXPECT_EQ(std::get<MapBridgeCommandResult>(*result).requestId, QStringLiteral(" r1"));
  EXPECT_EQ(std::get<MapBridgeCommandResult>(*result).type, QStringLiteral("map.move.result"));

  auto selection = codec.decodeMessage(
      text(R"({"version":1,"type":"map.selectionResolved","payload":{"latitude":30,"longitude":31,"formatted":" 1 Nile St ","area":"Garden City","city":"Cairo"}})"),
      kOrigin);
  ASSERT_TRUE(selection && std::holds_alternative<MapSelectionChanged>(*selection));
  EXPECT_EQ(std::get<MapSelectionChanged>(*selection).address.formatted(),
            QStringLiteral("1 Nile St"));
}

TEST(MapBridgeCodec, RefusesOtherOriginsAndSkipsTheTextChecksForDecodedValues) {
  const MapBridgeCodec codec(kOrigin);
  const std::string ready = R"({"version":1,"type":"map.ready"})";
  // Origins are compared as whole strings: a trailing slash or another scheme is enough to refuse
  // a valid message.
  EXPECT_EQ(decodedKind(codec.decodeMessage(text(ready), kOrigin + QStringLiteral("/"))), "none");
  EXPECT_EQ(decodedKind(codec.decodeMessage(text(ready), QStringLiteral("https://maps.talvo.invalid"))),
            "none");
  // Duplicates vanish once decoded; the decoded value is taken as it stands.
  const std::string dup = R"({"version":1,"type":"map.cameraChanged","payload":{"latitude":1,"latitude":30,"longitude":31}})";
  EXPECT_EQ(decodedKind(codec.decodeMessage(text(dup), kOrigin)), "none");
  // The same text parsed first: the parser has already merged the two latitudes, so there is no
  // duplicate left to refuse.
  auto decoded = codec.decodeMessage(parseJson(dup), kOrigin);
  ASSERT_EQ(decodedKind(decoded), "camera");
  // Latitude 30 rather than 1 shows that the later of the two values was kept.
  EXPECT_EQ(std::get<MapCameraChanged>(*decoded).point, GeoPoint(30, 31));
}

TEST(MapBridgeCodec, EncodesCommandsInKeyOrderWithLineSeparatorsEscaped) {
  Json payload = Json::object();
  // The byte groups are U+2028 and U+2029. JSON allows them raw in a string, but older JavaScript
  // treats them as line ends, so the encoder must write them as escapes.
  payload["apiKey"] = "k\xE2\x80\xA8" "x\xE2\x80\xA9";
  // A double must stay one in the output: 18.0, not 18.
  payload["zoom"] = 18.0;
  EXPECT_EQ(MapBridgeCodec::encodeCommand(QStringLiteral("map.move.request"), QStringLiteral("id"),
                                          payload),
            R"({"version":1,"type":"map.move.request","requestId":"id","payload":{"apiKey":"k\u2028x\u2029","zoom":18.0}})");
}

}  // namespace
}  // namespace talvo
