/*
 * Packs drawings of one page into a clipboard payload, reads such a payload back and places its
 * drawings on another page. Encoding and decoding wrap the session file format behind a short
 * header, so the session reader and writer do most of the checking. Pasting validates the drawings
 * again, finds one scale and offset for the whole selection, and applies them to points, pencil
 * texture frames and bounds alike.
 */
#include "drawing/formats/drawing_clipboard.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/pencil_texture.h"
#include "drawing/geometry/selection_frame.h"
#include "drawing/formats/session_file.h"
#include "drawing/session/sticky_notes.h"

namespace quillary::drawing {
namespace {

// The array has nine bytes including the terminating zero, which is why its uses take a view of
// exactly 8.
constexpr char kMagic[] = "QLRYCLIP";
constexpr size_t kMaxPayloadBytes = kDrawingClipboardHeaderBytes + kSessionMaxBytes;

// A ratio whose divisor is not above 0 does not limit the scale.
double fitRatio(double available, double extent) { return extent > 0 ? available / extent : 1.0; }

// Needs at least one point, because the box starts from the first.
BoundingBox pointBounds(const std::vector<Point>& points) {
  BoundingBox box{points.front().x, points.front().y, points.front().x, points.front().y};
  for (const Point& p : points) {
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
  return box;
}

}  // namespace

const std::string& clipboardSessionSource() {
  static const std::string source(64, '0');
  return source;
}

std::vector<uint8_t> encodeDrawingClipboard(std::span<const Mark> drawings, PageSize pageSize) {
  if (drawings.empty() || drawings.size() > kSessionMaxDrawings || !pageSizeInRange(pageSize)) {
    throw Error("No valid drawings to copy");
  }
  SessionContents contents;
  contents.source = clipboardSessionSource();
  contents.pages = {pageSize};
  contents.drawings.reserve(drawings.size());
  for (const Mark& drawing : drawings) {
    if (drawing.page != drawings.front().page) throw Error("Copy one page at a time");
    contents.drawings.push_back(drawing);
    // The session written below has a single page, so the copies are renumbered to 0 whichever
    // page they came from.
    contents.drawings.back().page = 0;
  }
  const std::vector<uint8_t> session = encodeDrawingSession(contents);
  desktop::ByteWriter payload;
  payload.out().reserve(kDrawingClipboardHeaderBytes + session.size());
  payload.text(std::string_view(kMagic, 8));
  payload.u32(kDrawingClipboardVersion);
  payload.f64(pageSize.width);
  payload.f64(pageSize.height);
  payload.bytes(session);
  return payload.take();
}

DrawingClipboard decodeDrawingClipboard(std::span<const uint8_t> payload) {
  constexpr char kUnsupported[] = "Unsupported drawing clipboard";
  // Checked first, so that the fixed header can be read and cut off without running past the end.
  if (payload.size() < kDrawingClipboardHeaderBytes || payload.size() > kMaxPayloadBytes) {
    throw Error(kUnsupported);
  }
  desktop::ByteReader header(payload, kUnsupported);
  if (header.text(8) != std::string_view(kMagic, 8) || header.u32() != kDrawingClipboardVersion) {
    throw Error(kUnsupported);
  }
  DrawingClipboard clipboard;
  clipboard.pageSize.width = header.f64();
  clipboard.pageSize.height = header.f64();
  if (!pageSizeInRange(clipboard.pageSize)) throw Error("Invalid clipboard page geometry");
  // The size read from the header is passed on as the expected page size of the inner session.
  SessionContents contents =
      decodeDrawingSession(payload.subspan(kDrawingClipboardHeaderBytes), clipboardSessionSource(),
                           {clipboard.pageSize}, kExactGeometry);
  if (contents.drawings.empty()) throw Error("Clipboard contains no drawings");
  clipboard.drawings = std::move(contents.drawings);
  return clipboard;
}

std::vector<Mark> pasteDrawings(const DrawingClipboard& clipboard, uint32_t destinationPage,
                                PageSize destinationSize, Point anchor) {
  if (!pageSizeInRange(clipboard.pageSize) || !pageSizeInRange(destinationSize) ||
      destinationPage > kPasteMaxPageIndex || !isUnitValue(anchor.x) || !isUnitValue(anchor.y)) {
    throw Error("Invalid paste destination");
  }
  DrawingSession session(kStrictValidation);
  // The clipboard is a plain struct that a caller can fill by hand, so its drawings are validated
  // as lying on a single page. The copies are then taken from the session, not from the input.
  validateDrawingSession(session, clipboard.drawings, 1);
  std::vector<Mark> copies = session.drawings();

  const BoundingBox box = selectionBounds(copies);
  const double x0 = box[0];
  const double y0 = box[1];
  const double sourceWidth = clipboard.pageSize.width;
  const double sourceHeight = clipboard.pageSize.height;
  const double destWidth = destinationSize.width;
  const double destHeight = destinationSize.height;
  // The box is in normalized coordinates; w and h are in page units, so pages of different shapes
  // can be compared.
  const double w = (box[2] - x0) * sourceWidth;
  const double h = (box[3] - y0) * sourceHeight;
  // One factor for both axes keeps the proportions, and the 1.0 prevents growth. A selection 300
  // wide and 100 high on a 200 by 400 page gives min(1, 0.667, 4) = 0.667.
  const double s = std::min({1.0, fitRatio(destWidth, w), fitRatio(destHeight, h)});
  // Centres the selection on the anchor, then pushes it back onto the page. With a page width of
  // 200, a scaled width of 100 and an anchor at 0.9, 180 - 50 = 130 is cut to 100. The inner max
  // keeps the upper limit from falling below 0 through rounding, which std::clamp does not allow.
  const double left =
      std::clamp(anchor.x * destWidth - s * w / 2, 0.0, std::max(destWidth - s * w, 0.0));
  const double top =
      std::clamp(anchor.y * destHeight - s * h / 2, 0.0, std::max(destHeight - s * h, 0.0));

  reidentifyCopiedDrawings(copies, kStrictValidation);
  const bool anyStickyNote =
      std::any_of(copies.begin(), copies.end(), [](const Mark& d) { return d.isStickyNote; });
  if (!anyStickyNote) {
    for (Mark& drawing : copies) drawing.identity = Uuid{};
  }

  // The same mapping as in the point loop below, written as factor and origin: x becomes a * x +
  // left / destWidth - a * x0. Change both together, or pencil texture shifts against its stroke.
  const double a = s * sourceWidth / destWidth;
  const double d = s * sourceHeight / destHeight;
  const Point mapOrigin{left / destWidth - a * x0, top / destHeight - d * y0};
  for (Mark& drawing : copies) {
    drawing.page = destinationPage;
    drawing.sourceAnchor.reset();
    if (drawing.hasPencil) {
      drawing.pencilFrame =
          transformPencilTextureFrame(drawing.pencilFrame, mapOrigin, {a, 0}, {0, d});
    }
    const bool cubic = drawing.pathKind == kCubicPath;
    for (Point& p : drawing.points) {
      p.x = ((p.x - x0) * sourceWidth * s + left) / destWidth;
      p.y = ((p.y - y0) * sourceHeight * s + top) / destHeight;
      // Rounding can push a point at the page edge slightly past 0 or 1. Points of a cubic path
      // are left alone, since moving single ones would change the curve.
      if (!cubic) {
        p.x = std::clamp(p.x, 0.0, 1.0);
        p.y = std::clamp(p.y, 0.0, 1.0);
      }
    }
    // Computed after the points have moved; a cubic path needs its path kind here, as its points
    // alone do not describe its extent.
    drawing.bounds =
        cubic ? inkPathBounds(drawing.points, kCubicPath) : pointBounds(drawing.points);
  }
  return copies;
}

}  // namespace quillary::drawing
