#include "drawing/formats/drawing_clipboard.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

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

constexpr char kMagic[] = "QLRYCLIP";
constexpr size_t kMaxPayloadBytes = kDrawingClipboardHeaderBytes + kSessionMaxBytes;

bool isValidSide(double side) {
  return std::isfinite(side) && side > 0 && side <= kSessionMaxPageSide;
}

bool isValidSize(PageSize size) { return isValidSide(size.width) && isValidSide(size.height); }

uint64_t readLittleEndian(std::span<const uint8_t> bytes, size_t offset, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

void appendDouble(std::vector<uint8_t>& out, double value) {
  appendLittleEndian(out, std::bit_cast<uint64_t>(value), 8);
}

// A ratio whose divisor is not above 0 does not limit the scale.
double fitRatio(double available, double extent) { return extent > 0 ? available / extent : 1.0; }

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
  if (drawings.empty() || drawings.size() > kSessionMaxDrawings || !isValidSize(pageSize)) {
    throw Error("No valid drawings to copy");
  }
  SessionContents contents;
  contents.source = clipboardSessionSource();
  contents.pages = {pageSize};
  contents.drawings.reserve(drawings.size());
  for (const Mark& drawing : drawings) {
    if (drawing.page != drawings.front().page) throw Error("Copy one page at a time");
    contents.drawings.push_back(drawing);
    contents.drawings.back().page = 0;
  }
  const std::vector<uint8_t> session = encodeDrawingSession(contents);
  std::vector<uint8_t> payload;
  payload.reserve(kDrawingClipboardHeaderBytes + session.size());
  for (size_t i = 0; i < 8; ++i) payload.push_back(static_cast<uint8_t>(kMagic[i]));
  appendLittleEndian(payload, kDrawingClipboardVersion, 4);
  appendDouble(payload, pageSize.width);
  appendDouble(payload, pageSize.height);
  payload.insert(payload.end(), session.begin(), session.end());
  return payload;
}

DrawingClipboard decodeDrawingClipboard(std::span<const uint8_t> payload) {
  if (payload.size() < kDrawingClipboardHeaderBytes || payload.size() > kMaxPayloadBytes ||
      !std::equal(kMagic, kMagic + 8, payload.begin()) ||
      readLittleEndian(payload, 8, 4) != kDrawingClipboardVersion) {
    throw Error("Unsupported drawing clipboard");
  }
  DrawingClipboard clipboard;
  clipboard.pageSize.width = std::bit_cast<double>(readLittleEndian(payload, 12, 8));
  clipboard.pageSize.height = std::bit_cast<double>(readLittleEndian(payload, 20, 8));
  if (!isValidSize(clipboard.pageSize)) throw Error("Invalid clipboard page geometry");
  SessionContents contents =
      decodeDrawingSession(payload.subspan(kDrawingClipboardHeaderBytes), clipboardSessionSource(),
                           {clipboard.pageSize}, kExactGeometry);
  if (contents.drawings.empty()) throw Error("Clipboard contains no drawings");
  clipboard.drawings = std::move(contents.drawings);
  return clipboard;
}

std::vector<Mark> pasteDrawings(const DrawingClipboard& clipboard, uint32_t destinationPage,
                                PageSize destinationSize, Point anchor) {
  const auto inUnit = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
  if (!isValidSize(clipboard.pageSize) || !isValidSize(destinationSize) ||
      destinationPage > kPasteMaxPageIndex || !inUnit(anchor.x) || !inUnit(anchor.y)) {
    throw Error("Invalid paste destination");
  }
  DrawingSession session(kStrictValidation);
  validateDrawingSession(session, clipboard.drawings, 1);
  std::vector<Mark> copies = session.drawings();

  const BoundingBox box = selectionBounds(copies);
  const double x0 = box[0];
  const double y0 = box[1];
  const double sourceWidth = clipboard.pageSize.width;
  const double sourceHeight = clipboard.pageSize.height;
  const double destWidth = destinationSize.width;
  const double destHeight = destinationSize.height;
  const double w = (box[2] - x0) * sourceWidth;
  const double h = (box[3] - y0) * sourceHeight;
  const double s = std::min({1.0, fitRatio(destWidth, w), fitRatio(destHeight, h)});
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
      if (!cubic) {
        p.x = std::clamp(p.x, 0.0, 1.0);
        p.y = std::clamp(p.y, 0.0, 1.0);
      }
    }
    drawing.bounds =
        cubic ? inkPathBounds(drawing.points, kCubicPath) : pointBounds(drawing.points);
  }
  return copies;
}

}  // namespace quillary::drawing
