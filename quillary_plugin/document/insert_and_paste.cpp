/*
 * Places images, sticky notes and clipboard drawings on a page and leaves them selected, and
 * encodes the current selection for copying. An insertion is sized in page points, then turned
 * into fractions of the page by placeAround, and goes through insertAndSelect. Both inserting and
 * pasting load the page into the shared drawing session, insert there and commit by page identity,
 * in that order. The selection fields in the state are written only after the commit returns.
 */
#include <algorithm>
#include <utility>

#include "desktop/error.h"
#include "desktop/uuid.h"
#include "document/desktop_document.h"
#include "document/desktop_document_state.h"
#include "drawing/formats/drawing_clipboard.h"
#include "drawing/session/sticky_notes.h"

namespace quillary::desktop {
namespace {

constexpr double kInsertedShare = 0.6;     // of the page side an inserted drawing may take
constexpr double kMaxImageWidth = 240;     // page points
constexpr size_t kMaxPastePayload = 16777216;

// All four values are fractions of the page sides, not points.
struct Placement {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// Centred on the point and kept on the page; sizes normalized. Not std::clamp: a bad size
// must reach the drawing's own validation, not undefined behaviour.
double keepOnPage(double start, double size) { return std::max(0.0, std::min(start, 1.0 - size)); }

// With centre.x 0.9 and width 0.4 the left edge would be 0.7, so it is pulled back to 0.6 and the
// right edge meets the page edge. A width above 1 gives left 0 and is passed on unchanged.
Placement placeAround(Point centre, double width, double height) {
  return {keepOnPage(centre.x - width / 2, width), keepOnPage(centre.y - height / 2, height),
          width, height};
}

bool isUnitPoint(Point point) { return isUnitValue(point.x) && isUnitValue(point.y); }

}  // namespace

bool DesktopDocument::insertImage(uint64_t pageIndex, std::shared_ptr<const ImageAsset>&& asset,
                                  Point centre, uint64_t expectedRevision) {
  requireEditable(kCheckAll);
  DesktopDocumentState& state = *state_;
  // The index only means the page the caller saw while the catalog revision is the same, so both
  // are checked together.
  if (pageIndex >= state.catalog->pages().size() ||
      expectedRevision != state.catalog->revision()) {
    throw Error("Image target changed");
  }
  if (!asset || asset->container().size() > kEditingBudgetImageBytes || !isUnitPoint(centre)) {
    throw Error("Invalid image insertion");
  }
  const drawing::CatalogPage& page = *state.catalog->pages()[pageIndex];
  const double pw = page.size.width;
  const double ph = page.size.height;
  // The width comes from the page, not from the pixel count, so a small image is enlarged. On a
  // 600 by 800 page an image of 100 by 300 starts at 240 by 720; the height limit is 480, so it
  // ends as 160 by 480.
  double w = std::min(kInsertedShare * pw, kMaxImageWidth);
  double h = w * asset->height() / asset->width();
  if (h > kInsertedShare * ph) {
    // The width must be rescaled first, while h still holds the unlimited height.
    w = w * (kInsertedShare * ph) / h;
    h = kInsertedShare * ph;
  }
  const Placement at = placeAround(centre, w / pw, h / ph);

  drawing::Mark image;
  image.kind = drawing::kImageKind;
  image.page = 0;
  image.pathKind = drawing::kStraightPath;
  image.style.red = image.style.green = image.style.blue = 0;
  image.style.width = 1;
  image.style.opacity = 1;
  image.points = {{at.left, at.top},
                  {at.left + at.width, at.top},
                  {at.left + at.width, at.top + at.height},
                  {at.left, at.top + at.height}};
  image.bounds = {at.left, at.top, at.left + at.width, at.top + at.height};
  image.identity = randomUuid();
  // The move comes last because the checks and the sizing above still read the asset.
  image.image = std::move(asset);
  return insertAndSelect(pageIndex, std::move(image));
}

bool DesktopDocument::insertStickyNote(uint64_t pageIndex, const StickySpec& spec, Point centre,
                                       uint64_t expectedRevision) {
  requireEditable(kCheckAll);
  DesktopDocumentState& state = *state_;
  if (pageIndex >= state.catalog->pages().size() ||
      expectedRevision != state.catalog->revision()) {
    throw Error("Sticky insertion target changed");
  }
  if (!isUnitPoint(centre)) throw Error("Invalid sticky insertion center");
  const drawing::CatalogPage& page = *state.catalog->pages()[pageIndex];
  const double pw = page.size.width;
  const double ph = page.size.height;
  const double sw = spec.paperSize.width;
  const double sh = spec.paperSize.height;
  // The 1.0 keeps a note from growing beyond its paper size. Paper of 200 by 200 on a 600 by 300
  // page gives a scale of 0.9, so the note takes 180 by 180 points, or 0.3 by 0.6 of the page.
  const double scale = std::min({1.0, kInsertedShare * pw / sw, kInsertedShare * ph / sh});
  const Placement at = placeAround(centre, sw * scale / pw, sh * scale / ph);
  drawing::Mark note = drawing::newStickyNote(0, at.left, at.top, at.left + at.width,
                                              at.top + at.height, spec.paper, spec.paperSize);
  return insertAndSelect(pageIndex, std::move(note));
}

// Relies on its callers to have checked that editing is allowed and that pageIndex is in range.
bool DesktopDocument::insertAndSelect(uint64_t pageIndex, drawing::Mark&& drawing) {
  DesktopDocumentState& state = *state_;
  // Held by value, since the identity is still needed after the commit.
  const drawing::SharedPage page = state.catalog->pages()[pageIndex];
  loadPageIntoSession(state, pageIndex);
  const std::vector<Uuid> inserted = state.drawingSession.insertDrawings({std::move(drawing)}, 1);
  drawing::SelectionState selection;
  selection.select(state.drawingSession.drawings(), inserted, page->size);
  const Uuid token = randomUuid();
  const bool changed = commitPageDrawings(page->identity);
  // Nothing of the selection is stored until the commit has succeeded; a throw above leaves these
  // four fields as they were.
  state.selection = std::move(selection);
  state.selectionPageId = page->identity;
  state.hasSelectionPage = 1;
  state.selectionToken = token;
  return changed;
}

bool DesktopDocument::pasteDrawings(uint64_t pageIndex, std::span<const uint8_t> payload,
                                    Point centre) {
  requireEditable(kCheckAll);
  DesktopDocumentState& state = *state_;
  if (pageIndex >= state.catalog->pages().size() || payload.empty() ||
      payload.size() > kMaxPastePayload) {
    throw Error("Invalid drawing paste");
  }
  const drawing::DrawingClipboard clipboard = drawing::decodeDrawingClipboard(payload);
  // The whole catalog is counted, not just the target page, and only under strict validation.
  if (state.drawingSession.validationMode() == drawing::kStrictValidation) {
    uint64_t drawings = 0;
    uint64_t points = 0;
    for (const drawing::SharedPage& page : state.catalog->pages()) {
      drawings += page->drawings.size();
      for (const drawing::Mark& mark : page->drawings) points += mark.points.size();
    }
    const auto exceeded = [] {
      return Error("Desktop annotations exceed the shared editing budget");
    };
    // The first test keeps the unsigned subtraction in the second from wrapping. With a limit of
    // 10 and 8 drawings present, 3 more are refused because 3 exceeds 2.
    if (drawings > kEditingBudgetDrawings ||
        clipboard.drawings.size() > kEditingBudgetDrawings - drawings) {
      throw exceeded();
    }
    for (const drawing::Mark& mark : clipboard.drawings) {
      if (points > kEditingBudgetPoints || mark.points.size() > kEditingBudgetPoints - points) {
        throw exceeded();
      }
      // Adding each accepted mark makes the limit apply to the sum of the pasted points, not to
      // each mark alone.
      points += mark.points.size();
    }
  }
  const drawing::SharedPage page = state.catalog->pages()[pageIndex];
  const std::vector<drawing::Mark> placed = drawing::pasteDrawings(clipboard, 0, page->size, centre);
  loadPageIntoSession(state, pageIndex);
  const std::vector<Uuid> inserted = state.drawingSession.insertDrawings(placed, 1);
  const bool changed = commitPageDrawings(page->identity);
  drawing::SelectionState selection = state.selection;
  // Looks the page up in the catalog again, because the handle taken before the commit need not
  // hold the inserted drawings.
  selection.select(state.catalog->pages()[pageIndex]->drawings, inserted, page->size);
  state.selection = std::move(selection);
  state.selectionPageId = page->identity;
  state.hasSelectionPage = 1;
  return changed;
}

std::vector<uint8_t> DesktopDocument::copySelection(const std::string& token) const {
  requireEditable(kCheckSuspended | kCheckGesture);
  // An empty token is refused even if the current token is empty too.
  if (token.empty() || token != currentSelectionToken()) throw Error("Selection changed");
  const DesktopDocumentState& state = *state_;
  const drawing::CatalogPage& page = *state.catalog->pages()[requireSelectionPage(state)];
  return drawing::encodeDrawingClipboard(selectionDrawings(), page.size);
}

}  // namespace quillary::desktop
