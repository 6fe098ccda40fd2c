/*
 * Turns text markup and stamp annotations into legacy records. Markup coordinates are first read
 * into parallelograms, which then become plain highlight or line records, images or vector paths,
 * depending on their shape and the annotation's kind. A stamp's data text is checked and decoded
 * into one image record. Results go into the Context passed in, and input that breaks a rule ends
 * in refuse().
 */
#include "controller/xfdf_markup_migration.h"

#include "utils/base64.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillary_vexa::expanded {

namespace {

constexpr qsizetype kMaxCoordinates = 16384;
constexpr qsizetype kMaxImageData = 12'582'912;
constexpr qsizetype kMaxStampBytes = 8'388'608;
constexpr double kMaxWaveSamples = 8190;

// p0 to p1 along one edge of the text line, p2 to p3 along the opposite edge.
struct Quad {
  LegacyPoint p0, p1, p2, p3;
  bool upright = false;
};

LegacyPoint operator+(LegacyPoint a, LegacyPoint b) { return {a.x + b.x, a.y + b.y}; }
LegacyPoint operator-(LegacyPoint a, LegacyPoint b) { return {a.x - b.x, a.y - b.y}; }
LegacyPoint operator*(LegacyPoint a, double f) { return {a.x * f, a.y * f}; }

// Eight numbers make one quad, so at most 2,048 quads come back. Empty coordinates split into a
// single empty item and fail the multiple-of-eight test, so the result is never empty.
std::vector<Quad> quads(const Annotation& a) {
  const QStringList items = a.attribute("coords").value_or(QString()).trimmed().split(dashSeparators());
  if (items.size() % 8 != 0 || items.size() > kMaxCoordinates) refuse();
  std::vector<Quad> out;
  for (qsizetype i = 0; i < items.size(); i += 8) {
    LegacyPoint p[4];
    for (int k = 0; k < 4; ++k) p[k] = {number(items[i + 2 * k]), number(items[i + 2 * k + 1])};
    Quad q{p[0], p[1], p[2], p[3]};
    const LegacyPoint e1 = q.p1 - q.p0, e2 = q.p2 - q.p0;
    // The cross product is near zero when p0, p1 and p2 lie on one line. The negated comparison
    // refuses NaN as well.
    if (!(std::abs(e1.x * e2.y - e1.y * e2.x) >= 1e-8)) refuse();
    // p3 must equal p1 + p2 - p0 within 0.001 on each axis: (0,10), (100,10), (0,0) call for
    // (100,0).
    if (!(std::abs(q.p3.x - q.p1.x - q.p2.x + q.p0.x) <= 0.001) ||
        !(std::abs(q.p3.y - q.p1.y - q.p2.y + q.p0.y) <= 0.001))
      refuse();
    // The text edge may run horizontally or vertically. The comparison is exact, so even a slight
    // tilt counts as not upright.
    q.upright = (q.p0.y == q.p1.y && q.p2.y == q.p3.y && q.p0.x == q.p2.x && q.p1.x == q.p3.x) ||
                (q.p0.x == q.p1.x && q.p2.x == q.p3.x && q.p0.y == q.p2.y && q.p1.y == q.p3.y);
    out.push_back(q);
  }
  return out;
}

void highlight(Context& run, const std::vector<Quad>& all) {
  const Annotation& a = run.annotation();
  if (std::all_of(all.begin(), all.end(), [](const Quad& q) { return q.upright; })) {
    std::vector<LegacyPoint> points;
    for (const Quad& q : all) points.insert(points.end(), {q.p0, q.p1, q.p2, q.p3});
    run.add(QStringLiteral("highlight"), std::move(points), {});
    return;
  }
  std::vector<LegacyVectorPath> paths;
  // The outline goes p0, p1, p3, p2 because both edges point the same way; taking the points in
  // numeric order would make it cross itself.
  for (const Quad& q : all) paths.push_back(LegacyVectorPath{{q.p0, q.p1, q.p3, q.p2}, 0, a.colour, true});
  run.appearance(paths, true);
}

// Underline (at the opposite edge) or strikeout (halfway), one record per quad.
void decoration(Context& run, const std::vector<Quad>& all, double fraction) {
  const Annotation& a = run.annotation();
  for (std::size_t q = 0; q < all.size(); ++q) {
    const Quad& quad = all[q];
    const LegacyPoint from = quad.p0 + (quad.p2 - quad.p0) * fraction;
    const LegacyPoint to = quad.p1 + (quad.p3 - quad.p1) * fraction;
    AddOptions options;
    options.role = QStringLiteral("decoration:") + QString::number(q);
    // A quad with a vertical text edge is upright too, but it takes the image route below.
    if (quad.upright && quad.p0.y == quad.p1.y) {
      run.add(QStringLiteral("line"), {from, to}, std::move(options));
      continue;
    }
    QByteArray png = legacyVectorPng({LegacyVectorPath{{from, to}, a.strokeWidth, std::nullopt, false}},
                                     a.rect.array(), a.colour, run.rasterBudget());
    // The size has to be read before the array is moved into the options.
    run.chargeImage(png.size());
    options.image = std::move(png);
    run.add(QStringLiteral("image"), corners(a.rect, 0), std::move(options));
  }
}

void squiggly(Context& run, const std::vector<Quad>& all) {
  const double w = run.annotation().strokeWidth;
  std::vector<LegacyVectorPath> paths;
  for (const Quad& quad : all) paths.push_back(LegacyVectorPath{squigglyWave(quad.p0, quad.p2, quad.p3, w), w, std::nullopt, true});
  run.appearance(paths, false);
}

}  // namespace

std::vector<LegacyPoint> squigglyWave(LegacyPoint p0, LegacyPoint p2, LegacyPoint p3, double w) {
  const LegacyPoint d = p3 - p2;
  const double length = std::hypot(d.x, d.y);
  if (!(length > 0)) refuse();  // no direction to draw the wave in
  const LegacyPoint normal{-d.y / length, d.x / length};
  const LegacyPoint up = p0 - p2;
  const double t = up.x * normal.x + up.y * normal.y;
  const double side = t >= 0 ? 1 : -1;
  // At or below the stroke width the amplitude computed next would be zero or negative.
  if (!(std::abs(t) > w)) refuse();
  // With w 1 and t 12 the amplitude is min(1, 2.75) = 1 and the offset 1.5. The centre line then
  // swings between 0.5 and 2.5 from the edge, and the stroke covers 0 to 3.
  const double amplitude = std::min(std::max(w, 1.0), (std::abs(t) - w) / 4);
  const double offset = amplitude + w / 2;
  const double unit = std::max(amplitude, 0.1);
  // A wave is about four units long, so a length of 100 at unit 1 gives 25 waves and 300 samples.
  // The floor of 0.1 on the unit keeps a tiny amplitude from multiplying the waves.
  const double waves = std::max(1.0, std::round(length / (4 * unit)));
  // Capping before the cast keeps a very long edge from overflowing int. Beyond 682 waves there
  // are fewer than twelve samples for each.
  const int samples = static_cast<int>(std::min(12 * waves, kMaxWaveSamples));
  std::vector<LegacyPoint> points;
  points.reserve(static_cast<std::size_t>(samples) + 1);
  for (int j = 0; j <= samples; ++j) {
    const double at = static_cast<double>(j) / samples;
    const double rise = std::sin(2 * std::numbers::pi * waves * at) * amplitude + offset;
    points.push_back(p2 + d * at + normal * (side * rise));
  }
  return points;
}

void migrateMarkup(Context& run) {
  const Annotation& a = run.annotation();
  const std::vector<Quad> all = quads(a);
  if (a.kind == QLatin1String("highlight"))
    highlight(run, all);
  else if (a.kind == QLatin1String("underline"))
    decoration(run, all, 1);
  else if (a.kind == QLatin1String("strikeout"))
    decoration(run, all, 0.5);
  else if (a.kind == QLatin1String("squiggly"))
    squiggly(run, all);
  else
    refuse();
}

void migrateStamp(Context& run) {
  const Annotation& a = run.annotation();
  const QString data = run.plain(a.child("imagedata"), kMaxImageData, false).trimmed();
  static const QLatin1String kPng("data:image/png;base64,"), kJpeg("data:image/jpeg;base64,");
  // -1 stands for neither prefix; a prefix with nothing after it is refused as well.
  const qsizetype head = data.startsWith(kPng) ? kPng.size() : data.startsWith(kJpeg) ? kJpeg.size() : -1;
  if (head < 0 || head == data.size()) refuse();
  QByteArray base64;
  base64.reserve(data.size() - head);
  for (qsizetype i = head; i < data.size(); ++i) {
    const QChar c = data[i];
    // White space is dropped so that wrapped data decodes; where "=" may stand is left to the
    // decoder.
    if (c.isSpace()) continue;
    const char16_t u = c.unicode();
    const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                         u == '/' || u == '=';
    if (!allowed) refuse();
    base64.append(static_cast<char>(u));
  }
  const std::optional<QByteArray> bytes = talvo::decodeBase64(base64);
  if (!bytes || bytes->isEmpty() || bytes->size() > kMaxStampBytes) refuse();
  run.chargeImage(bytes->size());
  AddOptions options;
  options.image = *bytes;
  run.add(QStringLiteral("image"), corners(a.rect, a.rotation), std::move(options));
}

}  // namespace quillary_vexa::expanded
