/*
 * Validates a request of source bytes and stroke records, prices it and, when asked, builds the
 * typed records in the same pass. The small readers throw on a bad value, so one faulty record
 * rejects the whole request. Pricing runs the pass with building off and running the command
 * repeats it with building on, so both apply the same limits and reach the same cost.
 */
#include "vexa_windows/legacy_ink.h"

#include <cmath>
#include <string_view>

#include "desktop/error.h"
#include "vexa_windows/command_values.h"

namespace quillary::vexa_windows {
namespace {

constexpr size_t kMaxLegacySourceBytes = 536870912;
constexpr size_t kMaxRecords = 10000;
constexpr size_t kMaxPointsPerRecord = 8192;
constexpr size_t kMaxRequestPoints = 500000;
constexpr size_t kMaxMetadataBytes = 1048576;
constexpr double kMaxCoordinate = 1000000000;

constexpr std::string_view kRecordKeys[] = {"page",    "id",      "width",   "alpha",
                                            "color",   "kind",    "fillColor", "groupId",
                                            "applicationDigest", "legacyMetadata", "points"};
constexpr std::string_view kMetadataKeys[] = {"name", "title", "subject", "date", "creationdate"};

struct KindName {
  std::string_view name;
  uint32_t kind;
};
constexpr KindName kKinds[] = {{"ink", 1},    {"rectangle", 2}, {"ellipse", 3},   {"line", 4},
                               {"arrow", 5},  {"marker", 6},    {"highlight", 7}, {"polygon", 16}};

// Takes a double or either integer width, so a whole number such as 1 may arrive as an integer.
// Both bounds are inclusive.
double legacyNumber(const EncodableValue& value, double minimum, double maximum) {
  double number;
  if (const auto* d = std::get_if<double>(&value)) {
    number = *d;
  } else if (const auto integer = channelInteger(value)) {
    number = static_cast<double>(*integer);
  } else {
    throw Error("Invalid legacy numeric field");
  }
  // NaN compares false against both bounds and would slip through them, hence the separate finite
  // test.
  if (!std::isfinite(number) || number < minimum || number > maximum) {
    throw Error("Legacy numeric field outside range");
  }
  return number;
}

const std::string& legacyText(const EncodableValue& value, size_t mostBytes) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr || !isBoundedText(*text, mostBytes)) throw Error("Invalid legacy text field");
  return *text;
}

// Requires exactly 16 raw bytes with at least one nonzero; allZero turns false at the first
// nonzero byte and stays so.
drawing::Uuid legacyIdentity(const EncodableValue& value) {
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&value);
  if (bytes == nullptr || bytes->size() != 16) throw Error("Invalid legacy identity");
  drawing::Uuid id{};
  bool allZero = true;
  for (size_t i = 0; i < 16; ++i) {
    id[i] = (*bytes)[i];
    allZero = allZero && id[i] == 0;
  }
  if (allZero) throw Error("Empty legacy identity");
  return id;
}

std::array<double, 3> legacyColor(const EncodableValue& value) {
  const auto* list = std::get_if<EncodableList>(&value);
  if (list == nullptr || list->size() != 3) throw Error("Invalid legacy color");
  return {legacyNumber((*list)[0], 0, 1), legacyNumber((*list)[1], 0, 1),
          legacyNumber((*list)[2], 0, 1)};
}

}  // namespace

// The cost never depends on `build`, which guards just the reserving and storing of records,
// points and metadata. A 1000-byte source with one record of 10 points and no metadata costs 128 +
// 1000 + 2048 + 192 * 10 = 5096.
PreparedLegacyInk prepareLegacyInk(const EncodableValue& request, bool build) {
  const auto* map = std::get_if<EncodableMap>(&request);
  // Two entries with both names present leaves no room for an extra key.
  if (map == nullptr || map->size() != 2 || map->count(EncodableValue("bytes")) == 0 ||
      map->count(EncodableValue("strokes")) == 0) {
    throw Error("Invalid legacy preparation request");
  }
  const auto* source = std::get_if<std::vector<uint8_t>>(&commandField(*map, "bytes"));
  const auto* strokes = std::get_if<EncodableList>(&commandField(*map, "strokes"));
  // An empty stroke list is accepted and yields no records; an empty source is not.
  if (source == nullptr || source->empty() || source->size() > kMaxLegacySourceBytes ||
      strokes == nullptr || strokes->size() > kMaxRecords) {
    throw Error("Invalid legacy preparation input");
  }

  PreparedLegacyInk prepared;
  prepared.cost = 128 + source->size();
  if (build) prepared.records.reserve(strokes->size());
  size_t requestPoints = 0;
  size_t metadataBytes = 0;

  for (const auto& element : *strokes) {
    const auto* record = std::get_if<EncodableMap>(&element);
    if (record == nullptr) throw Error("Invalid legacy record");
    // Unknown keys are refused up front, because the lookups below ask for known names and would
    // pass over anything else unnoticed.
    for (const auto& [key, value] : *record) {
      const auto& name = legacyText(key, 32);
      bool known = false;
      for (auto candidate : kRecordKeys) known = known || candidate == name;
      if (!known) throw Error("Unsupported legacy record field");
    }
    auto field = [&](std::string_view key) -> const EncodableValue& {
      return commandField(*record, key);
    };

    drawing::LegacyInkRecord out;
    const auto page = channelInteger(field("page"));
    // The range check comes before the cast, so narrowing to 32 bits cannot change the number.
    if (!page || *page < 0 || *page > 9999) throw Error("Invalid legacy page");
    out.page = static_cast<int32_t>(*page);
    out.identity = legacyIdentity(field("id"));
    out.style.width = legacyNumber(field("width"), 0.25, 40);
    out.style.opacity = legacyNumber(field("alpha"), 0.05, 1);
    const auto color = legacyColor(field("color"));
    out.style.red = color[0];
    out.style.green = color[1];
    out.style.blue = color[2];

    // A null kind counts as ink; any other value must match a name in kKinds exactly, case
    // included.
    std::string_view kindName = "ink";
    if (!field("kind").IsNull()) kindName = legacyText(field("kind"), 32);
    bool kindKnown = false;
    for (const auto& k : kKinds) {
      if (k.name == kindName) {
        out.kind = k.kind;
        kindKnown = true;
      }
    }
    if (!kindKnown) throw Error("Unsupported legacy appearance; original notes retained");

    if (!field("fillColor").IsNull()) {
      // Fill is for closed boxes and ellipses alone: a fill color on a polygon or marker rejects
      // the request instead of being dropped.
      if (out.kind != drawing::kRectangleKind && out.kind != drawing::kEllipseKind) {
        throw Error("Unexpected legacy fill");
      }
      out.fillColor = legacyColor(field("fillColor"));
    }
    if (!field("groupId").IsNull()) out.group = legacyIdentity(field("groupId"));
    if (!field("applicationDigest").IsNull()) {
      const auto& digest = legacyText(field("applicationDigest"), 64);
      // legacyText caps the length at 64 and this demands all 64, in lower-case hex; upper-case
      // digits are refused.
      if (digest.size() != 64 ||
          digest.find_first_not_of("0123456789abcdef") != std::string::npos) {
        throw Error("Invalid legacy application digest");
      }
      out.applicationDigest = digest;
    }
    if (!field("legacyMetadata").IsNull()) {
      const auto* metadata = std::get_if<EncodableMap>(&field("legacyMetadata"));
      if (metadata == nullptr || metadata->size() > 5) throw Error("Invalid legacy metadata");
      for (const auto& [key, value] : *metadata) {
        const auto& name = legacyText(key, 16);
        const auto& text = legacyText(value, 4096);
        bool known = false;
        for (auto candidate : kMetadataKeys) known = known || candidate == name;
        if (!known) throw Error("Unsupported legacy metadata");
        // The total runs across every record of the request and counts values, not keys. 256 texts
        // of 4096 bytes reach the 1048576 limit exactly; one more byte throws.
        metadataBytes += text.size();
        if (metadataBytes > kMaxMetadataBytes) throw Error("Legacy metadata budget exceeded");
        // A "title" of 20 bytes adds 128 + 5 + 20 = 153 to the cost.
        prepared.cost += 128 + name.size() + text.size();
        if (build) out.legacyMetadata.emplace(name, text);
      }
    }

    const auto* points = std::get_if<EncodableList>(&field("points"));
    // Two limits apply, one per record and one for the request so far: 61 full records hold 499712
    // points and pass, while a 62nd full one would make 507904 and throws.
    if (points == nullptr || points->empty() || points->size() > kMaxPointsPerRecord ||
        requestPoints + points->size() > kMaxRequestPoints) {
      throw Error("Invalid legacy points");
    }
    requestPoints += points->size();
    prepared.cost += 2048 + 192 * points->size();
    if (build) out.points.reserve(points->size());
    for (const auto& point : *points) {
      const auto* pair = std::get_if<EncodableList>(&point);
      if (pair == nullptr || pair->size() != 2) throw Error("Invalid legacy coordinate");
      const double x = legacyNumber((*pair)[0], -kMaxCoordinate, kMaxCoordinate);
      const double y = legacyNumber((*pair)[1], -kMaxCoordinate, kMaxCoordinate);
      if (build) out.points.push_back({x, y});
    }
    // `out` is declared afresh for each record, so moving it away leaves nothing behind for the
    // next one.
    if (build) prepared.records.push_back(std::move(out));
  }
  return prepared;
}

// Throws on the same bad input as the real run, so an invalid request already fails while it is
// being priced.
uint64_t legacyInkCommandCost(const EncodableValue& request) {
  return prepareLegacyInk(request, false).cost;
}

}  // namespace quillary::vexa_windows
