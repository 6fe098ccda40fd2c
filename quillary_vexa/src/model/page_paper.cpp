/*
 * Writes a paper page as JSON for the engine or for stored preferences, and reads the stored form
 * back. Both writers share appendEntries, so their fields cannot diverge. toMap checks the ranges
 * before writing, while toPreference does not; fromPreference applies the same isValid after
 * reading, so a stored paper that breaks a range comes back as nothing.
 */
#include "model/page_paper.h"

#include "model/color_values.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillary_vexa {
namespace {

constexpr std::array<QuillaryNamedPaperSize, 8> kPaperSizes{{
    {"Letter", {612, 792}},
    {"Legal", {612, 1008}},
    {"Tabloid", {792, 1224}},
    {"A3", {841.89, 1190.55}},
    {"A4", {595.28, 841.89}},
    {"A5", {419.53, 595.28}},
    {"A6", {297.64, 419.53}},
    {"A7", {209.76, 297.64}},
}};

bool isValid(const QuillaryPagePaper& paper) {
  const auto finite = [](double value) { return std::isfinite(value); };
  if (!finite(paper.spacing) || paper.spacing < 2 || paper.spacing > 720) return false;
  if (!finite(paper.margin) || paper.margin < 0 || paper.margin > 720) return false;
  // A line may be as thick as the spacing but no thicker: with spacing 24, 24 passes and 24.5
  // fails.
  if (!finite(paper.lineWidth) || paper.lineWidth <= 0 || paper.lineWidth > paper.spacing) {
    return false;
  }
  // Without a size the page's dimensions are unknown here, so the margin is held only to its own
  // limits.
  if (paper.size) {
    const auto [width, height] = *paper.size;
    if (!finite(width) || !finite(height)) return false;
    // The margins on two opposite sides must leave some room between them. A7 is 209.76 wide, so
    // its margin must be below 104.88.
    if (std::min(width, height) <= 2 * paper.margin) return false;
    if (std::max(width, height) > 4096) return false;
  }
  return true;
}

void appendEntries(const QuillaryPagePaper& paper, talvo::Json& map) {
  // The kind is stored by its index, so reordering the enumeration would change what stored papers
  // mean.
  map["kind"] = quillaryIndex(paper.kind);
  map["spacing"] = paper.spacing;
  map["margin"] = paper.margin;
  map["lineWidth"] = paper.lineWidth;
  map["background"] = rgbJson(paper.background);
  map["line"] = rgbJson(paper.line);
  if (paper.size) map["size"] = talvo::Json::array({paper.size->width, paper.size->height});
}

std::optional<quint32> readColor(const talvo::Json& preference, const char* key) {
  const auto member = preference.find(key);
  if (member == preference.end()) return std::nullopt;
  const auto fractions = jsonUnitFractions(*member, 3);
  if (!fractions) return std::nullopt;
  // Alpha is not stored and comes back as opaque: 0x80FFFFFF returns as 0xFFFFFFFF.
  return colorFromFractions((*fractions)[0], (*fractions)[1], (*fractions)[2]);
}

std::optional<double> readNumber(const talvo::Json& preference, const char* key) {
  const auto member = preference.find(key);
  if (member == preference.end() || !member->is_number()) return std::nullopt;
  return member->get<double>();
}

}  // namespace

talvo::Json QuillaryPagePaper::toMap() const {
  if (!isValid(*this)) throw talvo::ArgumentError(QStringLiteral("Invalid page paper"));
  talvo::Json map = talvo::Json::object();
  appendEntries(*this, map);
  return map;
}

talvo::Json QuillaryPagePaper::toPreference() const {
  talvo::Json map = talvo::Json::object();
  // Set before the other entries because ordered_json keeps insertion order.
  map["type"] = "page";
  appendEntries(*this, map);
  return map;
}

std::optional<QuillaryPagePaper> QuillaryPagePaper::fromPreference(const talvo::Json& preference) {
  if (!preference.is_object()) return std::nullopt;
  const auto type = preference.find("type");
  if (type == preference.end() || *type != "page") return std::nullopt;
  const auto kind = preference.find("kind");
  if (kind == preference.end() || !talvo::isJsonInteger(*kind)) return std::nullopt;
  const std::optional<QuillaryPaperKind> paperKind =
      quillaryFromIndex<QuillaryPaperKind>(kind->get<std::int64_t>());
  const std::optional<quint32> background = readColor(preference, "background");
  const std::optional<quint32> line = readColor(preference, "line");
  const std::optional<double> spacing = readNumber(preference, "spacing");
  const std::optional<double> margin = readNumber(preference, "margin");
  const std::optional<double> lineWidth = readNumber(preference, "lineWidth");
  // There are no defaults: one missing or mistyped field, or an unknown kind, rejects the whole
  // paper.
  if (!paperKind || !background || !line || !spacing || !margin || !lineWidth) {
    return std::nullopt;
  }
  QuillaryPagePaper paper{*paperKind, *background, *line, *spacing, *margin, *lineWidth, {}};
  // A malformed size is ignored, unlike the other fields, and the paper is read as having none.
  // [612] is dropped this way, whereas [612, 5000] is well formed, fails the 4096 limit in isValid
  // and rejects the paper.
  if (const auto size = preference.find("size"); size != preference.end() && size->is_array() &&
                                                 size->size() == 2 && (*size)[0].is_number() &&
                                                 (*size)[1].is_number()) {
    paper.size = QuillaryPaperSize{(*size)[0].get<double>(), (*size)[1].get<double>()};
  }
  if (!isValid(paper)) return std::nullopt;
  return paper;
}

std::span<const QuillaryNamedPaperSize> quillaryPaperSizes() { return kPaperSizes; }

}  // namespace quillary_vexa
