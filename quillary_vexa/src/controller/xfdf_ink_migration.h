#pragma once

#include "vexa/encodable_value.h"
#include "xfdf/xfdf_inventory.h"
#include "xfdf/xfdf_vector_appearance.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillary_vexa {

// How the reader imports older notes: what can be migrated is, the rest is left out and the
// migration is then partial.
enum class QuillaryLegacyImportPolicy { supportedOnly };
// "QuillaryLegacyImportPolicy." followed by the value name.
QString toString(QuillaryLegacyImportPolicy policy);

// A map in its own key order: the form a record takes on its way to the engine (channel maps
// sort their keys once sent; the order is the record's own).
using QuillaryLegacyMap = std::vector<std::pair<std::string, vexa::EncodableValue>>;

// The optional fields of a legacy ink record.
struct QuillaryLegacyInkOptions {
  std::optional<QString> kind;
  std::optional<QString> applicationDigest;
  std::optional<QuillaryLegacyMap> textPayload;
  std::optional<QuillaryLegacyMap> appearancePayload;
  std::optional<QByteArray> imageBytes;
  bool isLine = false;
  bool isHighlight = false;
  std::optional<QString> shapeKind;  // "rectangle" or "ellipse"
  std::optional<LegacyColor> fillColor;
  std::optional<QByteArray> groupIdentity;  // 16 bytes
};

// One older note as the engine imports it. An immutable value: everything is copied in by the
// constructor and only read afterwards. Points are in the page's PDF user space.
class QuillaryLegacyInk {
 public:
  // Metadata names and values in the order they were found.
  using Metadata = std::vector<std::pair<QString, QString>>;

  using Options = QuillaryLegacyInkOptions;

  QuillaryLegacyInk(int page, std::int64_t annotationIndex, double width, double alpha,
                    LegacyColor color, std::vector<LegacyPoint> points, QByteArray id,
                    Metadata legacyMetadata, Options options = {});

  int page() const { return page_; }
  std::int64_t annotationIndex() const { return annotationIndex_; }
  double width() const { return width_; }
  double alpha() const { return alpha_; }
  const LegacyColor& color() const { return color_; }
  const std::vector<LegacyPoint>& points() const { return points_; }
  const QByteArray& id() const { return id_; }
  const Metadata& legacyMetadata() const { return metadata_; }
  const std::optional<QString>& kind() const { return options_.kind; }
  const std::optional<QString>& applicationDigest() const { return options_.applicationDigest; }
  const std::optional<QuillaryLegacyMap>& textPayload() const { return options_.textPayload; }
  const std::optional<QuillaryLegacyMap>& textAppearance() const { return options_.appearancePayload; }
  const std::optional<QByteArray>& imageBytes() const { return options_.imageBytes; }
  bool isLine() const { return options_.isLine; }
  bool isHighlight() const { return options_.isHighlight; }
  const std::optional<QString>& shapeKind() const { return options_.shapeKind; }
  const std::optional<LegacyColor>& fillColor() const { return options_.fillColor; }
  const std::optional<QByteArray>& groupId() const { return options_.groupIdentity; }

  // The kind the map form names: `kind`, else `shapeKind`, else "highlight", else "line";
  // nothing for a plain ink stroke.
  std::optional<QString> effectiveKind() const;
  // The map form, keys in their fixed order: "page", "kind", "applicationDigest",
  // "textPayload", "imageBytes", "textAppearance", "fillColor", "width", "alpha", "color",
  // "points", "id", "groupId", "legacyMetadata"; optional ones only when set, the metadata only
  // when not empty. Identities and images are byte lists, "page" an integer, other numbers
  // doubles.
  QuillaryLegacyMap _toMap() const;

 private:
  int page_;
  std::int64_t annotationIndex_;
  double width_;
  double alpha_;
  LegacyColor color_;
  std::vector<LegacyPoint> points_;
  QByteArray id_;
  Metadata metadata_;
  Options options_;
};

// The box of a source page in its PDF user space and the page's turn (degrees), on which the
// engine places older notes (its "legacyPageGeometry").
struct QuillaryLegacyPage {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  int rotation = 0;
};

// Older XFDF notes turned into legacy ink records for the engine's import. Failures are
// talvo::QuillaryXfdfError with a code; nothing here writes or deletes the older notes.
class QuillaryXfdfInkMigration {
 public:
  QuillaryXfdfInkMigration() = default;
  QuillaryXfdfInkMigration(std::optional<QuillaryXfdfInventory> inventory,
                           std::vector<QuillaryLegacyInk> strokes, bool partial);

  // The inventory the migration was prepared from; none for one built by hand.
  const std::optional<QuillaryXfdfInventory>& inventory() const { return inventory_; }
  const std::vector<QuillaryLegacyInk>& strokes() const { return strokes_; }
  // At least one older annotation, or the whole text, was left out.
  bool partial() const { return partial_; }
  bool isEmpty() const { return strokes_.empty(); }

  // The records that lie on one of `pages`, every point within its box, as the engine takes
  // them; leaving any out makes the result partial.
  QuillaryXfdfInkMigration onPages(const std::vector<QuillaryLegacyPage>& pages) const;

  // The records, whole annotations in order, that fit the study reader's editing budget
  // (2,000 drawings of 200,000 points in all); leaving any out makes the result partial.
  QuillaryXfdfInkMigration withinEditingBudget() const;

  // {"bytes": the source PDF, "strokes": each record's map form, in order}
  vexa::EncodableMap toPlatformArguments(const QByteArray& sourceBytes) const;

  // What the reader calls: inspects the text, migrates it on the background pool and keeps
  // the records the engine's import accepts; any record left out makes the result partial.
  // XFDF of commands fails with "unsupported_legacy_content"; inspection failures pass out
  // unchanged.
  // The one policy it follows is QuillaryLegacyImportPolicy::supportedOnly.
  static QCoro::Task<QuillaryXfdfInkMigration> prepare(QString xfdf);

  // The first pass over a snapshot inventory: ink, line, highlight, square and circle
  // annotations that need nothing but plain page coordinates. An annotation it cannot carry
  // is skipped whole and makes the result partial.
  static QuillaryXfdfInkMigration _prepare(const QuillaryXfdfInventory& inventory);

 private:
  std::optional<QuillaryXfdfInventory> inventory_;
  std::vector<QuillaryLegacyInk> strokes_;
  bool partial_ = false;
};

// The record a channel sends: the map form with its entries as channel values.
vexa::EncodableMap toChannelMap(const QuillaryLegacyMap& map);

// The identity of a seed text: the first 16 bytes of its SHA-256 with the version (5) and
// variant bits of a name-based identifier.
QByteArray legacyIdentity(const QString& seed);

// Whether the engine's "prepareLegacyInk" takes the record: no kind or a drawing kind, and no
// text, image or text appearance payload.
bool isEngineImportable(const QuillaryLegacyInk& record);

// Readings both migration passes share. A decimal that parses, is finite and lies in
// min..max; nothing otherwise.
std::optional<double> boundedXfdfNumber(QStringView text, double min = -1e9, double max = 1e9);
// "#rrggbb" (either case) as fractions of 255; nothing for any other text.
std::optional<LegacyColor> xfdfHexColor(const QString& text);
// The metadata attributes of an annotation, in the order they are read.
extern const char* const kXfdfMetadataNames[5];

}  // namespace quillary_vexa
