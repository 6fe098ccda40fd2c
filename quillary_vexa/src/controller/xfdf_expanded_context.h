#pragma once

// What the kinds of the expanded migration share with its run: the current annotation as the
// common checks read it, the readings of numbers, colours and corners, and the run's record,
// text and image operations. Internal to the migration.

#include "controller/xfdf_ink_migration.h"
#include "xfdf/xfdf_vector_appearance.h"

#include <QString>

class QRegularExpression;

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace quillary_vexa {

struct XfdfXmlNode;

namespace expanded {

// Leaves the current annotation out: talvo::QuillaryXfdfError("unsupported_legacy_annotation").
[[noreturn]] void refuse();

// Runs of commas, semicolons and white space; runs of commas and white space.
const QRegularExpression& valueSeparators();
const QRegularExpression& dashSeparators();

// A decimal (the empty text when absent) that is finite and in min..max, else refuses.
double number(const std::optional<QString>& text, double min = -1e9, double max = 1e9);
// Exactly `count` numbers separated by runs of commas, semicolons and white space.
std::vector<double> values(const std::optional<QString>& text, qsizetype count);
// "#rrggbb", or the fallback when absent; anything else refuses.
LegacyColor color(const std::optional<QString>& value, const QString& fallback = QStringLiteral("#000000"));
std::optional<QString> valueOf(const XfdfXmlNode& element, const char* name);
std::int64_t utf8Length(const QString& text);

struct Rect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::array<double, 4> array() const { return {x1, y1, x2, y2}; }
};

// The four corners from (x1, y2) clockwise, starting a quarter turn further per 90 degrees.
std::vector<LegacyPoint> corners(const Rect& rect, std::int64_t rotation);

struct Annotation {
  const XfdfXmlNode* element = nullptr;
  QString kind;
  int page = 0;
  Rect rect;
  double opacity = 1;
  double width = 1;
  double strokeWidth = 1;
  LegacyColor colour{};
  std::optional<std::vector<double>> dashes;
  std::int64_t rotation = 0;
  QuillaryLegacyInk::Metadata metadata;
  std::map<QString, const XfdfXmlNode*> children;
  bool blend = false;
  QString contents;
  // Set by a free text's default appearance; black until then.
  LegacyColor borderTint{0, 0, 0};

  const XfdfXmlNode* child(const char* name) const;
  std::optional<QString> attribute(const char* name) const;
  bool has(const char* name) const;
};

struct AddOptions {
  std::optional<QuillaryLegacyMap> appearancePayload;
  std::optional<LegacyColor> fill;
  std::optional<QByteArray> group;
  std::optional<QByteArray> image;
  QString role = QStringLiteral("body");
  std::optional<double> strokeWidth;
  std::optional<QuillaryLegacyMap> text;
  std::optional<LegacyColor> tint;
};

// The run as a kind sees it. Every operation refuses past the run's bounds.
class Context {
 public:
  virtual ~Context() = default;
  virtual Annotation& annotation() = 0;
  // The text of a childless element (CR LF and CR as LF), at most `limit` UTF-8 bytes; the
  // empty text for none. Charged to the run's text bytes when asked.
  virtual QString plain(const XfdfXmlNode* element, qsizetype limit, bool chargeText) = 0;
  virtual void add(const QString& kind, std::vector<LegacyPoint> points, AddOptions options) = 0;
  // The paths rasterised over the rect into one placed image ("multiplyImage" when blending).
  virtual void appearance(const std::vector<LegacyVectorPath>& paths, bool blend) = 0;
  // Image bytes made or decoded by a kind itself.
  virtual void chargeImage(std::int64_t bytes) = 0;
  virtual LegacyRasterBudget& rasterBudget() = 0;
};

}  // namespace expanded
}  // namespace quillary_vexa
