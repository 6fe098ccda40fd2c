#pragma once

#include <cstdint>
#include <vector>

#include "document/tests/editing_test_support.h"

// Documents for the gesture tests: a blank 612 × 792 first page with given drawings, and
// other pages full of filler strokes that only count against the budgets.
namespace quillary::desktop::testing {

inline Mark horizontalPen(uint8_t seed, double y, double x0 = 0.2, double x1 = 0.8) {
  std::vector<Point> line;
  for (int i = 0; i <= 8; ++i) line.push_back({x0 + (x1 - x0) * i / 8, y});
  return pointPen(seed, std::move(line));
}

// Serial numbers give distinct identities beyond the 256 of a seed.
inline Mark fillerPen(uint32_t serial) {
  Mark mark = drawing::testing::storedPen({{0.1, 0.9}, {0.2, 0.95}, {0.3, 0.9}});
  mark.identity = identityOf(0xEE);
  mark.identity[2] = static_cast<uint8_t>(serial);
  mark.identity[3] = static_cast<uint8_t>(serial >> 8);
  return mark;
}

// A trusted document keeps its own catalog's mode only without a snapshot, so its drawings
// are put on the pages by one edit.
inline DesktopDocument documentWithPages(std::vector<std::vector<Mark>> drawings,
                                         uint32_t mode = drawing::kStrictValidation,
                                         PageSize size = {612, 792}) {
  const std::vector<uint8_t> pdf = makeBlankPdf(drawings.size(), size.width, size.height);
  const std::vector<PageSize> sizes(drawings.size(), size);
  if (mode == drawing::kTrustedValidation) {
    DesktopDocument document = openPdf(pdf, {}, false, mode);
    document.editCatalog(0, [&](drawing::PageCatalog& catalog) {
      for (size_t i = 0; i < drawings.size(); ++i) {
        catalog.replacePageDrawings(catalog.pages()[i]->identity, drawings[i]);
      }
      return true;
    });
    return document;
  }
  const std::vector<uint8_t> snapshot =
      snapshotOf(pdf, pagesFor(pdf, sizes, std::move(drawings)), sizes, std::nullopt, mode);
  return openPdf(pdf, snapshot, false, mode);
}

inline std::vector<Mark> fillers(uint32_t count) {
  std::vector<Mark> marks;
  for (uint32_t i = 0; i < count; ++i) marks.push_back(fillerPen(i));
  return marks;
}

inline const std::vector<Mark>& firstPage(DesktopDocument& document) {
  return document.catalog().pages()[0]->drawings;
}

inline Mark stickyWithin(uint8_t seed, double x0, double y0, double x1, double y1) {
  Mark note = drawing::testing::storedStickyNote(identityOf(seed));
  note.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  note.bounds = {x0, y0, x1, y1};
  return note;
}

inline Mark onSticky(Mark mark, const Mark& note) {
  mark.stickyParent = note.identity;
  return mark;
}

}  // namespace quillary::desktop::testing
