// The map's tile and look-up addresses from the build settings, and the strict reading of a
// reverse look-up's reply.
#include "platform/geo/map_addresses.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

// The well-formed template that the bad ones depart from: https, no user info, no fragment, and
// each of the three placeholders exactly once.
const QString kTiles = QStringLiteral("https://tiles.example/{z}/{x}/{y}.png");

// A zoom level z has 2^z tiles on each side, so at zoom 3 the columns and rows run from 0 to 7,
// and at zoom 0 the only tile is 0/0.
TEST(MapAddressesTest, TileAddressesFillTheTemplateOnlyForTilesThatExist) {
  EXPECT_EQ(mapTileUrl(kTiles, 3, 4, 5)->toString(),
            QStringLiteral("https://tiles.example/3/4/5.png"));
  EXPECT_EQ(mapTileUrl(kTiles, 0, 0, 0)->toString(),
            QStringLiteral("https://tiles.example/0/0/0.png"));
  struct Case {
    QString tiles;
    int z;
    qint64 x, y;
  };
  // The first five cases keep the good template and break the numbers: 8 at zoom 3 is one past the
  // last index 7, zooms -1 and 23 are out of range, and a column cannot be negative. The other six
  // ask for tile 1/0/0, which exists, so only the template can cause the refusal.
  for (const Case& c : {Case{kTiles, 3, 8, 0}, Case{kTiles, 3, 0, 8}, Case{kTiles, -1, 0, 0},
                        Case{kTiles, 23, 0, 0}, Case{kTiles, 2, -1, 0}, Case{QString(), 1, 0, 0},
                        Case{QStringLiteral("http://tiles.example/{z}/{x}/{y}.png"), 1, 0, 0},
                        Case{QStringLiteral("https://u:p@tiles.example/{z}/{x}/{y}"), 1, 0, 0},
                        Case{QStringLiteral("https://tiles.example/{z}/{x}.png"), 1, 0, 0},
                        Case{QStringLiteral("https://tiles.example/{z}/{z}/{x}/{y}"), 1, 0, 0},
                        Case{QStringLiteral("https://tiles.example/{z}/{x}/{y}#f"), 1, 0, 0}}) {
    EXPECT_FALSE(mapTileUrl(c.tiles, c.z, c.x, c.y)) << c.tiles.toStdString() << " " << c.z;
  }
}

TEST(MapAddressesTest, LookUpAddressesCarryThePointAndNothingElse) {
  const auto url = mapReverseUrl(QStringLiteral("https://geo.example/reverse"),
                                 GeoPoint(30.0444, 31.2357));
  ASSERT_TRUE(url);
  // Coordinates are written with seven decimals, so 30.0444 becomes 30.0444000.
  EXPECT_EQ(url->toString(), QStringLiteral("https://geo.example/reverse?format=jsonv2&lat="
                                            "30.0444000&lon=31.2357000"));
  // A base address that already has a query is refused, as are plain http, user info, a missing
  // scheme and an empty setting. The point (1, 2) is valid, so the base alone decides.
  for (const char* bad : {"", "http://geo.example/reverse", "https://geo.example/reverse?x=1",
                          "https://u@geo.example/reverse", "geo.example/reverse"}) {
    EXPECT_FALSE(mapReverseUrl(QString::fromLatin1(bad), GeoPoint(1, 2))) << bad;
  }
}

TEST(MapAddressesTest, LookUpRepliesAreReadStrictly) {
  const auto read = [](const char* text) { return parseReverseGeocodeReply(QByteArray(text)); };
  const auto full = read(
      R"({"place_id":1,"display_name":" Tahrir Square, Downtown, Cairo ","address":)"
      R"({"road":"Tahrir Square","suburb":"Downtown","city":"Cairo","country":"Egypt"}})");
  ASSERT_TRUE(full);
  // The spaces around the display name are trimmed, and the suburb becomes the area. The road and
  // the country are read past.
  EXPECT_EQ(*full, ResolvedAddress(QStringLiteral("Tahrir Square, Downtown, Cairo"),
                                   QStringLiteral("Downtown"), QStringLiteral("Cairo")));
  // The area and the city fall back to the smaller parts a place has.
  const auto village = read(
      R"({"display_name":"Road 5, Kafr, Giza","address":{"neighbourhood":"Kafr","village":"Abu"}})");
  ASSERT_TRUE(village);
  EXPECT_EQ(village->area(), QStringLiteral("Kafr"));
  EXPECT_EQ(village->city(), QStringLiteral("Abu"));
  // The address object may be absent, but when present it must be an object whose parts are
  // strings, as the bad replies below show.
  EXPECT_TRUE(read(R"({"display_name":"Somewhere"})"));

  const std::string longName(1001, 'a');
  const std::string tooLong = R"({"display_name":")" + longName + R"("})";
  const std::string deep = R"({"display_name":"x","extra":)" + std::string(16, '[') +
                           std::string(16, ']') + "}";
  // A repeated key refuses the whole reply instead of letting one value win. The last three cases
  // are well-formed JSON with a usable kind of name, and are refused for a 1001-character name,
  // for 16 nested arrays and for a reply over 70000 bytes.
  for (const std::string& bad :
       {std::string(R"({"error":"Unable to geocode"})"), std::string(R"({"display_name":"  "})"),
        std::string(R"({"display_name":7})"), std::string(R"([{"display_name":"x"}])"),
        std::string(R"({"display_name":"x","display_name":"y"})"),
        std::string(R"({"display_name":"x","address":"Cairo"})"),
        std::string(R"({"display_name":"x","address":{"city":3}})"),
        std::string(R"({"display_name":"x"} trailing)"), std::string("not json"), tooLong, deep,
        std::string(R"({"display_name":"x","pad":")") + std::string(70000, 'p') + "\"}"}) {
    EXPECT_FALSE(parseReverseGeocodeReply(QByteArray::fromStdString(bad))) << bad.substr(0, 80);
  }
}

}  // namespace
}  // namespace talvo
