/*
 * Turns an XFDF snapshot inventory into drawing records and trims them to what the engine, the
 * page boxes and the editing limits accept. prepare() inspects the text, ends early for content it
 * cannot migrate, and hands the rest to the expanded run in the background, keeping only
 * importable records. _prepare() is the narrower first pass: it parses the tree again and lets
 * FirstPass take annotations one at a time, undoing a refused one in full. The partial flag
 * travels with the result: onPages() and withinEditingBudget() return new migrations and can set
 * it but never clear it.
 */
#include "controller/xfdf_ink_migration.h"

#include "controller/codec_values.h"
#include "controller/xfdf_expanded_migration.h"
#include "reader_errors/quillary_errors.h"
#include "utils/background.h"
#include "utils/crypto.h"
#include "xfdf/xfdf_numbers.h"
#include "xfdf/xfdf_xml.h"

#include <QRegularExpression>

#include <cmath>
#include <set>

namespace quillary_vexa {

using talvo::QuillaryXfdfError;

// Metadata pairs are stored on a record in this order. Each name is also in the first pass's list
// of accepted attributes, so a name added here has to be added there too, or annotations carrying
// it are refused.
const char* const kXfdfMetadataNames[5] = {"name", "title", "subject", "date", "creationdate"};

QString toString(QuillaryLegacyImportPolicy policy) {
  switch (policy) {
    case QuillaryLegacyImportPolicy::supportedOnly:
      return QStringLiteral("QuillaryLegacyImportPolicy.supportedOnly");
  }
  return {};
}

// Both limits are inclusive. The finite test has to stand beside the comparisons because NaN
// compares false with either limit and would otherwise pass.
std::optional<double> boundedXfdfNumber(QStringView text, double min, double max) {
  const std::optional<double> value = parseXfdfDecimal(text);
  if (!value || !std::isfinite(*value) || *value < min || *value > max) return std::nullopt;
  return value;
}

// Channels are read as hex pairs at offsets 1, 3 and 5 and scaled to 0..1: "#FF8000" gives 1.0,
// 128/255 (about 0.502) and 0. Short forms and colour names give nullopt.
std::optional<LegacyColor> xfdfHexColor(const QString& text) {
  static const QRegularExpression kPattern(QStringLiteral("^#[0-9a-fA-F]{6}$"));
  if (!kPattern.match(text).hasMatch()) return std::nullopt;
  LegacyColor colour{};
  for (int i = 0; i < 3; ++i) colour[i] = QStringView(text).sliced(1 + 2 * i, 2).toInt(nullptr, 16) / 255.0;
  return colour;
}

// Builds a UUID-shaped id from the first 16 bytes of a SHA-256, so the same seed gives the same id
// on every run. Byte 6 gets version nibble 5 and byte 8 the standard variant bits: 0xC7 becomes
// 0x57, and 0xFF becomes 0xBF. Changing a seed string changes the ids of records already imported.
QByteArray legacyIdentity(const QString& seed) {
  QByteArray id = talvo::sha256(seed.toUtf8()).left(16);
  id[6] = static_cast<char>((static_cast<quint8>(id[6]) & 0x0F) | 0x50);
  id[8] = static_cast<char>((static_cast<quint8>(id[8]) & 0x3F) | 0x80);
  return id;
}

// ---- The record ----

QuillaryLegacyInk::QuillaryLegacyInk(int page, std::int64_t annotationIndex, double width,
                                     double alpha, LegacyColor color, std::vector<LegacyPoint> points,
                                     QByteArray id, Metadata legacyMetadata, Options options)
    : page_(page),
      annotationIndex_(annotationIndex),
      width_(width),
      alpha_(alpha),
      color_(color),
      points_(std::move(points)),
      id_(std::move(id)),
      metadata_(std::move(legacyMetadata)),
      options_(std::move(options)) {}

// An explicit kind wins over the shape kind, and that over the two flags. nullopt means a plain
// ink stroke, which is how the first pass leaves its ink records.
std::optional<QString> QuillaryLegacyInk::effectiveKind() const {
  if (options_.kind) return options_.kind;
  if (options_.shapeKind) return options_.shapeKind;
  if (options_.isHighlight) return QStringLiteral("highlight");
  if (options_.isLine) return QStringLiteral("line");
  return std::nullopt;
}

namespace {

vexa::EncodableValue rgb(const LegacyColor& colour) {
  return vexa::EncodableValue(vexa::EncodableList{colour[0], colour[1], colour[2]});
}

vexa::EncodableValue byteList(const QByteArray& bytes) {
  return vexa::EncodableValue(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

vexa::EncodableValue payload(const QuillaryLegacyMap& map) { return vexa::EncodableValue(toChannelMap(map)); }

}  // namespace

// Optional parts are left out rather than sent as null, so a plain stroke has no "kind" key. Two
// keys differ from the option names: the appearance payload goes out as "textAppearance" and the
// group identity as "groupId".
QuillaryLegacyMap QuillaryLegacyInk::_toMap() const {
  QuillaryLegacyMap map;
  map.emplace_back("page", vexa::EncodableValue(int64_t{page_}));
  if (const std::optional<QString> kind = effectiveKind()) map.emplace_back("kind", codecString(*kind));
  if (options_.applicationDigest) map.emplace_back("applicationDigest", codecString(*options_.applicationDigest));
  if (options_.textPayload) map.emplace_back("textPayload", payload(*options_.textPayload));
  if (options_.imageBytes) map.emplace_back("imageBytes", byteList(*options_.imageBytes));
  if (options_.appearancePayload) map.emplace_back("textAppearance", payload(*options_.appearancePayload));
  if (options_.fillColor) map.emplace_back("fillColor", rgb(*options_.fillColor));
  map.emplace_back("width", vexa::EncodableValue(width_));
  map.emplace_back("alpha", vexa::EncodableValue(alpha_));
  map.emplace_back("color", rgb(color_));
  vexa::EncodableList points;
  points.reserve(points_.size());
  for (const LegacyPoint& point : points_) points.emplace_back(vexa::EncodableList{point.x, point.y});
  map.emplace_back("points", vexa::EncodableValue(std::move(points)));
  map.emplace_back("id", byteList(id_));
  if (options_.groupIdentity) map.emplace_back("groupId", byteList(*options_.groupIdentity));
  if (!metadata_.empty()) {
    vexa::EncodableMap metadata;
    for (const auto& [name, value] : metadata_) metadata.emplace(codecString(name), codecString(value));
    map.emplace_back("legacyMetadata", vexa::EncodableValue(std::move(metadata)));
  }
  return map;
}

vexa::EncodableMap toChannelMap(const QuillaryLegacyMap& map) {
  vexa::EncodableMap out;
  for (const auto& [key, value] : map) out.emplace(vexa::EncodableValue(key), value);
  return out;
}

// A missing kind counts as drawable ink. The payloads are tested besides the kind, since a record
// with a drawing kind or none could still carry text or an image.
bool isEngineImportable(const QuillaryLegacyInk& record) {
  static const QStringList kDrawingKinds = {"ink",       "marker",    "line",      "arrow",
                                            "polygon",   "highlight", "rectangle", "ellipse"};
  const std::optional<QString> kind = record.effectiveKind();
  return (!kind || kDrawingKinds.contains(*kind)) && !record.textPayload() && !record.imageBytes() &&
         !record.textAppearance();
}

// ---- The migration ----

QuillaryXfdfInkMigration::QuillaryXfdfInkMigration(std::optional<QuillaryXfdfInventory> inventory,
                                                   std::vector<QuillaryLegacyInk> strokes, bool partial)
    : inventory_(std::move(inventory)), strokes_(std::move(strokes)), partial_(partial) {}

// Drops a record whole if its page is not in the list or one of its points falls outside that
// page's box; nothing is clipped. Records are judged singly, so an ink annotation with several
// strokes may keep some and lose others.
QuillaryXfdfInkMigration QuillaryXfdfInkMigration::onPages(const std::vector<QuillaryLegacyPage>& pages) const {
  const auto placed = [&pages](const QuillaryLegacyInk& record) {
    if (record.page() < 0 || std::size_t(record.page()) >= pages.size()) return false;
    const QuillaryLegacyPage& box = pages[std::size_t(record.page())];
    for (const LegacyPoint& p : record.points()) {
      // The engine's own test: the point's place across the box, edges included.
      const double u = (p.x - box.left) / (box.right - box.left);
      // For a box from 100 to 700, y = 400 gives (400 - 100) / 600 = 0.5. The ratio also holds for
      // a box with its edges swapped, since both signs flip.
      const double v = (p.y - box.bottom) / (box.top - box.bottom);
      // Written as a negated "inside" test so that NaN fails it. A box of zero width gives 0/0 for
      // a point on its edge, and a test for u < 0 or u > 1 would let that through.
      if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return false;
    }
    return true;
  };
  std::vector<QuillaryLegacyInk> kept;
  for (const QuillaryLegacyInk& record : strokes_)
    if (placed(record)) kept.push_back(record);
  const bool leftOut = kept.size() != strokes_.size();
  return QuillaryXfdfInkMigration(inventory_, std::move(kept), partial_ || leftOut);
}

// Keeps a leading run of annotations and stops at the first that does not fit; later ones are not
// tried, even if smaller. Grouping relies on the records of one annotation standing next to each
// other in strokes_.
QuillaryXfdfInkMigration QuillaryXfdfInkMigration::withinEditingBudget() const {
  // The engine's own figures: each record becomes one drawing of at most its points.
  constexpr std::size_t kDrawings = 2000;
  constexpr std::size_t kPoints = 200000;
  std::vector<QuillaryLegacyInk> kept;
  std::size_t points = 0;
  std::size_t next = 0;
  while (next < strokes_.size()) {
    // An annotation's records go together or not at all.
    std::size_t end = next;
    std::size_t annotationPoints = 0;
    while (end < strokes_.size() &&
           strokes_[end].annotationIndex() == strokes_[next].annotationIndex())
      annotationPoints += strokes_[end++].points().size();
    // With 1,999 records kept, an annotation of two strokes would make 2,001, so the loop ends
    // there and neither stroke is taken. Reaching a limit exactly is still allowed.
    if (kept.size() + (end - next) > kDrawings || points + annotationPoints > kPoints) break;
    kept.insert(kept.end(), strokes_.begin() + std::ptrdiff_t(next),
                strokes_.begin() + std::ptrdiff_t(end));
    points += annotationPoints;
    next = end;
  }
  const bool leftOut = kept.size() != strokes_.size();
  return QuillaryXfdfInkMigration(inventory_, std::move(kept), partial_ || leftOut);
}

vexa::EncodableMap QuillaryXfdfInkMigration::toPlatformArguments(const QByteArray& sourceBytes) const {
  vexa::EncodableList records;
  records.reserve(strokes_.size());
  for (const QuillaryLegacyInk& stroke : strokes_) records.emplace_back(toChannelMap(stroke._toMap()));
  // The source goes straight into the map: a list of entries would be copied once more.
  vexa::EncodableMap map = codecMap({{"strokes", vexa::EncodableValue(std::move(records))}});
  map[vexa::EncodableValue("bytes")] = codecBytes(sourceBytes);
  return map;
}

namespace {

// The expanded migration with unsupported annotations left out, cut to what the engine's
// import takes: an annotation keeps its importable records, except a free text whose text
// cannot go (its background or border alone would misrepresent it), and anything dropped
// makes the result partial.
QuillaryXfdfInkMigration migrateSupported(const QuillaryXfdfInventory& inventory) {
  const QuillaryXfdfInkMigration full = _prepareExpandedSupported(inventory);
  // Collected in a pass of its own, because a free text's border or background record may come
  // before the text record that rules it out.
  std::set<std::int64_t> textLeftOut;
  for (const QuillaryLegacyInk& record : full.strokes())
    if ((record.kind() == QStringLiteral("richText") || record.kind() == QStringLiteral("textAppearance")) &&
        !isEngineImportable(record))
      textLeftOut.insert(record.annotationIndex());
  std::vector<QuillaryLegacyInk> kept;
  kept.reserve(full.strokes().size());
  for (const QuillaryLegacyInk& record : full.strokes())
    if (isEngineImportable(record) && textLeftOut.count(record.annotationIndex()) == 0) kept.push_back(record);
  const bool partial = full.partial() || kept.size() != full.strokes().size();
  return QuillaryXfdfInkMigration(full.inventory(), std::move(kept), partial);
}

}  // namespace

// Content made of commands raises an error, while unsupported or faulty content returns an empty
// result marked partial. The caller has to handle both outcomes.
QCoro::Task<QuillaryXfdfInkMigration> QuillaryXfdfInkMigration::prepare(QString xfdf) {
  QCoro::Task<QuillaryXfdfInventory> inspecting = QuillaryXfdfInventory::inspect(std::move(xfdf));
  QuillaryXfdfInventory inventory = co_await std::move(inspecting);
  if (inventory.kind() == QuillaryXfdfKind::commands)
    throw QuillaryXfdfError(QStringLiteral("unsupported_legacy_content"));
  if (inventory.unsupported() || !inventory.issues().isEmpty())
    co_return QuillaryXfdfInkMigration(std::move(inventory), {}, true);
  // Nothing was lost here, so the result is not partial. That tells it apart from the equally
  // empty result above, whose check has to come first.
  if (inventory.isEmptySnapshot()) co_return QuillaryXfdfInkMigration(std::move(inventory), {}, false);
  // The inventory is moved into the background call and must not be used in this coroutine
  // afterwards.
  QCoro::Task<QuillaryXfdfInkMigration> migrating = talvo::runInBackground(&migrateSupported, std::move(inventory));
  co_return co_await std::move(migrating);
}

// ---- The first pass ----

namespace {

// Record, point and metadata limits are totals over the whole document. An annotation that would
// exceed one is refused and undone, so a smaller one after it can still be accepted.
constexpr int kMaxRecords = 2000;
constexpr std::int64_t kMaxPoints = 200'000;
constexpr std::int64_t kMaxMetadataCost = 1'048'576;
// Counted in UTF-8 bytes, not characters, for a single metadata value.
constexpr qsizetype kMaxMetadataValue = 4096;
// Applies to one coords list or one gesture: 16,384 numbers are 8,192 points.
constexpr qsizetype kMaxNumbers = 16384;

// Leaves the current annotation out of the first pass.
[[noreturn]] void unsupported() { throw QuillaryXfdfError(QStringLiteral("unsupported_legacy_ink")); }

// Elements without a namespace are accepted as XFDF; only a different namespace is turned away.
bool inXfdf(const XfdfXmlNode& element) {
  return !element.namespaceUri || *element.namespaceUri == kXfdfNamespace;
}

bool onlyDeclarations(const XfdfXmlNode& element) {
  for (const XfdfXmlAttribute& attribute : element.attributes)
    if (!attribute.isNamespaceDeclaration) return false;
  return true;
}

// The pointers refer into the node's own child list, so the parsed tree must outlive them and stay
// unchanged.
std::vector<const XfdfXmlNode*> elementChildren(const XfdfXmlNode& node) {
  std::vector<const XfdfXmlNode*> out;
  for (const XfdfXmlNode& child : node.children)
    if (child.isElement()) out.push_back(&child);
  return out;
}

// Keeps a missing attribute apart from an empty one. Defaults given with value_or apply only to
// the missing one, so style="" is not read as "solid" and refuses the annotation.
std::optional<QString> valueOf(const XfdfXmlNode& element, const char* name) {
  const XfdfXmlAttribute* attribute = element.attribute(QLatin1String(name));
  if (!attribute) return std::nullopt;
  return attribute->value;
}

double bounded(QStringView text, double min = -1e9, double max = 1e9) {
  const std::optional<double> value = boundedXfdfNumber(text, min, max);
  if (!value) unsupported();
  return *value;
}

// One item that is not a number within the default bounds refuses the whole annotation, so callers
// never see a shortened list.
std::vector<double> numbers(const QStringList& items) {
  std::vector<double> out;
  out.reserve(items.size());
  for (const QString& item : items) out.push_back(bounded(item));
  return out;
}

// Edges count as inside. contains() needs x1 <= x2 and y1 <= y2, which migrate() checks before
// using it.
struct Rect {
  double x1, y1, x2, y2;
  bool contains(const LegacyPoint& p) const { return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2; }
};

// Gathers records and running totals for one document. Call annotation() once per annotation
// element, in document order and with its index; afterwards take the records from out and read
// skipped to learn whether something was refused.
class FirstPass {
 public:
  explicit FirstPass(const QuillaryXfdfInventory& inventory) : digest_(inventory.digest()) {}

  std::vector<QuillaryLegacyInk> out;
  int skipped = 0;

  // Works like a transaction: sizes and totals are noted first and restored on refusal. This lets
  // migrate() add records and raise totals before all its checks are done.
  void annotation(const XfdfXmlNode& e, std::int64_t k) {
    const std::size_t records = out.size();
    const std::int64_t points = points_;
    const std::int64_t metadata = metadata_;
    try {
      migrate(e, k);
    } catch (const QuillaryXfdfError& error) {
      // Only a refusal of this annotation is absorbed. Errors with another code end the whole
      // pass.
      if (error.code() != QLatin1String("unsupported_legacy_ink")) throw;
      // If the fourth gesture of an ink annotation lies outside its rect, the three records
      // already added are removed here.
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(records), out.end());
      points_ = points;
      metadata_ = metadata;
      ++skipped;
    }
  }

 private:
  // Part of every id seed, so annotations at the same index in documents with different digests
  // get different ids.
  const QString digest_;
  std::int64_t points_ = 0;
  std::int64_t metadata_ = 0;

  // A run of commas and whitespace counts as one separator. Text that starts or ends with one
  // yields an empty item there, which is why coords, start and end are trimmed before splitting.
  static const QRegularExpression& separators() {
    static const QRegularExpression kPattern(QStringLiteral("[,\\s]+"));
    return kPattern;
  }

  // Checks the element and its attributes, reads the values shared by all five kinds, then
  // branches by kind. Anything not understood refuses the annotation instead of being dropped from
  // it.
  void migrate(const XfdfXmlNode& e, std::int64_t k) {
    if (!inXfdf(e)) unsupported();
    const QString& name = e.localName;
    const bool isInk = name == QLatin1String("ink"), isLine = name == QLatin1String("line"),
               isHighlight = name == QLatin1String("highlight"), isSquare = name == QLatin1String("square"),
               isCircle = name == QLatin1String("circle");
    if (!(isInk || isLine || isHighlight || isSquare || isCircle) || out.size() >= kMaxRecords) unsupported();

    // An attribute outside these lists refuses the annotation. The lists depend on the kind:
    // "start" is fine on a line but refuses an ink.
    static const QStringList kCommon = {"page", "rect",  "color", "width",        "opacity", "name",
                                        "title", "subject", "date", "creationdate", "flags", "style"};
    static const QStringList kLine = {"start", "end", "head", "tail"};
    for (const XfdfXmlAttribute& attribute : e.attributes) {
      if (attribute.isNamespaceDeclaration) continue;
      // A prefixed attribute is refused even when its local name is in the lists.
      if (!attribute.prefix.isEmpty()) unsupported();
      const QString& n = attribute.localName;
      const bool known = kCommon.contains(n) || (isLine && kLine.contains(n)) ||
                         (isHighlight && n == QLatin1String("coords")) ||
                         ((isSquare || isCircle) && n == QLatin1String("interior-color"));
      if (!known) unsupported();
    }
    if (e.hasNonBlankText()) unsupported();

    if (valueOf(e, "style").value_or(QStringLiteral("solid")) != QLatin1String("solid")) unsupported();
    if (isLine && (valueOf(e, "head").value_or(QStringLiteral("None")) != QLatin1String("None") ||
                   valueOf(e, "tail").value_or(QStringLiteral("None")) != QLatin1String("None")))
      unsupported();
    // Absent, empty or exactly "print" passes; a combination such as "print,locked" does not.
    if (const auto flags = valueOf(e, "flags"); flags && !flags->isEmpty() && *flags != QLatin1String("print"))
      unsupported();

    const std::optional<QString> pageText = valueOf(e, "page");
    const std::optional<std::int64_t> page = pageText ? parseXfdfInteger(*pageText) : std::nullopt;
    // The page is required, and its upper bound keeps the later cast to int lossless.
    if (!page || *page < 0 || *page > 9999) unsupported();

    std::optional<QString> widthText = valueOf(e, "width");
    // Only ink has to state its width; the other kinds fall back to 1.
    if (!widthText && !isInk) widthText = QStringLiteral("1");
    if (!widthText) unsupported();
    const double width = bounded(*widthText, 0.25, 40);
    const double opacity = bounded(valueOf(e, "opacity").value_or(QStringLiteral("1")), 0.05, 1);

    std::optional<QString> colourText = valueOf(e, "color");
    // Black is assumed for squares and circles only. Ink, lines and highlights without a colour
    // are refused.
    if (!colourText && (isSquare || isCircle)) colourText = QStringLiteral("#000000");
    const std::optional<LegacyColor> colour = colourText ? xfdfHexColor(*colourText) : std::nullopt;
    if (!colour) unsupported();

    // Not trimmed, unlike the other lists: a leading space makes a fifth, empty part and the rect
    // is refused.
    const QStringList rectParts = valueOf(e, "rect").value_or(QString()).split(separators());
    if (rectParts.size() != 4) unsupported();
    const std::vector<double> r = numbers(rectParts);
    const Rect rect{r[0], r[1], r[2], r[3]};
    // Zero width or height is allowed here, as a level line from (10,50) to (90,50) may have the
    // rect 10,50,90,50. Squares and circles face a stricter test below.
    if (rect.x2 < rect.x1 || rect.y2 < rect.y1) unsupported();

    QuillaryLegacyInk::Metadata metadata;
    std::int64_t cost = 0;
    for (const char* key : kXfdfMetadataNames) {
      const std::optional<QString> value = valueOf(e, key);
      if (!value) continue;
      const qsizetype bytes = value->toUtf8().size();
      if (bytes > kMaxMetadataValue) unsupported();
      metadata.emplace_back(QString::fromLatin1(key), *value);
      // An estimate of the bytes held, with a flat 96 per entry: a title of "Note" costs 5 + 4 +
      // 96 = 105.
      cost += static_cast<std::int64_t>(qstrlen(key)) + bytes + 96;
    }

    // Captures by reference, so it is valid only during this migrate() call. Metadata is copied
    // into each record, while points, id and options are moved.
    const auto record = [&](std::vector<LegacyPoint> points, QByteArray id, QuillaryLegacyInk::Options options) {
      out.emplace_back(static_cast<int>(*page), k, width, opacity, *colour, std::move(points), std::move(id),
                       metadata, std::move(options));
    };
    // Uses the annotation's index, so two identical annotations in one document still get
    // different ids.
    const QString suffix = digest_ + u':' + QString::number(k);
    const std::vector<const XfdfXmlNode*> children = elementChildren(e);

    if (isSquare || isCircle) {
      if (!children.empty()) unsupported();
      // Both sides must exceed the border width: a 10 by 10 rect with width 10 is refused.
      if (!(rect.x2 - rect.x1 > width && rect.y2 - rect.y1 > width)) unsupported();
      QuillaryLegacyInk::Options options;
      if (const auto interior = valueOf(e, "interior-color")) {
        // No interior colour means no fill, but one that cannot be read refuses the shape instead
        // of leaving it unfilled.
        options.fillColor = xfdfHexColor(*interior);
        if (!options.fillColor) unsupported();
      }
      const QString shape = isSquare ? QStringLiteral("rectangle") : QStringLiteral("ellipse");
      options.shapeKind = shape;
      points_ += 2;
      metadata_ += cost;
      // A shape is stored as two opposite corners, lower values first.
      record({{rect.x1, rect.y1}, {rect.x2, rect.y2}},
             legacyIdentity(QStringLiteral("Quillary XFDF ") + shape + QStringLiteral(" v1:") + suffix),
             std::move(options));
    } else if (isHighlight) {
      if (!children.empty()) unsupported();
      const QStringList items = valueOf(e, "coords").value_or(QString()).trimmed().split(separators());
      // Each quad takes eight numbers. Missing or empty coords split into one empty item, and 1 %
      // 8 refuses it, so at least one quad follows.
      if (items.size() % 8 != 0 || items.size() > kMaxNumbers) unsupported();
      const std::vector<double> v = numbers(items);
      std::vector<LegacyPoint> points;
      for (std::size_t i = 0; i + 1 < v.size(); i += 2) points.push_back({v[i], v[i + 1]});
      for (std::size_t q = 0; q < points.size(); q += 4) {
        const LegacyPoint &p0 = points[q], &p1 = points[q + 1], &p2 = points[q + 2], &p3 = points[q + 3];
        // Corners must come pair by pair along an upright box, compared exactly: 10,20 50,20 10,5
        // 50,5 passes, while the same corners listed around the outline do not. The second form is
        // the same box with x and y exchanged. Slanted and flat quads match neither.
        const bool rows = p0.y == p1.y && p2.y == p3.y && p0.x == p2.x && p1.x == p3.x && p0.x != p1.x &&
                          p0.y != p2.y;
        const bool columns = p0.x == p1.x && p2.x == p3.x && p0.y == p2.y && p1.y == p3.y && p0.y != p1.y &&
                             p0.x != p2.x;
        if (!rows && !columns) unsupported();
      }
      points_ += static_cast<std::int64_t>(points.size());
      metadata_ += cost;
      QuillaryLegacyInk::Options options;
      options.isHighlight = true;
      record(std::move(points), legacyIdentity(QStringLiteral("Quillary XFDF highlight v1:") + suffix),
             std::move(options));
    } else if (isLine) {
      if (!children.empty()) unsupported();
      std::vector<LegacyPoint> ends;
      for (const char* key : {"start", "end"}) {
        const QStringList items = valueOf(e, key).value_or(QString()).trimmed().split(separators());
        if (items.size() != 2) unsupported();
        const std::vector<double> v = numbers(items);
        ends.push_back({v[0], v[1]});
        if (!rect.contains(ends.back())) unsupported();
      }
      // A line whose ends coincide is refused.
      if (ends[0].x == ends[1].x && ends[0].y == ends[1].y) unsupported();
      points_ += 2;
      metadata_ += cost;
      QuillaryLegacyInk::Options options;
      options.isLine = true;
      record(std::move(ends), legacyIdentity(QStringLiteral("Quillary XFDF line v1:") + suffix), std::move(options));
    } else {
      ink(e, children, rect, opacity, cost, record, suffix);
    }
    // Checked after the records are added, which works only because annotation() takes them back
    // when this throws.
    if (points_ > kMaxPoints || metadata_ > kMaxMetadataCost) unsupported();
  }

  // Makes one record per gesture from the single inklist child. The record callback appends to
  // out, so out.size() grows while the loop runs.
  template <typename Record>
  void ink(const XfdfXmlNode&, const std::vector<const XfdfXmlNode*>& children, const Rect& rect,
           double opacity, std::int64_t cost, const Record& record, const QString& suffix) {
    if (children.size() != 1) unsupported();
    const XfdfXmlNode& list = *children.front();
    if (!inXfdf(list) || list.localName != QLatin1String("inklist") || !onlyDeclarations(list) ||
        list.hasNonBlankText())
      unsupported();
    const std::vector<const XfdfXmlNode*> strokes = elementChildren(list);
    if (strokes.empty() || strokes.size() + out.size() > kMaxRecords) unsupported();
    // Several strokes become separate records, and translucent ones would darken where they cross,
    // so only opaque groups are taken.
    if (strokes.size() >= 2 && opacity != 1) unsupported();
    std::optional<QByteArray> group;
    // Ties the strokes of one annotation together; a single stroke gets no group.
    if (strokes.size() >= 2) group = legacyIdentity(QStringLiteral("Quillary XFDF ink group v1:") + suffix);
    static const QRegularExpression kGestureSeparators(QStringLiteral("[,;\\s]+"));
    for (const XfdfXmlNode* stroke : strokes) {
      // Charged for each gesture, since every record carries its own copy of the metadata.
      metadata_ += cost;
      if (!inXfdf(*stroke) || stroke->localName != QLatin1String("gesture") || !onlyDeclarations(*stroke) ||
          stroke->hasElementChildren())
        unsupported();
      // Semicolons separate too, so "10,10;20,15" gives four items and two points.
      const QStringList items = stroke->textContent().split(kGestureSeparators);
      if (items.size() % 2 != 0 || items.size() < 2 || items.size() > kMaxNumbers) unsupported();
      const std::vector<double> v = numbers(items);
      std::vector<LegacyPoint> points;
      points.reserve(v.size() / 2);
      for (std::size_t i = 0; i < v.size(); i += 2) {
        points.push_back({v[i], v[i + 1]});
        if (!rect.contains(points.back())) unsupported();
      }
      points_ += static_cast<std::int64_t>(points.size());
      QuillaryLegacyInk::Options options;
      options.groupIdentity = group;
      // Numbered by the record's place in the output, not by annotation index, so it must be read
      // before the record is added. Accepting or refusing an earlier annotation differently shifts
      // the ids of all later ink records.
      const QString seed = QStringLiteral("Quillary XFDF ink v1:") + digest_ + u':' + QString::number(out.size());
      record(std::move(points), legacyIdentity(seed), std::move(options));
    }
  }
};

}  // namespace

// Parsing happens outside the per-annotation handling, so an error raised by the parser ends the
// pass instead of counting as a skipped annotation.
QuillaryXfdfInkMigration QuillaryXfdfInkMigration::_prepare(const QuillaryXfdfInventory& inventory) {
  const XfdfXmlNode root = parseXfdfXmlTree(inventory.xfdf().toUtf8());
  FirstPass pass(inventory);
  // Runs on across several annots elements and also counts refused annotations, so an index always
  // names the same element of the document. Ids depend on it.
  std::int64_t k = 0;
  for (const XfdfXmlNode& annots : root.children) {
    // Only the local name is tested here; the namespace is checked on each annotation.
    if (!annots.isElement() || annots.localName != QLatin1String("annots")) continue;
    for (const XfdfXmlNode& e : annots.children) {
      if (!e.isElement()) continue;
      pass.annotation(e, k);
      ++k;
    }
  }
  return QuillaryXfdfInkMigration(inventory, std::move(pass.out), pass.skipped > 0);
}

}  // namespace quillary_vexa
