/*
 * Turns the marks of a page into scenes to draw, either one scene for the whole page or an ordered
 * list of batches. In the segmented form a mark goes through appendBatches, which writes it whole
 * or streams its dashes or ribbon pieces into batches flagged as joined to the one before. Paper
 * goes first, the marks follow in the order given, and rotation and revision are stamped on every
 * batch at the end. Page builds work from a snapshot of the shared page. Two bitwise comparisons
 * tell whether marks or pages would draw alike.
 */
#include <cmath>
#include <cstring>
#include <variant>

#include "desktop/error.h"
#include "document/page_scene.h"
#include "document/scene_paths.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/stroke_pattern.h"
#include "drawing/geometry/tape_pattern.h"
#include "drawing/geometry/variable_ink.h"

namespace quillary::desktop {
namespace {

using drawing::Mark;

// Handed to streamVariableInk, whose points and width are already in page units, so it does not
// scale with the page size.
constexpr double kRibbonTolerance = 0.02;

bool isInkKind(uint32_t kind) { return kind == drawing::kPenKind || kind == drawing::kMarkerKind; }

// Takes the finished scene out of the builder, so each batch is given a builder of its own.
// Quarter turns and revision are not set here: composeSegmentedPageScene stamps them later on page
// batches.
DesktopSceneBatch batchOf(DesktopSceneBuilder& builder, uint8_t joinPrevious,
                          uint8_t clipPriorFootprint) {
  DesktopSceneBatch batch;
  batch.scene = builder.finish();
  batch.joinPrevious = joinPrevious;
  batch.clipPriorFootprint = clipPriorFootprint;
  return batch;
}

// Every dash is a capsule with round ends, whatever the cap of the style.
void appendCapsules(std::vector<double>& path, std::span<const StrokePatternPiece> pieces,
                    double width) {
  const double r = width / 2;
  for (const StrokePatternPiece& piece : pieces) {
    const Point p0 = piece.start;
    const Point p1 = piece.end;
    // The oval is given by its top left corner: for a start at (10, 10) and width 4 it begins at
    // (8, 8) and is 4 by 4.
    appendOval(path, p0.x - r, p0.y - r, width, width);
    const double length = pointDistance(p0, p1);
    // A piece of no length is a dot, complete with its first oval. Leaving here also keeps the
    // division by length below from dividing by zero.
    if (length == 0) continue;
    appendOval(path, p1.x - r, p1.y - r, width, width);
    // The direction of the dash turned by a right angle and scaled to the radius. From (0, 0) to
    // (10, 0) with width 4 it is (0, 2), so the quad's corners are (0, 2), (0, -2), (10, -2) and
    // (10, 2).
    const Point n{-(p1.y - p0.y) * r / length, (p1.x - p0.x) * r / length};
    const std::array<Point, 4> quad{addPoints(p0, n), subtractPoints(p0, n),
                                    subtractPoints(p1, n), addPoints(p1, n)};
    appendPolygonPath(path, quad);
  }
}

// A page and the catalog revision taken together, so that the revision written into a scene
// belongs to the content it was built from. Holding the shared page keeps its drawings alive for
// as long as the snapshot lives.
struct PageSnapshot {
  drawing::SharedPage page;
  uint64_t revision = 0;
};

PageSnapshot pageAt(DesktopDocument& document, uint64_t pageIndex, const char* message) {
  const drawing::PageCatalog& catalog = document.catalog();
  // Shared pages: later catalog edits leave this build alone.
  const drawing::PageList pages = catalog.pages();
  // The index is zero-based, so one equal to the page count is refused too. The caller supplies
  // the message, which tells the plain and the segmented builders apart.
  if (pageIndex >= pages.size()) throw Error(message);
  return {pages[pageIndex], catalog.revision()};
}

// Bit for bit, so that a zero's sign or a NaN's payload that the scene would carry still counts.
template <typename T>
bool sameSceneBits(const std::vector<T>& a, const std::vector<T>& b) {
  // Sizes are compared first, as memcmp reads the same length from both. Empty vectors skip
  // memcmp, because their data pointer may be null and memcmp does not allow that even for zero
  // bytes.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <typename T, size_t N>
bool sameSceneBits(const std::array<T, N>& a, const std::array<T, N>& b) {
  return std::memcmp(a.data(), b.data(), N * sizeof(T)) == 0;
}

// Gathers the six doubles into arrays, so that padding inside the style never enters the
// comparison. patternKind, buttCaps and miterJoins are not looked at here, so true does not by
// itself mean equal styles.
bool sameSceneStyleBits(const drawing::StrokeStyle& a, const drawing::StrokeStyle& b) {
  const std::array<double, 6> x{a.red, a.green, a.blue, a.width, a.opacity, a.patternPhase};
  const std::array<double, 6> y{b.red, b.green, b.blue, b.width, b.opacity, b.patternPhase};
  return sameSceneBits(x, y);
}

}  // namespace

// The numeric content is compared by bits and the rest is left to sameDrawingFields. This is
// stricter than == for zeros, where 0.0 and -0.0 differ, and looser for NaN, where identical bits
// count as the same.
bool sameSceneDrawing(const Mark& a, const Mark& b) {
  return sameSceneBits(a.points, b.points) && sameSceneBits(a.widthProfile, b.widthProfile) &&
         sameSceneBits(a.bounds, b.bounds) && sameSceneStyleBits(a.style, b.style) &&
         sameSceneBits(a.crop, b.crop) && sameSceneBits(a.fillColor, b.fillColor) &&
         drawing::sameDrawingFields(a, b);
}

// Compares what the page itself brings to a scene: size, rotation and paper. Its drawings are not
// compared, so callers must check those with sameSceneDrawing.
bool sameScenePage(const drawing::CatalogPage& a, const drawing::CatalogPage& b) {
  if (!sameSceneBits(std::array<double, 2>{a.size.width, a.size.height},
                std::array<double, 2>{b.size.width, b.size.height}) ||
      a.quarterTurns != b.quarterTurns || a.backing.index() != b.backing.index()) {
    return false;
  }
  const auto* x = std::get_if<drawing::PaperTemplate>(&a.backing);
  const auto* y = std::get_if<drawing::PaperTemplate>(&b.backing);
  // Both backings hold the same alternative by now, so y is null exactly when x is. The builders
  // here draw only paper templates, so two backings of another kind add nothing that could differ.
  if (x == nullptr) return true;
  return x->kind == y->kind &&
         sameSceneBits(std::array<double, 3>{x->spacing, x->margin, x->lineWidth},
                  std::array<double, 3>{y->spacing, y->margin, y->lineWidth}) &&
         sameSceneBits(x->background, y->background) && sameSceneBits(x->line, y->line);
}

// Adds one or more batches for the mark to the end of the vector. The document may be null, as it
// is for buildMarkBatches. An error during streaming leaves the batches already added in place;
// the callers here build into a local vector, which is then dropped.
void appendBatches(std::vector<DesktopSceneBatch>& batches, const Mark& drawing,
                   PageSize pageSize, DesktopDocument* document) {
  const drawing::StrokeStyle& style = drawing.style;
  const bool storable = drawing::isStorablePathLength(drawing.points.size(), drawing.pathKind);
  const bool tape = drawing.kind == drawing::kTapeKind;
  // Solid ink or tape is streamed as a ribbon when its width varies or its path fails the storable
  // length check. A solid pen stroke of storable length and constant width is written whole
  // instead.
  const bool ribbon = (isInkKind(drawing.kind) || tape) &&
                      style.patternKind == drawing::kSolidPattern &&
                      (!storable || !drawing.widthProfile.empty());
  // Dashed or dotted ink is streamed only when its path fails the storable length check; shorter
  // patterned strokes take the whole-mark branch.
  const bool patterned = isInkKind(drawing.kind) &&
                         (style.patternKind == drawing::kDashedPattern ||
                          style.patternKind == drawing::kDottedPattern) &&
                         !storable;
  if (!ribbon && !patterned) {
    DesktopSceneBuilder builder(pageSize, document);
    appendMarkToScene(builder, drawing);
    batches.push_back(batchOf(builder, 0, 0));
    return;
  }

  if (drawing.points.empty() ||
      !drawing::isWellFormedPathLength(drawing.points.size(), drawing.pathKind)) {
    throw Error("Invalid segmented scene topology");
  }
  // These bounds stay in normalized page coordinates, unlike the points converted below. Only the
  // tape pattern at the end uses them.
  const BoundingBox bounds = drawing::normalizedCurveBounds(drawing.points, drawing.pathKind);
  if (!isUnitValue(style.red) || !isUnitValue(style.green) || !isUnitValue(style.blue) ||
      !isUnitValue(style.opacity)) {
    throw Error("Invalid segmented ink color");
  }
  // Together with the check above this limits opacity to 0.05 through 1, and tape to exactly 1:
  // ink at 0.04 and tape at 0.9 are both refused.
  if (style.opacity < 0.05 || !drawing::isValidStrokePattern(style) ||
      (tape && style.opacity != 1)) {
    throw Error("Invalid segmented ink style");
  }
  // Stroke widths are in page units, so the normalized points must be brought to the same units
  // before any outline is computed.
  std::vector<Point> points;
  points.reserve(drawing.points.size());
  for (const Point& p : drawing.points) points.push_back(toPagePoint(p, pageSize));

  // Shared by reference with the callbacks below: the first batch carries 0 and the later ones 1,
  // so a stroke split in three gives 0, 1, 1.
  uint8_t joinPrevious = 0;
  if (patterned) {
    if (!drawing.widthProfile.empty()) {
      throw Error("Patterned ink cannot have a width profile");
    }
    drawing::streamStrokePattern(
        points, drawing.pathKind, style,
        [&](std::span<const StrokePatternPiece> pieces) {
          DesktopSceneBuilder builder(pageSize, document);
          DesktopSceneItem item;
          item.style = style;
          // The capsules are outlines that already contain the stroke's width, so they are filled
          // rather than stroked.
          item.filled = 1;
          item.multiply = drawing.kind == drawing::kMarkerKind;
          appendCapsules(item.geometry, pieces, style.width);
          appendSceneItem(builder, std::move(item));
          batches.push_back(batchOf(builder, joinPrevious, 0));
          joinPrevious = 1;
        },
        kMaxScenePiecesPerBatch);
    return;
  }

  std::vector<double> factors = drawing.widthProfile;
  // There must be one factor for each point. Without a profile three points get 1, 1, 1, which
  // keeps the ribbon at the style's full width.
  if (factors.empty()) factors.assign(points.size(), 1.0);
  drawing::streamVariableInk(
      points, factors, drawing.pathKind, style.width,
      [&](const InkRibbon& piece) {
        DesktopSceneBuilder builder(pageSize, document);
        DesktopSceneItem item;
        item.style = style;
        if (tape && drawing.tapeRevealed) {
          // Revealed tape is left unfilled and its outline is drawn with a capped width: a tape 20
          // wide gets a line of 1.5, while one of width 1 keeps 1.
          item.style.width = std::min(style.width, kRevealedTapeWidth);
        } else {
          item.filled = 1;
        }
        item.multiply = drawing.kind == drawing::kMarkerKind;
        item.outlineUnion = tape ? 1 : 0;
        appendRibbon(item.geometry, piece);
        appendSceneItem(builder, std::move(item));
        batches.push_back(batchOf(builder, joinPrevious, 0));
        joinPrevious = 1;
      },
      kRibbonTolerance, kMaxScenePiecesPerBatch);

  // The pattern comes after the whole ribbon, as it lies on top of the tape. It is not joined to
  // the batch before and is the only batch here with clipPriorFootprint set. Revealed tape and
  // pattern 0 have no such batch.
  if (tape && !drawing.tapeRevealed && drawing.tapePattern != 0) {
    DesktopSceneBuilder builder(pageSize, document);
    DesktopSceneItem detail;
    detail.style = drawing::tapeDetailStyle(style);
    appendTapePattern(detail, drawing, bounds, pageSize);
    if (!detail.geometry.empty()) {
      appendSceneItem(builder, std::move(detail));
      batches.push_back(batchOf(builder, 0, 1));
    }
  }
}

std::vector<DesktopSceneBatch> buildMarkBatches(const Mark& drawing, PageSize pageSize) {
  std::vector<DesktopSceneBatch> batches;
  appendBatches(batches, drawing, pageSize, nullptr);
  return batches;
}

// The page supplies size, rotation, revision and paper, while the marks come from the caller and
// need not be those stored on the page. Every mark goes into the one scene, without the splitting
// that appendBatches does.
DesktopScene composePageScene(DesktopDocument& document, uint64_t pageIndex,
                              std::span<const Mark> drawings) {
  const PageSnapshot snapshot = pageAt(document, pageIndex, "Invalid desktop scene page");
  const drawing::CatalogPage& page = *snapshot.page;
  DesktopSceneBuilder builder(page.size, &document);
  builder.scene().quarterTurns = page.quarterTurns;
  builder.scene().revision = snapshot.revision;
  if (const auto* paper = std::get_if<drawing::PaperTemplate>(&page.backing)) {
    appendPaperPattern(builder, *paper, page.size, {});
  }
  if (page.textStory) throw Error("Desktop page text layout adapter pending");
  for (const Mark& drawing : drawings) appendMarkToScene(builder, drawing);
  return builder.finish();
}

DesktopScene buildPageScene(DesktopDocument& document, uint64_t pageIndex) {
  const PageSnapshot snapshot = pageAt(document, pageIndex, "Invalid desktop scene page");
  // The span passed on views drawings owned by the snapshot's page, so the snapshot has to stay
  // alive until the call returns.
  return composePageScene(document, pageIndex, snapshot.page->drawings);
}

std::vector<DesktopSceneBatch> composeSegmentedPageScene(DesktopDocument& document,
                                                         uint64_t pageIndex,
                                                         std::span<const Mark> drawings) {
  const PageSnapshot snapshot = pageAt(document, pageIndex, "Invalid segmented scene page");
  const drawing::CatalogPage& page = *snapshot.page;
  std::vector<DesktopSceneBatch> batches;
  batches.reserve(drawings.size() + 1);  // at least one a drawing, and the paper
  if (const auto* paper = std::get_if<drawing::PaperTemplate>(&page.backing)) {
    DesktopSceneBuilder builder(page.size, &document);
    appendPaperPattern(builder, *paper, page.size, {});
    batches.push_back(batchOf(builder, 0, 0));
  }
  if (page.textStory) throw Error("Desktop page text layout adapter pending");
  for (const Mark& drawing : drawings) appendBatches(batches, drawing, page.size, &document);
  // A page with no paper template and no marks still gets one batch, so that there is a scene to
  // carry its rotation and revision.
  if (batches.empty()) {
    DesktopSceneBuilder builder(page.size, &document);
    batches.push_back(batchOf(builder, 0, 0));
  }
  // Done last so that paper, whole marks and streamed pieces all get the same values from the one
  // snapshot.
  for (DesktopSceneBatch& batch : batches) {
    batch.scene.quarterTurns = page.quarterTurns;
    batch.scene.revision = snapshot.revision;
  }
  return batches;
}

std::vector<DesktopSceneBatch> buildSegmentedPageScene(DesktopDocument& document,
                                                       uint64_t pageIndex) {
  const PageSnapshot snapshot = pageAt(document, pageIndex, "Invalid segmented scene page");
  return composeSegmentedPageScene(document, pageIndex, snapshot.page->drawings);
}

}  // namespace quillary::desktop
