/*
 * Reduces a drawing to a content digest in two stages. First a shortened, validated copy of the
 * drawing is encoded as a one-page session file and hashed together with the facts the shortening
 * lost. Then the full samples run through a chain of hashes, piece by piece, each piece starting
 * with the digest before it. The checks on the whole point list come before the shortening, and
 * the range of each sample is checked as the chain reaches it.
 */
#include "drawing/formats/mark_digest.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/formats/session_file.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"

namespace quillary::drawing {
namespace {

// The store's metadata sessions belong to no source PDF.
const std::string& unboundSource() {
  static const std::string source(64, '0');
  return source;
}

bool isInkKind(uint32_t kind) {
  return kind == kPenKind || kind == kMarkerKind || kind == kTapeKind || kind == kPencilKind;
}

bool inRange(double v, double low, double high) {
  return std::isfinite(v) && v >= low && v <= high;
}

size_t seedCount(const Mark& drawing) {
  const size_t n = drawing.points.size();
  // A stroke shorter than the seed keeps what it has, so one pen point stays one. For a cubic path
  // 4 points are one whole segment, and a 7-point path cut to 4 is still well formed.
  if (isInkKind(drawing.kind)) return std::min<size_t>(n, drawing.pathKind == kCubicPath ? 4 : 2);
  if (drawing.kind == kTextHighlightKind) return 2;
  return n;
}

}  // namespace

void checkAnnotationMarkSample(Point sample, uint32_t pathKind) {
  const double low = pathKind == kCubicPath ? -4 : 0;
  const double high = pathKind == kCubicPath ? 5 : 1;
  if (!inRange(sample.x, low, high) || !inRange(sample.y, low, high)) {
    throw Error("Invalid annotation mark sample");
  }
}

Mark annotationMarkMetadata(const Mark& drawing) {
  const size_t n = drawing.points.size();
  // A cubic path has one start point plus three per segment: 1, 4 or 7 points pass, 5 fail. The n
  // == 0 test comes first, so n - 1 cannot wrap.
  if (drawing.page != 0 || isNilIdentity(drawing.identity) || n == 0 ||
      drawing.pathKind > kCubicPath || (drawing.pathKind == kCubicPath && (n - 1) % 3 != 0)) {
    throw Error("Invalid page-local annotation identity or geometry");
  }
  // Tested on the full list because the cut would hide it: 5 points shortened to 2 look like a
  // good rectangle.
  if (drawing.kind == kTextHighlightKind && (n < 2 || n % 2 != 0)) {
    throw Error("Invalid annotation highlight geometry");
  }
  if (!drawing.widthProfile.empty() && drawing.widthProfile.size() != n) {
    throw Error("Invalid annotation width profile");
  }
  Mark seed = drawing;
  seed.stickyParent = Uuid{};
  const size_t kept = seedCount(drawing);
  seed.points.resize(kept);
  if (!seed.widthProfile.empty()) seed.widthProfile.resize(kept);
  DrawingSession scratch(kStrictValidation);
  validateDrawingSession(scratch, std::span<const Mark>(&seed, 1), 1);
  // The session's own copy is returned, not the seed, so the digest covers the drawing as a
  // session holds it.
  return scratch.drawings().front();
}

std::string canonicalMarkBytes(const Mark& drawing, PageSize pageSize) {
  SessionContents metadata;
  metadata.source = unboundSource();
  metadata.pages = {pageSize};
  metadata.drawings = {annotationMarkMetadata(drawing)};
  // These bytes depend on the version the encoder picks, so a change to that choice or to the
  // record layout changes digests.
  std::vector<uint8_t> bytes = encodeDrawingSession(metadata);
  const bool widths = !drawing.widthProfile.empty();
  // Appended behind the session's trailer; the count is that of the full list, not of the seed.
  desktop::ByteWriter head(bytes);
  head.identity(drawing.stickyParent);
  head.u64(drawing.points.size());
  head.u8(widths ? 1 : 0);
  std::string digest = sha256Hex(bytes);

  const size_t n = drawing.points.size();
  // With 2500 samples the pieces start at 0, 1024 and 2048 and hold 1024, 1024 and 452.
  for (size_t start = 0; start < n; start += kMarkSamplePieceSize) {
    const size_t count = std::min(kMarkSamplePieceSize, n - start);
    bytes.clear();
    desktop::ByteWriter piece(bytes);
    piece.text(digest);
    piece.u64(start);
    piece.u64(count);
    for (size_t i = start; i < start + count; ++i) {
      const Point p = drawing.points[i];
      // Samples beyond the seed are not part of the metadata session, so their range is tested
      // here.
      checkAnnotationMarkSample(p, drawing.pathKind);
      piece.f64(p.x);
      piece.f64(p.y);
      if (widths) piece.f64(drawing.widthProfile[i]);
    }
    digest = sha256Hex(bytes);
  }
  return digest;
}

}  // namespace quillary::drawing
