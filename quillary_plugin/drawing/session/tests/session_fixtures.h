#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/image_asset.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/geometry/mark.h"

// Small stored drawings for the session tests: each is valid as given and breaks one rule
// when a test changes one field.
namespace quillary::drawing::testing {

inline Uuid identityOf(uint8_t seed) {
  Uuid id{};
  id[0] = seed;
  id[6] = 0x40;
  id[8] = 0x80;
  id[15] = 1;
  return id;
}

inline Mark storedStroke(uint32_t kind, std::vector<Point> points, uint32_t page = 0) {
  Mark mark;
  mark.kind = kind;
  mark.page = page;
  mark.pathKind = kStraightPath;
  mark.points = std::move(points);
  return mark;
}

inline Mark storedPen(std::vector<Point> points = {{0.1, 0.1}, {0.2, 0.3}, {0.4, 0.2}}) {
  return storedStroke(kPenKind, std::move(points));
}

inline Mark storedRectangle(Point a = {0.2, 0.2}, Point b = {0.5, 0.6}) {
  return storedStroke(kRectangleKind, {a, b});
}

inline std::shared_ptr<const ImageAsset> tinyImage(uint8_t shade = 0) {
  const std::vector<uint8_t> rgba{shade, 0, 0, 255};
  return ImageAsset::encode(1, 1, rgba, 0);
}

// An image drawing over (0.2, 0.2)-(0.6, 0.5), as the inserter places one.
inline Mark storedImage(std::shared_ptr<const ImageAsset> asset = tinyImage()) {
  Mark mark;
  mark.kind = kImageKind;
  mark.pathKind = kStraightPath;
  mark.style.red = mark.style.green = mark.style.blue = 0;
  mark.style.width = 1;
  mark.points = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.5}, {0.2, 0.5}};
  mark.bounds = {0.2, 0.2, 0.6, 0.5};
  mark.image = std::move(asset);
  return mark;
}

inline PaperTemplate ruledPaper() {
  PaperTemplate paper;
  paper.kind = kRuledPaper;
  paper.spacing = 20;
  paper.margin = 2;
  paper.lineWidth = 1;
  paper.background = {1, 1, 0.8};
  paper.line = {0.5, 0.5, 0.5};
  return paper;
}

inline Mark storedStickyNote(const Uuid& identity, uint32_t page = 0) {
  Mark mark = storedImage(nullptr);
  mark.kind = kStickyNoteKind;
  mark.page = page;
  mark.identity = identity;
  mark.isStickyNote = true;
  mark.stickyPaper = ruledPaper();
  mark.stickyPaperSize = {200, 150};
  return mark;
}

// A session that already holds `drawings` (history reset, as after a load for editing).
inline DrawingSession loadedSession(const std::vector<Mark>& drawings,
                                    uint32_t mode = kStrictValidation, uint32_t pageCount = 4) {
  DrawingSession session(mode);
  validateDrawingSession(session, drawings, pageCount);
  session.resetHistory();
  return session;
}

}  // namespace quillary::drawing::testing
