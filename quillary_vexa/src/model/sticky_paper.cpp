/*
 * Checks a sticky note's paper and converts it to and from two forms: the engine's map and the
 * stored preference. Both writers share appendEntries, so their entries agree. Both readers return
 * nothing if a member is missing or malformed, but differ in where ranges are applied: fromMap
 * while reading each number, fromPreference on the finished paper through isValid. The presets are
 * built once.
 */
#include "model/sticky_paper.h"

#include "model/color_values.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "vexa/encodable_value.h"

#include <cmath>

namespace quillary_vexa {
namespace {

constexpr quint32 kOpaque = 0xFF000000;

bool stickyWithin(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

// Kind and colour are not checked here. fromMap repeats these limits, so a changed range must be
// changed there too.
bool isValid(const QuillaryStickyPaper& paper) {
  return stickyWithin(paper.spacing, 2, 720) && stickyWithin(paper.width, 24, 4096) &&
         stickyWithin(paper.height, 24, 4096);
}

// Only red, green and blue are written, so alpha is lost on the way out. Keys keep the order of
// these lines.
void appendEntries(const QuillaryStickyPaper& paper, talvo::Json& map) {
  map["kind"] = quillaryIndex(paper.kind);
  map["spacing"] = paper.spacing;
  map["width"] = paper.width;
  map["height"] = paper.height;
  map["color"] = rgbJson(paper.color);
}

std::optional<double> numberWithin(const vexa::EncodableValue& map, const char* key, double low,
                                   double high) {
  const vexa::EncodableValue* member = codecMember(map, key);
  const std::optional<double> number = member ? codecNumber(*member) : std::nullopt;
  if (!number || !stickyWithin(*number, low, high)) return std::nullopt;
  return number;
}

// Accepts whole and fractional numbers, not text or booleans; the range is left to isValid.
std::optional<double> jsonNumber(const talvo::Json& preference, const char* key) {
  const auto member = preference.find(key);
  if (member == preference.end() || !member->is_number()) return std::nullopt;
  return member->get<double>();
}

}  // namespace

talvo::Json QuillaryStickyPaper::toMap() const {
  if (!isValid(*this)) {
    throw talvo::ArgumentError(QStringLiteral("Invalid sticky paper geometry"));
  }
  talvo::Json map = talvo::Json::object();
  appendEntries(*this, map);
  return map;
}

// Does not check the geometry, unlike toMap; fromPreference refuses an out-of-range paper when it
// is read back.
talvo::Json QuillaryStickyPaper::toPreference() const {
  talvo::Json map = talvo::Json::object();
  map["type"] = "sticky";
  appendEntries(*this, map);
  return map;
}

std::optional<QuillaryStickyPaper> QuillaryStickyPaper::fromMap(const vexa::EncodableValue& value) {
  const vexa::EncodableValue* kind = codecMember(value, "kind");
  // The index must also name a kind: quillaryFromIndex refuses negatives and anything from the
  // count upwards.
  const std::optional<qint64> kindIndex = kind ? codecInteger(*kind) : std::nullopt;
  const std::optional<QuillaryPaperKind> paperKind =
      kindIndex ? quillaryFromIndex<QuillaryPaperKind>(*kindIndex) : std::nullopt;
  const std::optional<double> spacing = numberWithin(value, "spacing", 2, 720);
  const std::optional<double> width = numberWithin(value, "width", 24, 4096);
  const std::optional<double> height = numberWithin(value, "height", 24, 4096);
  const vexa::EncodableValue* color = codecMember(value, "color");
  const auto fractions = color ? unitFractions(*color, 3) : std::nullopt;
  if (!paperKind || !spacing || !width || !height || !fractions) return std::nullopt;
  return QuillaryStickyPaper{*paperKind,
                             colorFromFractions((*fractions)[0], (*fractions)[1], (*fractions)[2]),
                             *spacing, *width, *height};
}

std::optional<QuillaryStickyPaper> QuillaryStickyPaper::fromPreference(
    const talvo::Json& preference) {
  if (!preference.is_object()) return std::nullopt;
  const auto type = preference.find("type");
  // A type that is not text compares unequal instead of throwing, so odd values fall out here.
  if (type == preference.end() || *type != "sticky") return std::nullopt;
  const auto kind = preference.find("kind");
  // Checked before the get below, which would throw for a value such as text.
  if (kind == preference.end() || !talvo::isJsonInteger(*kind)) return std::nullopt;
  const std::optional<QuillaryPaperKind> paperKind =
      quillaryFromIndex<QuillaryPaperKind>(kind->get<std::int64_t>());
  const auto color = preference.find("color");
  const auto fractions = color == preference.end() ? std::nullopt : jsonUnitFractions(*color, 3);
  const std::optional<double> spacing = jsonNumber(preference, "spacing");
  const std::optional<double> width = jsonNumber(preference, "width");
  const std::optional<double> height = jsonNumber(preference, "height");
  if (!paperKind || !fractions || !spacing || !width || !height) return std::nullopt;
  const QuillaryStickyPaper paper{
      *paperKind, colorFromFractions((*fractions)[0], (*fractions)[1], (*fractions)[2]), *spacing,
      *width, *height};
  if (!isValid(paper)) return std::nullopt;
  return paper;
}

QuillaryStickyPaper QuillaryStickyPaper::withColor(quint32 argb) const {
  QuillaryStickyPaper paper = *this;
  // The alpha bits are forced on: 0x80112233 becomes 0xFF112233. Equality compares the whole
  // value, so two papers of one colour would otherwise differ by alpha.
  paper.color = argb | kOpaque;
  return paper;
}

const std::vector<QuillaryStickyPaper>& quillaryStickyPresets() {
  static const std::vector<QuillaryStickyPaper> presets = [] {
    constexpr quint32 kYellow = 0xFFFFF58B;
    std::vector<QuillaryStickyPaper> papers{{QuillaryPaperKind::blank, kYellow, 32, 200, 100}};
    for (QuillaryPaperKind kind :
         {QuillaryPaperKind::ruled, QuillaryPaperKind::grid, QuillaryPaperKind::dots}) {
      // Three kinds times four spacings add twelve papers to the blank one: thirteen, each kind's
      // spacings in rising order.
      for (double spacing : {32.0, 40.0, 52.0, 72.0}) {
        papers.push_back({kind, kYellow, spacing, 200, 200});
      }
    }
    return papers;
  }();
  return presets;
}

}  // namespace quillary_vexa
