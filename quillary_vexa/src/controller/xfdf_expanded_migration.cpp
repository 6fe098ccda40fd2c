/*
 * Turns the annotations of an XFDF inventory into stored ink, shape, image, text and comment
 * records, refusing what cannot be carried over faithfully. A run may first take over records from
 * a simpler ink pass, then walks the XML elements in document order; for each it fills one shared
 * current annotation with the common checks before a kind-specific step emits records. Kinds
 * handled elsewhere reach the same run through the Context interface, so their records pass the
 * same checks in add. Simple geometry stays editable records, while dashes, line ends and filled
 * polygons are rasterised into one image over the annotation's rectangle. Running totals bound the
 * work, and with omission on a refused annotation is rolled back and counted instead of ending the
 * run.
 */
#include "controller/xfdf_expanded_migration.h"

#include "controller/xfdf_expanded_context.h"
#include "controller/xfdf_markup_migration.h"
#include "controller/xfdf_text_migration.h"

#include "reader_errors/quillary_errors.h"
#include "utils/crypto.h"
#include "xfdf/xfdf_numbers.h"
#include "xfdf/xfdf_xml.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>
#include <map>
#include <numbers>

namespace quillary_vexa {

using talvo::QuillaryXfdfError;

namespace expanded {

void refuse() { throw QuillaryXfdfError(QStringLiteral("unsupported_legacy_annotation")); }

// The pattern is a function-local static, so it is compiled once on the first call and the
// returned reference stays valid for later callers.
const QRegularExpression& valueSeparators() {
  static const QRegularExpression kPattern(QStringLiteral("[,;\\s]+"));
  return kPattern;
}

const QRegularExpression& dashSeparators() {
  static const QRegularExpression kPattern(QStringLiteral("[,\\s]+"));
  return kPattern;
}

double number(const std::optional<QString>& text, double min, double max) {
  const std::optional<double> value = boundedXfdfNumber(text.value_or(QString()), min, max);
  if (!value) refuse();
  return *value;
}

// Splitting keeps empty items, so absent or blank text yields one empty item and fails a count of
// 2 or 4. The ends are trimmed of white space only: "1,2," gives three items and is refused where
// two are expected.
std::vector<double> values(const std::optional<QString>& text, qsizetype count) {
  const QStringList items = text.value_or(QString()).trimmed().split(valueSeparators());
  if (items.size() != count) refuse();
  std::vector<double> out;
  out.reserve(items.size());
  for (const QString& item : items) out.push_back(number(item));
  return out;
}

// The fallback goes through the same parser as a given value, so a malformed fallback refuses too.
LegacyColor color(const std::optional<QString>& value, const QString& fallback) {
  const std::optional<LegacyColor> colour = xfdfHexColor(value.value_or(fallback));
  if (!colour) refuse();
  return *colour;
}

// An attribute that is present but empty comes back as an empty string, not as absent. Callers'
// value_or defaults therefore apply only when the attribute is missing altogether.
std::optional<QString> valueOf(const XfdfXmlNode& element, const char* name) {
  const XfdfXmlAttribute* attribute = element.attribute(QLatin1String(name));
  if (!attribute) return std::nullopt;
  return attribute->value;
}

std::int64_t utf8Length(const QString& text) { return text.toUtf8().size(); }

std::vector<LegacyPoint> corners(const Rect& r, std::int64_t rotation) {
  const LegacyPoint cycle[4] = {{r.x1, r.y2}, {r.x2, r.y2}, {r.x2, r.y1}, {r.x1, r.y1}};
  // The double modulo keeps the index in 0..3 for negative turns, since C++ remainders take the
  // sign of the dividend. For -90 it computes (-1 + 4) % 4 = 3, so the list starts at (x1, y1);
  // for 90 it starts at (x2, y2).
  const int start = static_cast<int>(((rotation / 90) % 4 + 4) % 4);
  std::vector<LegacyPoint> out;
  for (int i = 0; i < 4; ++i) out.push_back(cycle[(start + i) % 4]);
  return out;
}

const XfdfXmlNode* Annotation::child(const char* name) const {
  const auto it = children.find(QLatin1String(name));
  return it == children.end() ? nullptr : it->second;
}

std::optional<QString> Annotation::attribute(const char* name) const { return valueOf(*element, name); }

bool Annotation::has(const char* name) const { return element->attribute(QLatin1String(name)) != nullptr; }

}  // namespace expanded

namespace {

using namespace expanded;
using Limits = QuillaryExpandedLimits;

// Pairs of numbers from untrimmed items; an odd count or a bad number refuses.
std::vector<LegacyPoint> pointsOf(const QStringList& items) {
  // Items come from text that was not trimmed, so white space before the first number leaves an
  // empty item: " 1,2" splits into three items and is refused as odd.
  if (items.size() % 2 != 0) refuse();
  std::vector<LegacyPoint> points;
  points.reserve(items.size() / 2);
  for (qsizetype i = 0; i < items.size(); i += 2) points.push_back({number(items[i]), number(items[i + 1])});
  return points;
}

// A namespace in scope for the node's name must be the XFDF one.
bool namespaceAllowed(const XfdfXmlNode& node) {
  return !node.namespaceUri || node.namespaceUri->startsWith(QLatin1String("unbound:")) ||
         *node.namespaceUri == kXfdfNamespace;
}

// Character data directly inside, CDATA sections aside.
bool hasNonBlankDirectText(const XfdfXmlNode& node) {
  for (const XfdfXmlNode& child : node.children)
    if (child.kind == XfdfXmlNode::Kind::text && !child.value.trimmed().isEmpty()) return true;
  return false;
}

// Collects text in document order, descending into child elements. Its caller plain has already
// refused element children, so there it just joins the element's own text pieces.
void joinText(const XfdfXmlNode& node, QString& out) {
  for (const XfdfXmlNode& child : node.children) {
    if (child.isText())
      out += child.value;
    else if (child.isElement())
      joinText(child, out);
  }
}

// Stricter than the attribute check in common: a namespace declaration fails here as well, whereas
// common skips over it.
bool onlyUnprefixed(const XfdfXmlNode& element, const QStringList& allowed) {
  for (const XfdfXmlAttribute& attribute : element.attributes)
    if (!attribute.prefix.isEmpty() || attribute.isNamespaceDeclaration ||
        !allowed.contains(attribute.qualifiedName))
      return false;
  return true;
}

// Attribute names permitted per annotation kind. An empty list means the kind itself is
// unsupported, which is how common tells, so a new kind needs an entry here as well as a branch in
// examine.
const QStringList& allowedAttributes(const QString& kind) {
  static const QStringList kCommon = {"page", "rect",  "color",        "width", "opacity", "name",    "title",
                                      "subject", "date", "creationdate", "flags", "style", "IT", "rotation"};
  static const std::map<QString, QStringList> kByKind = {
      {"ink", kCommon + QStringList{"dashes", "inreplyto", "replyType"}},
      {"line", kCommon + QStringList{"dashes", "start", "end", "head", "tail"}},
      {"square", kCommon + QStringList{"dashes", "interior-color", "fringe"}},
      {"circle", kCommon + QStringList{"dashes", "interior-color", "fringe"}},
      {"polygon", kCommon + QStringList{"dashes", "interior-color", "fringe", "vertices"}},
      {"polyline", kCommon + QStringList{"dashes", "head", "tail", "vertices"}},
      {"highlight", kCommon + QStringList{"coords"}},
      {"underline", kCommon + QStringList{"coords"}},
      {"strikeout", kCommon + QStringList{"coords"}},
      {"squiggly", kCommon + QStringList{"coords"}},
      {"freetext", kCommon + QStringList{"TextColor", "FontSize", "justification", "fringe"}},
      {"stamp", kCommon + QStringList{"icon"}},
      {"text", kCommon + QStringList{"icon"}},
  };
  static const QStringList kNone;
  const auto it = kByKind.find(kind);
  return it == kByKind.end() ? kNone : it->second;
}

// State for a single pass over one inventory. The index and totals are not reset and the records
// are moved out at the end, so a Run object serves one call of run.
class Run final : public Context {
 public:
  Run(const QuillaryXfdfInventory& inventory, bool omitUnsupported)
      : inventory_(inventory), digest_(inventory.digest()), omit_(omitUnsupported) {}

  QuillaryXfdfInkMigration run() {
    std::map<std::int64_t, std::vector<QuillaryLegacyInk>> firstPass;
    if (inventory_.plainCoordinates()) {
      // The ink pass is consulted only when no page matrices have to be applied. Its records are
      // grouped by annotation index because one annotation may have produced several strokes.
      const QuillaryXfdfInkMigration first = QuillaryXfdfInkMigration::_prepare(inventory_);
      for (const QuillaryLegacyInk& record : first.strokes()) firstPass[record.annotationIndex()].push_back(record);
    }
    // The tree must stay alive for the whole walk: the current annotation and its child map hold
    // plain pointers into it.
    const XfdfXmlNode root = parseXfdfXmlTree(inventory_.xfdf().toUtf8());
    if (!inventory_.plainCoordinates()) readPageMatrices(root);
    for (const XfdfXmlNode& annots : root.children) {
      if (!annots.isElement() || annots.localName != QLatin1String("annots")) continue;
      for (const XfdfXmlNode& element : annots.children) {
        if (!element.isElement()) continue;
        // An annotation that already has records from the first pass is taken over unchanged and
        // not examined again. This relies on index_ counting elements the way that pass did.
        if (const auto found = firstPass.find(index_); found != firstPass.end()) {
          records_.insert(records_.end(), found->second.begin(), found->second.end());
        } else {
          guarded(element);
        }
        // The index advances for taken-over, examined and omitted elements alike, and continues
        // across several annots blocks. Identities are built from it, so skipping an increment
        // would shift those of later annotations.
        ++index_;
      }
    }
    // This check runs outside guarded, so exceeding a total here ends the run even when
    // unsupported annotations are being omitted.
    finalTotals();
    return QuillaryXfdfInkMigration(inventory_, std::move(records_), skipped_ > 0);
  }

 private:
  // Held by reference, so the inventory must outlive the run.
  const QuillaryXfdfInventory& inventory_;
  const QString digest_;
  const bool omit_;
  std::vector<QuillaryLegacyInk> records_;
  // Shared by the images of the whole run. It is not part of the snapshot taken in guarded, so
  // whatever a dropped annotation spent of it stays spent.
  LegacyRasterBudget budget_;
  std::int64_t index_ = 0;
  std::int64_t imageBytes_ = 0;
  std::int64_t textBytes_ = 0;
  std::int64_t points_ = 0;
  std::int64_t skipped_ = 0;
  // Overwritten for each element in examine. The kind handlers read it instead of taking
  // parameters, so it is meaningful only while one annotation is being examined.
  Annotation a_;
  std::optional<XfdfMatrix> defaultMatrix_;
  std::map<int, XfdfMatrix> pageMatrices_;

  // The file's coordinates of a page are placed in its PDF user space by the page's own matrix,
  // else the default one; the inventory has already refused any matrix that does not parse.
  void readPageMatrices(const XfdfXmlNode& root) {
    for (const XfdfXmlNode& pages : root.children) {
      if (!pages.isElement() || pages.localName != QLatin1String("pages")) continue;
      for (const XfdfXmlNode& child : pages.children) {
        if (!child.isElement()) continue;
        const XfdfXmlAttribute* matrixText = child.attribute(QStringLiteral("matrix"));
        const std::optional<XfdfMatrix> matrix = matrixText ? parseXfdfMatrix(matrixText->value) : std::nullopt;
        if (!matrix) continue;
        // The first usable default matrix wins, and emplace below likewise keeps the first matrix
        // given for a page. Page numbers are held to 0..9999, the same range common accepts, which
        // keeps the cast to int in range.
        if (child.localName == QLatin1String("defmtx") && !defaultMatrix_) defaultMatrix_ = matrix;
        const XfdfXmlAttribute* page = child.attribute(QStringLiteral("page"));
        const std::optional<std::int64_t> number = page ? parseXfdfInteger(page->value) : std::nullopt;
        if (child.localName == QLatin1String("pgmtx") && number && *number >= 0 && *number <= 9999)
          pageMatrices_.emplace(static_cast<int>(*number), *matrix);
      }
    }
  }

  void place(const QString& kind, std::vector<LegacyPoint>& points) {
    const auto found = pageMatrices_.find(a_.page);
    const XfdfMatrix* m = found != pageMatrices_.end() ? &found->second : defaultMatrix_ ? &*defaultMatrix_ : nullptr;
    if (!m) return;
    for (LegacyPoint& p : points) {
      const LegacyPoint from = p;
      // The matrix acts as x' = m0*x + m2*y + m4 and y' = m1*x + m3*y + m5. With 1 0 0 -1 0 792,
      // the point (10, 700) lands on (10, 92). Both new coordinates are computed from the saved
      // copy, since p is being overwritten.
      p = {(*m)[0] * from.x + (*m)[2] * from.y + (*m)[4], (*m)[1] * from.x + (*m)[3] * from.y + (*m)[5]};
      // Written as a negated comparison so that NaN, which fails any ordering test, is refused
      // along with values out of range.
      if (!(std::abs(p.x) <= 1e9) || !(std::abs(p.y) <= 1e9)) refuse();
    }
    // A shape is given by its lower-left and upper-right corners, which a flip or turn exchanges.
    if ((kind == QLatin1String("rectangle") || kind == QLatin1String("ellipse")) && points.size() == 2) {
      // Under the flip 1 0 0 -1 0 792, corners (10, 700) and (50, 720) become (10, 92) and (50,
      // 72). Taking minima and maxima restores the order as (10, 72) and (50, 92), which the size
      // check in add depends on.
      const LegacyPoint a = points[0], b = points[1];
      points = {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
    }
  }

  void guarded(const XfdfXmlNode& element) {
    // Snapshot of what an annotation can add before it fails. One that emitted three records and
    // refuses on the fourth must leave none of them, nor their share of the totals, behind.
    const std::size_t records = records_.size();
    const std::int64_t images = imageBytes_, text = textBytes_, points = points_;
    try {
      examine(element);
    } catch (const QuillaryXfdfError&) {
      if (!omit_) throw;
      records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(records), records_.end());
      imageBytes_ = images;
      textBytes_ = text;
      points_ = points;
      ++skipped_;
    }
  }

  // The name carries the record's role and the index its annotation, so records of one annotation
  // get distinct input only if their roles or parts differ. Reusing a role within an annotation
  // would repeat an identity.
  QByteArray identity(const QString& name, int part) const {
    return legacyIdentity(QStringLiteral("Quillary XFDF ") + name + QStringLiteral(" v2:") + digest_ + u':' +
                          QString::number(index_) + u':' + QString::number(part));
  }

  Annotation& annotation() override { return a_; }
  LegacyRasterBudget& rasterBudget() override { return budget_; }

  void chargeImage(std::int64_t bytes) override {
    imageBytes_ += bytes;
    if (imageBytes_ > Limits::kMaxImageBytes) refuse();
  }

  // The default for chargeText belongs to Run's own declaration. Code calling through Context must
  // pass the argument, because default arguments follow the static type.
  QString plain(const XfdfXmlNode* element, qsizetype limit, bool chargeText = true) override {
    if (!element) return {};
    if (element->hasElementChildren()) refuse();
    for (const XfdfXmlAttribute& attribute : element->attributes)
      if (attribute.qualifiedName != QLatin1String("xml:space") && attribute.qualifiedName != QLatin1String("xmlns"))
        refuse();
    QString text;
    joinText(*element, text);
    // CR LF is replaced before lone CR; the other way round each Windows line end would become two
    // line feeds.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    const std::int64_t bytes = utf8Length(text);
    // The limit is in UTF-8 bytes after line ends are normalised, so a two-byte character counts
    // twice and a CR LF pair once. An embedded null character is refused whatever the length.
    if (bytes > limit || text.contains(QChar(u'\0'))) refuse();
    if (chargeText) textBytes_ += bytes;
    if (textBytes_ > Limits::kMaxTextBytes) refuse();
    return text;
  }

  // The rectangle's edges count as inside. Points are compared in the file's own coordinates, so
  // this has to happen before place moves them.
  void validatePoints(const std::vector<LegacyPoint>& points) const {
    for (const LegacyPoint& p : points)
      if (p.x < a_.rect.x1 || p.x > a_.rect.x2 || p.y < a_.rect.y1 || p.y > a_.rect.y2) refuse();
  }

  void add(const QString& kind, std::vector<LegacyPoint> points, AddOptions options = {}) override {
    if (records_.size() >= Limits::kMaxRecords) refuse();
    if (points.empty() || points.size() > Limits::kMaxRecordPoints) refuse();
    // These kinds must lie within the annotation's rectangle as given in the file, hence the test
    // ahead of place. Other kinds are not tested here, so a handler that turns points into an
    // image validates them itself first.
    if (kind == QLatin1String("ink") || kind == QLatin1String("marker") || kind == QLatin1String("line") ||
        kind == QLatin1String("polygon"))
      validatePoints(points);
    points_ += static_cast<std::int64_t>(points.size());
    if (points_ > Limits::kMaxPoints) refuse();
    place(kind, points);
    // The engine judges the placed shape: a page matrix may shrink, flip or shear it.
    const double width = options.strokeWidth.value_or(a_.strokeWidth);
    // Ends are compared exactly after placement, so two distinct points that a matrix collapses
    // onto each other are refused as well.
    if (kind == QLatin1String("line") &&
        (points.size() < 2 || (points[0].x == points[1].x && points[0].y == points[1].y)))
      refuse();
    if (kind == QLatin1String("rectangle") || kind == QLatin1String("ellipse")) {
      const double h = width * 0.5;
      if (points.size() != 2 || !(std::isfinite(h) && h > 0 && 2 * h < points[1].x - points[0].x &&
                                  2 * h < points[1].y - points[0].y))
        refuse();
    }
    if (kind == QLatin1String("highlight")) {
      // Points come in groups of four, one group per highlighted box, and a partial group would
      // make the reads at k + 3 overrun.
      if (points.size() % 4 != 0) refuse();
      for (std::size_t k = 0; k < points.size(); k += 4) {
        const LegacyPoint &p0 = points[k], &p1 = points[k + 1], &p2 = points[k + 2],
                          &p3 = points[k + 3];
        // Accepts an upright box whose first two corners share a row, such as (0,10), (50,10),
        // (0,0), (50,0).
        const bool rowsFirst = p0.y == p1.y && p2.y == p3.y && p0.x == p2.x && p1.x == p3.x &&
                               p0.x != p1.x && p0.y != p2.y;
        // Accepts the same box with its first two corners sharing a column. A quarter turn by the
        // matrix 0 1 -1 0 0 0 maps the example to (-10,0), (-10,50), (0,0), (0,50), which has this
        // form. A slanted or zero-area box matches neither form and is refused.
        const bool columnsFirst = p0.x == p1.x && p2.x == p3.x && p0.y == p2.y && p1.y == p3.y &&
                                  p0.y != p1.y && p0.x != p2.x;
        if (!rowsFirst && !columnsFirst) refuse();
      }
    }
    const QString index = QString::number(index_);
    QuillaryLegacyInk::Options fields;
    fields.kind = kind;
    fields.applicationDigest = talvo::hexSha256(
        (QStringLiteral("Quillary legacy output v1:") + digest_ + u':' + index + u':' + options.role).toUtf8());
    fields.textPayload = std::move(options.text);
    fields.appearancePayload = std::move(options.appearancePayload);
    fields.imageBytes = std::move(options.image);
    fields.fillColor = options.fill;
    fields.groupIdentity = std::move(options.group);
    // The opacity is stored on the record rather than drawn into its content, so an image made of
    // several paths is faded once as a whole.
    records_.emplace_back(a_.page, index_, options.strokeWidth.value_or(a_.strokeWidth), a_.opacity,
                          options.tint.value_or(a_.colour), std::move(points),
                          identity(QStringLiteral("annotation:") + options.role, 0), a_.metadata, std::move(fields));
  }

  // The image covers the annotation's rectangle in file coordinates, and add then places its
  // corners with the page matrix. Dash, fill and line-end geometry is thus drawn before placement.
  void appearance(const std::vector<LegacyVectorPath>& paths, bool blend = false) override {
    QByteArray png = legacyVectorPng(paths, a_.rect.array(), a_.colour, budget_);
    chargeImage(png.size());
    AddOptions options;
    options.image = std::move(png);
    add(blend ? QStringLiteral("multiplyImage") : QStringLiteral("image"), corners(a_.rect, 0), std::move(options));
  }

  void examine(const XfdfXmlNode& element) {
    // Starts from a fresh annotation so that dashes, blend, metadata or child pointers from the
    // previous element, including one that refused midway, cannot leak into this one.
    a_ = Annotation{};
    a_.element = &element;
    common(element);
    const QString& kind = a_.kind;
    if (kind == QLatin1String("ink"))
      ink();
    else if (kind == QLatin1String("square") || kind == QLatin1String("circle"))
      shape();
    else if (kind == QLatin1String("line"))
      line();
    else if (kind == QLatin1String("polygon") || kind == QLatin1String("polyline"))
      polygon();
    else if (kind == QLatin1String("freetext"))
      migrateFreeText(*this);
    else if (kind == QLatin1String("text"))
      migrateNote(*this);
    else if (kind == QLatin1String("stamp"))
      migrateStamp(*this);
    else
      migrateMarkup(*this);
    // Notes and free text handle their contents in their own handlers. For the other kinds a
    // non-blank contents element becomes an extra comment record beside the graphic one, under its
    // own role so that their identities differ.
    if (kind != QLatin1String("text") && kind != QLatin1String("freetext") && !a_.contents.trimmed().isEmpty()) {
      AddOptions options;
      options.role = QStringLiteral("comment");
      options.text = textPayload(*this, a_.contents);
      add(QStringLiteral("comment"), corners(a_.rect, 0), std::move(options));
    }
  }

  // Validates what the kinds share and fills the current annotation. The order matters: page,
  // rectangle and stroke width are set before the dash, custom data and popup checks that read
  // them, and the child map is filled before any child is looked up.
  void common(const XfdfXmlNode& e) {
    if (!namespaceAllowed(e)) refuse();
    a_.kind = e.localName;
    const QStringList& allowed = allowedAttributes(a_.kind);
    if (allowed.isEmpty()) refuse();
    for (const XfdfXmlAttribute& attribute : e.attributes) {
      if (attribute.isNamespaceDeclaration) continue;
      if (!attribute.prefix.isEmpty() || !allowed.contains(attribute.localName)) refuse();
    }
    if (hasNonBlankDirectText(e)) refuse();
    if (const auto flags = a_.attribute("flags")) {
      // Empty items are tolerated, so "print," passes, but any flag other than print refuses,
      // because the records have nowhere to express it.
      for (const QString& item : flags->split(u','))
        if (!item.trimmed().isEmpty() && item.trimmed() != QLatin1String("print")) refuse();
    }
    const QString style = a_.attribute("style").value_or(QStringLiteral("solid"));
    if (style != QLatin1String("solid") && style != QLatin1String("dash") && style != QLatin1String("dashed"))
      refuse();
    if (const auto it = a_.attribute("IT")) {
      if (*it != QLatin1String("InkHighlight") && *it != QLatin1String("FreeTextTypeWriter") &&
          *it != QLatin1String("FreeText"))
        refuse();
    }
    if (a_.has("inreplyto") || a_.has("replyType")) refuse();
    const std::optional<std::int64_t> page = parseXfdfInteger(a_.attribute("page").value_or(QString()));
    if (!page || *page < 0 || *page > 9999) refuse();
    a_.page = static_cast<int>(*page);
    const std::vector<double> r = values(a_.attribute("rect"), 4);
    a_.rect = {r[0], r[1], r[2], r[3]};
    if (a_.rect.x2 < a_.rect.x1 || a_.rect.y2 < a_.rect.y1) refuse();
    a_.opacity = number(a_.attribute("opacity").value_or(QStringLiteral("1")), 0.05, 1);
    const bool textual = a_.kind == QLatin1String("freetext") || a_.kind == QLatin1String("stamp") ||
                         a_.kind == QLatin1String("text");
    // Text-bearing kinds may have no border, so their width defaults to 0 and may be as low as 0.
    // The others default to 1 and must be at least 0.25.
    a_.width = number(a_.attribute("width").value_or(textual ? QStringLiteral("0") : QStringLiteral("1")),
                      textual ? 0 : 0.25, 40);
    // A zero width becomes a stroke width of 1, because records need a usable stroke, while width
    // keeps the 0 for handlers that must know there is no border.
    a_.strokeWidth = a_.width == 0 ? 1 : a_.width;
    a_.colour = color(a_.attribute("color"));
    dashPattern(style);
    const std::optional<std::int64_t> rotation = parseXfdfInteger(a_.attribute("rotation").value_or(QStringLiteral("0")));
    // Negative and larger multiples such as -90 or 450 pass here; corners reduces them to a
    // quarter turn.
    if (!rotation || *rotation % 90 != 0) refuse();
    if (*rotation != 0 && a_.kind != QLatin1String("stamp") && a_.kind != QLatin1String("freetext")) refuse();
    a_.rotation = *rotation;
    for (const char* name : kXfdfMetadataNames) {
      const std::optional<QString> value = a_.attribute(name);
      if (!value) continue;
      // The limit applies to each metadata value separately and in UTF-8 bytes; finalTotals bounds
      // their sum.
      if (utf8Length(*value) > 4096) refuse();
      a_.metadata.emplace_back(QString::fromLatin1(name), *value);
    }
    children(e);
    if (const XfdfXmlNode* custom = a_.child("trn-custom-data")) customData(*custom);
    // Set before the reference is read: a Multiply there can switch blending on, but Normal does
    // not switch off what the intent has set.
    a_.blend = a_.attribute("IT") == QStringLiteral("InkHighlight");
    if (const XfdfXmlNode* apref = a_.child("apref")) reference(*apref);
    a_.contents = plain(a_.child("contents"), 65536);
    if (const XfdfXmlNode* popup = a_.child("popup")) this->popup(*popup);
  }

  void dashPattern(const QString& style) {
    const std::optional<QString> dashes = a_.attribute("dashes");
    // A dash list makes the annotation dashed even when its style says solid or is missing. A
    // dashed style on a kind that cannot be dashed refuses instead of silently drawing it solid.
    if (style == QLatin1String("solid") && !dashes) return;
    static const QStringList kDashable = {"ink", "line", "square", "circle", "polygon", "polyline"};
    if (!kDashable.contains(a_.kind)) refuse();
    if (!dashes) {
      // Without explicit lengths, dash and gap are each three stroke widths, so a width of 2 gives
      // 6 on and 6 off.
      a_.dashes = std::vector<double>{3 * a_.strokeWidth, 3 * a_.strokeWidth};
      return;
    }
    const QStringList items = dashes->trimmed().split(dashSeparators());
    if (items.size() < 1 || items.size() > 32) refuse();
    std::vector<double> pattern;
    for (const QString& item : items) pattern.push_back(number(item, 0.0001, 10000));
    a_.dashes = std::move(pattern);
  }

  void children(const XfdfXmlNode& e) {
    static const QStringList kEvery = {"contents", "popup", "apref", "trn-custom-data"};
    for (const XfdfXmlNode& child : e.children) {
      if (!child.isElement()) continue;
      // A repeated child name refuses instead of letting one copy win, so the map holds at most
      // one element per name and no content is dropped unnoticed.
      if (!namespaceAllowed(child) || a_.children.count(child.localName) > 0) refuse();
      const QString& name = child.localName;
      const bool allowed = kEvery.contains(name) ||
                           (a_.kind == QLatin1String("ink") && name == QLatin1String("inklist")) ||
                           (a_.kind == QLatin1String("freetext") &&
                            (name == QLatin1String("defaultappearance") || name == QLatin1String("defaultstyle") ||
                             name == QLatin1String("contents-richtext"))) ||
                           (a_.kind == QLatin1String("stamp") && name == QLatin1String("imagedata"));
      if (!allowed) refuse();
      a_.children.emplace(name, &child);
    }
  }

  // Extension data: a JSON object of strings whose keys are known for the annotation's kind.
  void customData(const XfdfXmlNode& custom) {
    if (custom.hasElementChildren() || !custom.textContent().isEmpty() || custom.attributes.size() != 1 ||
        custom.attributes.front().qualifiedName != QLatin1String("bytes"))
      refuse();
    const QByteArray bytes = custom.attributes.front().value.toUtf8();
    if (bytes.size() > 1'048'576) refuse();
    // Values must be strings: anything nested refuses, and is dropped while it is read rather
    // than built.
    bool nested = false;
    const nlohmann::json::parser_callback_t flat = [&nested](int depth, nlohmann::json::parse_event_t event,
                                                             nlohmann::json&) {
      const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                         event == nlohmann::json::parse_event_t::array_start;
      // The outermost object opens at depth 0, so any opening at a greater depth is nesting. A
      // top-level array does not set the flag but fails the object test after parsing.
      if (opens && depth > 0) nested = true;
      return !nested;
    };
    // The final false turns off the parser's exceptions: malformed text comes back as a discarded
    // value and is refused like other bad input, instead of throwing a type that guarded does not
    // catch.
    const nlohmann::json decoded = nlohmann::json::parse(bytes.begin(), bytes.end(), flat, false);
    if (nested || decoded.is_discarded() || !decoded.is_object()) refuse();
    for (const auto& entry : decoded.items()) {
      // Checked before the conversion below, where get<std::string> on a non-string would throw
      // the library's own exception and so bypass omission.
      if (!entry.value().is_string()) refuse();
    }
    for (const auto& entry : decoded.items())
      customValue(QString::fromStdString(entry.key()), QString::fromStdString(entry.value().get<std::string>()));
  }

  // Only judges values and stores nothing. Keys are accepted when their value would not change the
  // result, such as a stamp rotation or text kerning of 0; an unknown key or one belonging to
  // another kind refuses.
  void customValue(const QString& key, const QString& value) const {
    const bool stamp = a_.kind == QLatin1String("stamp"), freeText = a_.kind == QLatin1String("freetext");
    if (stamp && key == QLatin1String("StampRotation")) {
      if (number(value) != 0) refuse();
    } else if (stamp && key == QLatin1String("Zoom")) {
      if (!(number(value, 0.000001, 1e9) > 0)) refuse();
    } else if (freeText && key == QLatin1String("PTSpacingTextKern")) {
      if (number(value) != 0) refuse();
    } else if (freeText && key == QLatin1String("trn-unrotated-rect")) {
      const std::vector<double> v = values(value, 4);
      const std::array<double, 4> rect = a_.rect.array();
      const auto near = [&rect](const std::array<double, 4>& other) {
        for (int i = 0; i < 4; ++i)
          if (!(std::abs(other[i] - rect[i]) <= 0.001)) return false;
        return true;
      };
      // The rectangle may be written as two corners or as a corner with width and height. For the
      // rectangle 10, 20, 110, 70 both "10,20,110,70" and "10,20,100,50" match, with 0.001 of
      // slack per coordinate.
      if (!near({v[0], v[1], v[2], v[3]}) && !near({v[0], v[1], v[0] + v[2], v[1] + v[3]})) refuse();
    } else {
      refuse();
    }
  }

  // The numbers are checked for form and then dropped. The one lasting effect is the blend flag,
  // and Multiply is accepted just for ink and highlight.
  void reference(const XfdfXmlNode& apref) {
    if (apref.hasElementChildren() || !apref.textContent().isEmpty() ||
        !onlyUnprefixed(apref, {"objnum", "gennum", "x", "y", "blend-mode"}))
      refuse();
    for (const char* name : {"objnum", "gennum", "x", "y"}) number(valueOf(apref, name));
    const QString mode = valueOf(apref, "blend-mode").value_or(QStringLiteral("Normal"));
    if (mode == QLatin1String("Multiply")) {
      if (a_.kind != QLatin1String("ink") && a_.kind != QLatin1String("highlight")) refuse();
      a_.blend = true;
    } else if (mode != QLatin1String("Normal")) {
      refuse();
    }
  }

  // Popups produce no record, so this only checks that dropping one is acceptable. A missing page
  // means the annotation's own, and a different one refuses; a missing rectangle also refuses, as
  // it does not give four numbers.
  void popup(const XfdfXmlNode& popup) {
    if (popup.hasElementChildren() || !popup.textContent().isEmpty() ||
        !onlyUnprefixed(popup, {"date", "flags", "name", "open", "page", "rect"}))
      refuse();
    const std::optional<std::int64_t> page =
        parseXfdfInteger(valueOf(popup, "page").value_or(QString::number(a_.page)));
    if (!page || *page != a_.page) refuse();
    static const QStringList kOpen = {"yes", "no", "true", "false"};
    if (!kOpen.contains(valueOf(popup, "open").value_or(QStringLiteral("no")))) refuse();
    values(valueOf(popup, "rect"), 4);
  }

  // ---- Ink, shapes, lines and polygons ----

  void ink() {
    const XfdfXmlNode* list = a_.child("inklist");
    if (!list || !list->attributes.empty() || hasNonBlankDirectText(*list)) refuse();
    std::vector<const XfdfXmlNode*> gestures;
    for (const XfdfXmlNode& child : list->children)
      if (child.isElement()) gestures.push_back(&child);
    if (gestures.empty()) refuse();
    // Several gestures that are translucent or blended are drawn as one image. As separate records
    // they would be composited twice where they cross: at opacity 0.5 the crossing would reach
    // 0.75. A single gesture needs this only when dashed.
    const bool vector = a_.dashes || (gestures.size() >= 2 && (a_.opacity != 1 || a_.blend));
    std::optional<QByteArray> group;
    // Gestures kept as separate records share this identity, which marks them as one annotation. A
    // lone gesture gets no group.
    if (gestures.size() >= 2) group = identity(QStringLiteral("compound"), 0);
    std::vector<LegacyVectorPath> paths;
    int made = 0;
    for (const XfdfXmlNode* gesture : gestures) {
      if (!namespaceAllowed(*gesture) || gesture->localName != QLatin1String("gesture") ||
          !gesture->attributes.empty() || gesture->hasElementChildren())
        refuse();
      const QStringList items = gesture->textContent().split(valueSeparators());
      // At two numbers per point this allows 8192 points in a gesture, checked before any number
      // is parsed.
      if (items.size() > 16384) refuse();
      std::vector<LegacyPoint> points = pointsOf(items);
      // Needed even though add validates ink points, because on the image path add sees only the
      // four corners of the rectangle.
      validatePoints(points);
      if (vector) {
        for (LegacyVectorPath& path : legacyDashedPaths(points, a_.dashes, a_.strokeWidth, true))
          paths.push_back(std::move(path));
      } else {
        AddOptions options;
        options.group = group;
        // Numbering the roles gives each gesture of the annotation its own identity; a shared role
        // would make them identical.
        options.role = QStringLiteral("path:") + QString::number(made++);
        add(a_.blend ? QStringLiteral("marker") : QStringLiteral("ink"), std::move(points), std::move(options));
      }
    }
    if (vector) appearance(paths, a_.blend);
  }

  void shape() {
    std::vector<double> fringe{0, 0, 0, 0};
    if (a_.has("fringe")) fringe = values(a_.attribute("fringe"), 4);
    for (double d : fringe)
      if (d < 0) refuse();
    std::optional<LegacyColor> fill;
    if (a_.has("interior-color")) fill = color(a_.attribute("interior-color"));
    // The fringe insets left, bottom, right and top in that order. A rectangle 0, 0, 100, 50 with
    // fringe 1,2,3,4 becomes 1, 2, 97, 46. Nothing here stops the insets from crossing, so the
    // size checks in add and below catch an inverted box.
    const Rect box{a_.rect.x1 + fringe[0], a_.rect.y1 + fringe[1], a_.rect.x2 - fringe[2], a_.rect.y2 - fringe[3]};
    const bool square = a_.kind == QLatin1String("square");
    if (!a_.dashes) {
      AddOptions options;
      options.fill = fill;
      add(square ? QStringLiteral("rectangle") : QStringLiteral("ellipse"), {{box.x1, box.y1}, {box.x2, box.y2}},
          std::move(options));
      return;
    }
    const double w = a_.strokeWidth, h = w / 2;
    // The box must be larger than the stroke, or the outline, which is pulled in by half a width
    // on each side, would collapse or turn inside out.
    if (!(box.x2 - box.x1 > w) || !(box.y2 - box.y1 > w)) refuse();
    std::vector<LegacyPoint> outline;
    if (square) {
      // The first corner is repeated at the end so the dashes run along the fourth side too. The
      // half-width inset keeps the outer edge of the stroke on the box.
      outline = {{box.x1 + h, box.y1 + h}, {box.x2 - h, box.y1 + h}, {box.x2 - h, box.y2 - h},
                 {box.x1 + h, box.y2 - h}, {box.x1 + h, box.y1 + h}};
    } else {
      const double cx = (box.x1 + box.x2) / 2, cy = (box.y1 + box.y2) / 2;
      const double rx = (box.x2 - box.x1) / 2, ry = (box.y2 - box.y1) / 2;
      // The ellipse becomes 128 straight segments in steps of pi/64, with k = 128 returning to the
      // start to close it. For a box 100 wide and a stroke of 4 the horizontal radius is 48, so
      // the stroke's outer edge reaches 50.
      for (int k = 0; k <= 128; ++k)
        outline.push_back({cx + (rx - h) * std::cos(k * std::numbers::pi / 64), cy + (ry - h) * std::sin(k * std::numbers::pi / 64)});
    }
    std::vector<LegacyVectorPath> paths;
    // The fill goes into the list ahead of the dashes, so painting in list order leaves the dashes
    // on top.
    if (fill) paths.push_back(LegacyVectorPath{outline, 0, fill, true});
    for (LegacyVectorPath& path : legacyDashedPaths(outline, a_.dashes, w)) paths.push_back(std::move(path));
    appearance(paths);
  }

  void line() {
    const QString head = a_.attribute("head").value_or(QStringLiteral("None"));
    const QString tail = a_.attribute("tail").value_or(QStringLiteral("None"));
    const std::vector<double> s = values(a_.attribute("start"), 2);
    const std::vector<double> e = values(a_.attribute("end"), 2);
    const LegacyPoint start{s[0], s[1]}, end{e[0], e[1]};
    // Both ends are checked here because a line with line ends or dashes becomes an image, for
    // which add does not test the original points.
    validatePoints({start, end});
    // A plain line stays an editable line record. Any line end or dash needs paths that such a
    // record cannot hold, so the result is an image instead.
    if (head == QLatin1String("None") && tail == QLatin1String("None") && !a_.dashes) {
      add(QStringLiteral("line"), {start, end});
      return;
    }
    std::vector<LegacyVectorPath> paths = legacyDashedPaths({start, end}, a_.dashes, a_.strokeWidth);
    for (LegacyVectorPath& path : legacyLineEnd(head, end, start, a_.colour, a_.strokeWidth))
      paths.push_back(std::move(path));
    for (LegacyVectorPath& path : legacyLineEnd(tail, start, end, a_.colour, a_.strokeWidth))
      paths.push_back(std::move(path));
    appearance(paths);
  }

  void polygon() {
    const QStringList items = a_.attribute("vertices").value_or(QString()).split(valueSeparators());
    // Six numbers are the minimum, so both polygons and polylines need at least three vertices.
    // That also guarantees the n - 2 access below.
    if (items.size() % 2 != 0 || items.size() < 6 || items.size() > 16384) refuse();
    const std::vector<LegacyPoint> vertices = pointsOf(items);
    validatePoints(vertices);
    const bool closed = a_.kind == QLatin1String("polygon");
    const QString head = a_.attribute("head").value_or(QStringLiteral("None"));
    const QString tail = a_.attribute("tail").value_or(QStringLiteral("None"));
    const bool filled = a_.has("interior-color");
    if (!filled && !a_.dashes && head == QLatin1String("None") && tail == QLatin1String("None")) {
      // An open polyline without decoration is stored as ink, a closed one as a polygon that keeps
      // its vertices without a repeated first point.
      add(closed ? QStringLiteral("polygon") : QStringLiteral("ink"), vertices);
      return;
    }
    std::vector<LegacyPoint> outline = vertices;
    // The stroke needs the first vertex again to draw the closing side, while the fill below uses
    // the vertices as they are.
    if (closed) outline.push_back(vertices.front());
    std::vector<LegacyVectorPath> paths;
    if (filled) paths.push_back(LegacyVectorPath{vertices, 0, color(a_.attribute("interior-color")), true});
    for (LegacyVectorPath& path : legacyDashedPaths(outline, a_.dashes, a_.strokeWidth)) paths.push_back(std::move(path));
    // Line ends take a tip and its neighbour, which an open path has at both extremes. A closed
    // polygon has no free end and its attribute list does not admit head or tail.
    if (!closed) {
      const std::size_t n = vertices.size();
      for (LegacyVectorPath& path : legacyLineEnd(head, vertices[n - 1], vertices[n - 2], a_.colour, a_.strokeWidth))
        paths.push_back(std::move(path));
      for (LegacyVectorPath& path : legacyLineEnd(tail, vertices[0], vertices[1], a_.colour, a_.strokeWidth))
        paths.push_back(std::move(path));
    }
    appearance(paths);
  }

  // ---- Totals over every record, the first pass's included ----

  void finalTotals() const {
    std::int64_t text = 0, points = 0;
    for (const QuillaryLegacyInk& record : records_) {
      // Each metadata entry costs its name, its UTF-8 value and a flat 96, so "title" with "Note"
      // counts 5 + 4 + 96 = 105. Every record carries its own copy, so an ink annotation of three
      // gestures is charged three times.
      for (const auto& [name, value] : record.legacyMetadata()) text += name.size() + utf8Length(value) + 96;
      if (const auto& payload = record.textPayload()) {
        for (const auto& [key, value] : *payload)
          if (key == "text")
            if (const auto* string = std::get_if<std::string>(&value))
              text += static_cast<std::int64_t>(string->size());
      }
      points += static_cast<std::int64_t>(record.points().size());
    }
    if (text > Limits::kMaxTextBytes || points > Limits::kMaxPoints) refuse();
  }
};

}  // namespace

// With omitUnsupported false the first refused annotation throws and no result is returned. With
// it true such annotations are left out and the result is told that something was skipped.
QuillaryXfdfInkMigration _prepareExpanded(const QuillaryXfdfInventory& inventory, bool omitUnsupported) {
  return Run(inventory, omitUnsupported).run();
}

QuillaryXfdfInkMigration _prepareExpandedSupported(const QuillaryXfdfInventory& inventory) {
  return _prepareExpanded(inventory, true);
}

}  // namespace quillary_vexa
