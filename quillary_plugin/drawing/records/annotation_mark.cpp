/*
 * Turns a drawing into stored objects and reads it back under checks. stageAnnotationMark writes a
 * metadata session and a stream of raw samples as two blobs, then a small record that refers to
 * both, so the blobs have to be finished first. The AnnotationMarkReader constructor goes back
 * from the record to the metadata and checks only the length of the samples; visitSamples later
 * reads them piece by piece and holds them against the metadata and the stored bounds. Both
 * directions feed ink points through InkSegmentStream, so the stored and the recomputed bounds
 * come from the same segments.
 */
#include "drawing/records/annotation_mark.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "drawing/formats/mark_digest.h"
#include "drawing/formats/session_file.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/path_construction.h"
#include "drawing/geometry/pencil_texture.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/sticky_notes.h"
#include "drawing/store/annotation_blob.h"

namespace quillary::drawing {
namespace {

constexpr char kMagic[] = "QLRYMARK";
constexpr double kBoundsTolerance = 1e-10;
constexpr char kSampleLengthMismatch[] = "Annotation mark sample length mismatch";

// The encoder and the decoder of mark metadata are both given this one string, so neither needs
// the source of a particular document.
const std::string& unboundSource() {
  static const std::string source(64, '0');
  return source;
}

BoundingBox pointBox(Point p) { return {p.x, p.y, p.x, p.y}; }

// A box is min x, min y, max x, max y. Uniting {0.2, 0.2, 0.2, 0.2} with {0.1, 0.3, 0.4, 0.5}
// gives {0.1, 0.2, 0.4, 0.5}.
void unite(BoundingBox& box, const BoundingBox& other) {
  box[0] = std::min(box[0], other[0]);
  box[1] = std::min(box[1], other[1]);
  box[2] = std::max(box[2], other[2]);
  box[3] = std::max(box[3], other[3]);
}

// The sink every ink stream of this file uses: the exact curve box of each segment.
void widenBySegment(BoundingBox& box, const CubicSegment& segment) {
  const Point points[4] = {segment.start, segment.control1, segment.control2, segment.end};
  unite(box, normalizedCurveBounds(points, kCubicPath));
}

bool boundsAgree(const BoundingBox& a, const BoundingBox& b) {
  for (size_t i = 0; i < 4; ++i) {
    // Written as a negated <= so that a NaN on either side counts as disagreement; a plain > would
    // let it pass.
    if (!(std::fabs(a[i] - b[i]) <= kBoundsTolerance)) return false;
  }
  return true;
}

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN equals a NaN with the same bits.
bool sameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

void checkWidthSample(double width) {
  // The finite test is needed for NaN, for which both range comparisons are false. The limits 0.05
  // and 1 are themselves accepted.
  if (!std::isfinite(width) || width < 0.05 || width > 1) {
    throw Error("Invalid annotation width sample");
  }
}

// Holds exactly one page and one drawing; the reader refuses metadata that decodes to another
// number of drawings.
std::vector<uint8_t> metadataSession(const Mark& metadata, PageSize pageSize) {
  SessionContents contents;
  contents.source = unboundSource();
  contents.pages = {pageSize};
  contents.drawings = {metadata};
  return encodeDrawingSession(contents);
}

}  // namespace

uint64_t readLittleEndian(std::span<const uint8_t> bytes) {
  if (bytes.size() > 8) throw Error("Invalid little-endian field width");
  uint64_t value = 0;
  // Goes from the last byte to the first, so the first ends up lowest: {0x02, 0x01} gives 0x01,
  // then 0x0102, which is 258. A ninth byte would push the top one out, hence the limit above.
  for (size_t i = bytes.size(); i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

// Decides more than the bounds method: for these kinds the metadata may hold fewer points than the
// samples blob.
bool isAnnotationInkKind(uint32_t kind) {
  return kind == kPenKind || kind == kMarkerKind || kind == kTapeKind || kind == kPencilKind;
}

InkSegmentStream::InkSegmentStream(uint32_t pathKind, uint64_t expected, Sink sink)
    : pathKind_(pathKind), expected_(expected), sink_(std::move(sink)) {}

void InkSegmentStream::push(Point p) {
  if (pathKind_ == kCubicPath) {
    // The first point fills slot 0, and later ones cycle through slots 1, 2, 3. Points 0 to 3 make
    // the first segment, and points 4 to 6 make the second with point 3 as its start.
    const size_t slot = consumed_ == 0 ? 0 : static_cast<size_t>((consumed_ - 1) % 3) + 1;
    cubic_[slot] = p;
    if (consumed_ != 0 && consumed_ % 3 == 0) {
      sink_({cubic_[0], cubic_[1], cubic_[2], cubic_[3]});
      // The end of this segment is the start of the next, so it moves to slot 0 before slots 1 to
      // 3 are overwritten.
      cubic_[0] = p;
    }
  } else if (consumed_ == 0) {
    anchor_ = p;
  } else if (pathKind_ != kSmoothedPath || expected_ == 2) {
    // A smoothed path of two points has no inner point to bend around, so it is drawn straight.
    // This is why the expected count must be known before the first push.
    sink_(path_construction::straightSegment(previous_, p));
  } else {
    // Smoothing runs from midpoint to midpoint with the pushed points as controls. For p0, p1, p2
    // the pushes give p0 to m01 and m01 to m12 around p1; p2 itself is not reached until finish.
    const Point middle = interpolate(previous_, p, 0.5);
    sink_(path_construction::quadraticToCubic(anchor_, previous_, middle));
    anchor_ = middle;
  }
  ++consumed_;
  previous_ = p;
}

void InkSegmentStream::finish() {
  if (consumed_ != expected_) throw Error("Incomplete annotation ink stream");
  // Closes the gap from the last midpoint to the last point. Paths of one or two points skip this,
  // since the pushes left no such gap.
  if (pathKind_ == kSmoothedPath && expected_ > 2) {
    sink_(path_construction::quadraticToCubic(anchor_, previous_, previous_));
  }
}

AnnotationObjectRef stageAnnotationMark(const AnnotationObjects& objects, const Mark& drawing,
                                        PageSize pageSize) {
  const Mark metadata = annotationMarkMetadata(drawing);
  AnnotationBlobWriter metadataWriter(&objects);
  metadataWriter.write(metadataSession(metadata, pageSize));
  const AnnotationObjectRef metadataRef = metadataWriter.finish();

  if (!isNilIdentity(drawing.stickyParent) && !isStickyContentType(drawing)) {
    throw Error("Invalid sticky annotation child");
  }
  const bool widths = !drawing.widthProfile.empty();
  const uint64_t recordBytes = widths ? 24 : 16;
  const uint64_t n = drawing.points.size();
  // Keeps n * recordBytes within 64 bits, the product the reader compares with the blob's length.
  if (n > UINT64_MAX / recordBytes) throw Error("Annotation sample length overflow");

  AnnotationBlobWriter samplesWriter(&objects);
  std::vector<uint8_t> buffer;
  buffer.reserve(kMarkSamplePieceSize * 24);
  // The box grows from the first point, so the drawing must have at least one. For ink of a single
  // point that yields no segment, this box is the final one.
  BoundingBox bounds = pointBox(drawing.points.front());
  const bool ink = isAnnotationInkKind(drawing.kind);
  const bool highlight = drawing.kind == kTextHighlightKind;
  std::optional<InkSegmentStream> stream;
  if (ink) {
    stream.emplace(drawing.pathKind, n,
                   [&bounds](const CubicSegment& segment) { widenBySegment(bounds, segment); });
  }
  for (size_t i = 0; i < n; ++i) {
    const Point p = drawing.points[i];
    checkAnnotationMarkSample(p, drawing.pathKind);
    // Highlight points come in pairs of opposite corners, and the odd one closes a rectangle. Both
    // sides must grow strictly, so empty or reversed rectangles and NaN are refused.
    if (highlight && i % 2 == 1) {
      const Point c = drawing.points[i - 1];
      if (!(p.x > c.x) || !(p.y > c.y)) throw Error("Invalid annotation highlight rectangle");
      unite(bounds, {c.x, c.y, p.x, p.y});
    }
    if (ink) stream->push(p);
    if (drawing.hasPencil) pencilTextureCoordinate(drawing.pencilFrame, p);
    desktop::ByteWriter out(buffer);
    out.f64(p.x);
    out.f64(p.y);
    if (widths) {
      checkWidthSample(drawing.widthProfile[i]);
      out.f64(drawing.widthProfile[i]);
    }
    if ((i + 1) % kMarkSamplePieceSize == 0) {
      samplesWriter.write(buffer);
      buffer.clear();
    }
  }
  if (ink) {
    stream->finish();
  } else if (!highlight) {
    // Other kinds take their bounds from the whole point list at once, replacing the box begun
    // above.
    bounds = normalizedCurveBounds(drawing.points, drawing.pathKind);
  }
  // Writes the last, partly filled piece; after an exact multiple of the piece size the buffer is
  // already empty.
  if (!buffer.empty()) samplesWriter.write(buffer);
  const AnnotationObjectRef samplesRef = samplesWriter.finish();

  std::vector<uint8_t> payload;
  payload.reserve(kAnnotationMarkPayloadBytes);
  desktop::ByteWriter out(payload);
  // Layout by offset: magic 0, version 8, count 12, width flag 20, sticky parent 21, bounds 37 to
  // 69. The constructor of the reader depends on these positions.
  out.text(kMagic);
  out.u32(1);
  out.u64(n);
  out.u8(widths ? 1 : 0);
  out.identity(drawing.stickyParent);
  for (double bound : bounds) out.f64(bound);
  return objects.put(kAnnotationInnerObject, payload, {metadataRef, samplesRef});
}

AnnotationMarkReader::AnnotationMarkReader(const AnnotationObjects& objects,
                                           const AnnotationObjectRef& ref, PageSize pageSize)
    : ref_(ref) {
  const AnnotationObject object = objects.read(ref);
  const std::vector<uint8_t>& payload = object.payload;
  // The size test comes before the tests that index into the payload, so those cannot run past its
  // end.
  if (object.kind != kAnnotationInnerObject || payload.size() != kAnnotationMarkPayloadBytes ||
      object.children.size() != 2 || std::memcmp(payload.data(), kMagic, 8) != 0 ||
      readLittleEndian(std::span(payload).subspan(8, 4)) != 1 || payload[20] > 1) {
    throw Error("Unsupported annotation mark descriptor");
  }
  desktop::ByteReader in(payload, "Unsupported annotation mark descriptor");
  in.skip(12);
  sampleCount_ = in.u64();
  hasWidths_ = in.u8() == 1;
  const Uuid stickyParent = in.identity();
  BoundingBox bounds;
  for (double& bound : bounds) bound = in.f64();

  const AnnotationBlobReader metadataBlob(&objects, object.children[0]);
  // The limit is tested before the reserve below, so an oversized total never becomes an
  // allocation.
  if (metadataBlob.total() > kAnnotationMarkMaxMetadataBytes) {
    throw Error("Invalid annotation mark metadata size");
  }
  std::vector<uint8_t> metadataBytes;
  metadataBytes.reserve(static_cast<size_t>(metadataBlob.total()));
  metadataBlob.visit([&metadataBytes](std::span<const uint8_t> piece) {
    metadataBytes.insert(metadataBytes.end(), piece.begin(), piece.end());
  });
  SessionContents contents =
      decodeDrawingSession(metadataBytes, unboundSource(), {pageSize}, kExactGeometry);
  if (contents.drawings.size() != 1 || isNilIdentity(contents.drawings.front().identity)) {
    throw Error("Invalid annotation mark metadata");
  }
  mark_ = std::move(contents.drawings.front());

  const bool ink = isAnnotationInkKind(mark_.kind);
  const bool highlight = mark_.kind == kTextHighlightKind;
  // A cubic path needs 1 + 3k points, so 7 pass and 8 fail. Metadata has widths exactly when the
  // flag is set, highlights need whole pairs, and kinds other than ink and highlight must have
  // every point in the metadata.
  const bool countOk =
      sampleCount_ != 0 &&
      (mark_.pathKind <= kSmoothedPath ||
       (mark_.pathKind == kCubicPath && (sampleCount_ - 1) % 3 == 0)) &&
      mark_.widthProfile.empty() != hasWidths_ && (!highlight || sampleCount_ % 2 == 0) &&
      (ink || highlight || sampleCount_ == mark_.points.size());
  if (!countOk) throw Error("Invalid annotation mark geometry count");

  // The sticky parent is taken from the record and replaces whatever the metadata decoded to.
  mark_.stickyParent = stickyParent;
  for (double bound : bounds) {
    if (!isUnitValue(bound)) throw Error("Invalid annotation mark bounds");
  }
  if (bounds[0] > bounds[2] || bounds[1] > bounds[3]) throw Error("Invalid annotation mark bounds");
  // Bounds decoded from a shortened ink path cover only part of it and cannot be compared. Those
  // and highlight bounds are checked against the samples in visitSamples.
  const bool seedOnly = ink && sampleCount_ != mark_.points.size();
  if (!highlight && !seedOnly && !boundsAgree(mark_.bounds, bounds)) {
    throw Error("Annotation metadata bounds mismatch");
  }
  mark_.bounds = bounds;
  if (!isNilIdentity(stickyParent) && !isStickyContentType(mark_)) {
    throw Error("Invalid annotation sticky membership");
  }

  samples_ = object.children[1];
  const AnnotationBlobReader& samplesBlob = samplesBlob_.emplace(&objects, samples_);
  const uint64_t recordBytes = hasWidths_ ? 24 : 16;
  // The division comes first so the product cannot wrap. With widths, 1000 samples must be exactly
  // 24000 bytes.
  if (sampleCount_ > UINT64_MAX / recordBytes ||
      samplesBlob.total() != sampleCount_ * recordBytes) {
    throw Error(kSampleLengthMismatch);
  }
}

void AnnotationMarkReader::visitSamples(const Visitor& visitor) const {
  if (!visitor) throw Error("Missing annotation sample visitor");
  const AnnotationBlobReader& blob = *samplesBlob_;
  const uint64_t recordBytes = hasWidths_ ? 24 : 16;
  std::vector<Point> points;
  std::vector<double> widths;
  points.reserve(kMarkSamplePieceSize);
  if (hasWidths_) widths.reserve(kMarkSamplePieceSize);

  const bool ink = isAnnotationInkKind(mark_.kind);
  const bool highlight = mark_.kind == kTextHighlightKind;
  // This point is compared bit for bit with the first sample below, so the box starts where the
  // writer's did.
  BoundingBox bounds = pointBox(mark_.points.front());
  std::optional<BoundingBox> rectangles;
  std::optional<InkSegmentStream> stream;
  if (ink) {
    stream.emplace(mark_.pathKind, sampleCount_,
                   [&bounds](const CubicSegment& segment) { widenBySegment(bounds, segment); });
  }
  Point last;
  // With pieces of 1024, 2500 samples with widths are read as 1024, 1024 and 452, at byte offsets
  // 0, 24576 and 49152.
  for (uint64_t first = 0; first < sampleCount_; first += kMarkSamplePieceSize) {
    const uint64_t count = std::min<uint64_t>(kMarkSamplePieceSize, sampleCount_ - first);
    const std::vector<uint8_t> piece = blob.read(first * recordBytes, count * recordBytes);
    desktop::ByteReader in(piece, kSampleLengthMismatch);
    points.clear();
    widths.clear();
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t i = first + k;
      // Braces fix the order of evaluation, so x is read before y; as ordinary function arguments
      // the two reads could be swapped.
      const Point p{in.f64(), in.f64()};
      checkAnnotationMarkSample(p, mark_.pathKind);
      if (ink) stream->push(p);
      if (mark_.hasPencil) pencilTextureCoordinate(mark_.pencilFrame, p);
      if (highlight && i % 2 == 1) {
        if (!(p.x > last.x) || !(p.y > last.y)) {
          throw Error("Invalid annotation highlight rectangle");
        }
        const BoundingBox rectangle{last.x, last.y, p.x, p.y};
        if (rectangles) {
          unite(*rectangles, rectangle);
        } else {
          rectangles = rectangle;
        }
      }
      // The metadata points must be an exact prefix of the stream; samples beyond them have
      // nothing to be compared with.
      if (i < mark_.points.size() &&
          (!sameBits(p.x, mark_.points[i].x) || !sameBits(p.y, mark_.points[i].y))) {
        throw Error("Annotation geometry seed mismatch");
      }
      points.push_back(p);
      if (hasWidths_) {
        const double w = in.f64();
        checkWidthSample(w);
        if (i < mark_.widthProfile.size() && !sameBits(w, mark_.widthProfile[i])) {
          throw Error("Annotation width seed mismatch");
        }
        widths.push_back(w);
      }
      last = p;
    }
    // The vectors are refilled for the next piece, so a visitor must copy what it wants to keep.
    // Without widths the second span is empty.
    visitor(points, widths);
  }
  if (highlight && (!rectangles || !boundsAgree(*rectangles, mark_.bounds))) {
    throw Error("Annotation highlight bounds mismatch");
  }
  if (ink) {
    stream->finish();
    if (!boundsAgree(bounds, mark_.bounds)) throw Error("Annotation ink bounds mismatch");
  }
}

}  // namespace quillary::drawing
