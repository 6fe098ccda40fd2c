/*
 * Opens, steps and closes the one text draft a desktop document can hold. Opening picks or builds
 * a text box mark and hands it to updateTextDraft with a digest of the catalog it was made
 * against; the catalog itself stays as it is until commit. Commit applies the draft to a copy of
 * the catalog, checks the copy and then swaps it in. An edit of an open draft quotes a generation
 * number, and both cancel and commit raise that number, so a call meant for an earlier draft is
 * refused.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "desktop/error.h"
#include "document/desktop_document.h"
#include "document/desktop_document_state.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/session/sticky_notes.h"
#include "drawing/snapshot/revision_digest.h"
#include "text/rich_text_replace.h"

namespace quillary::desktop {
namespace {

constexpr double kStickyTextInset = 8;  // page units inside each edge of the note

// A new, unnamed text box over the frame: one empty paragraph in the style.
drawing::Mark makeTextBoxDrawing(const std::array<Point, 4>& frame, const text::TextStyle& style,
                                 const Uuid& stickyParent) {
  // The style goes on the run a new paragraph starts with, so this counts on a default
  // TextParagraph holding at least one run.
  text::TextParagraph paragraph;
  paragraph.runs.front().style = text::mergeTextStyle(style, {});
  drawing::Mark box;
  box.kind = drawing::kTextBoxKind;
  box.page = 0;
  box.pathKind = drawing::kStraightPath;
  box.style.red = box.style.green = box.style.blue = 0;
  box.style.width = 1;
  box.style.opacity = 1;
  box.points.assign(frame.begin(), frame.end());
  // Has to follow the assignment of the points, which the bounds are taken from.
  drawing::refreshMarkBounds(box);
  box.richText = std::make_shared<const text::RichText>(text::RichText::validate({paragraph}));
  box.stickyParent = stickyParent;
  return box;
}

// p0 + u·(p1 − p0) + v·(p3 − p0) over a drawing's first, second and fourth corners.
Point alongFrame(const drawing::Mark& frame, double u, double v) {
  // The third corner is not read, so the frame is taken as a parallelogram, and a turned note
  // works because the offsets run along its own edges. With corners (0,0), (2,0), (2,1), (0,1), u
  // = 0.25 and v = 0.5 give (0.5, 0.5).
  const Point p0 = frame.points[0];
  const Point e1 = subtractPoints(frame.points[1], p0);
  const Point e3 = subtractPoints(frame.points[3], p0);
  return addPoints(p0, addPoints(scalePoint(e1, u), scalePoint(e3, v)));
}

drawing::TextDraft boxDraftOn(const drawing::PageCatalog& catalog, const Uuid& page,
                              drawing::Mark box, uint64_t selectionStart) {
  drawing::TextDraft draft;
  // Records which catalog state the draft was made from; the selection below has length 0, so it
  // is a caret at selectionStart.
  draft.catalogDigest = drawing::drawingSessionDigest(catalog);
  draft.target = drawing::TextBoxDraft{page, std::move(box)};
  draft.selectionStart = selectionStart;
  draft.selectionLength = 0;
  return draft;
}

}  // namespace

void DesktopDocument::editSelectedText(const std::string& token) {
  checkSelectionToken(token);
  DesktopDocumentState& state = *state_;
  const std::vector<drawing::Mark> selected = selectionDrawings();
  std::optional<drawing::Mark> target;
  // A lone text box is its own target, even inside a sticky note. Any other selection must share
  // one sticky parent, and then the target is the one text box in it or a new box on the note.
  if (selected.size() == 1 && selected[0].richText) {
    target = selected[0];
  } else if (const std::optional<Uuid> parent = drawing::commonStickyParent(selected)) {
    const drawing::Mark* note = nullptr;
    for (const drawing::Mark& mark : selected) {
      if (mark.locked) throw Error("Unlock this sticky note before writing");
      if (mark.richText) {
        if (target) throw Error("Select one text box to edit");
        target = mark;
      }
      // The note is recognised by being its own group's parent identity. If it is not in the
      // selection, `note` stays null and no new box can be built on it.
      if (mark.identity == *parent) note = &mark;
    }
    if (!target && note && note->points.size() == 4) {
      // Turns the inset into a fraction of the note's size: on paper 200 units wide, a = 8 / 200 =
      // 0.04, so the box runs from 0.04 to 0.96 of the width.
      const double a = kStickyTextInset / note->stickyPaperSize.width;
      const double b = kStickyTextInset / note->stickyPaperSize.height;
      // Corners go round in the same order as the note's own, which alongFrame needs to find the
      // first, second and fourth.
      const std::array<Point, 4> frame{alongFrame(*note, a, b), alongFrame(*note, 1 - a, b),
                                       alongFrame(*note, 1 - a, 1 - b),
                                       alongFrame(*note, a, 1 - b)};
      target = makeTextBoxDrawing(frame, text::TextStyle{}, note->identity);
    }
  }
  // The loop above checks locks in the sticky branch alone, so a lone locked text box is refused
  // here.
  if (!target || target->locked) throw Error("Select an unlocked text box or sticky note");
  const drawing::CatalogPage& page = *state.catalog->pages()[requireSelectionPage(state)];
  // Looks through the whole page, because a text box selected alone may sit on a locked note that
  // is not in the selection.
  if (drawing::stickyParentLocked(page.drawings, *target)) {
    throw Error("Unlock this sticky note before writing");
  }
  // Read before the call, since the target is moved from in the same argument list. The caret
  // lands after the last byte of the text.
  const uint64_t end = target->richText->textBytes();
  updateTextDraft(boxDraftOn(*state.catalog, state.selectionPageId, std::move(*target), end));
}

void DesktopDocument::insertTextBox(uint64_t pageIndex, Point point, const text::TextStyle& style,
                                    uint64_t expectedRevision) {
  requireEditable(kCheckAll);
  DesktopDocumentState& state = *state_;
  const drawing::PageCatalog& catalog = *state.catalog;
  // The page index is only meaningful for the revision the caller saw: pages may have been added
  // or removed since, so another revision is refused even when the index is in range.
  if (pageIndex >= catalog.pages().size() || expectedRevision != catalog.revision()) {
    throw Error("Text insertion target changed");
  }
  if (!isUnitValue(point.x) || !isUnitValue(point.y)) {
    throw Error("Invalid text insertion point");
  }
  // A bad style fails before the page is looked at.
  makeTextBoxDrawing({Point{0, 0}, Point{1, 0}, Point{1, 1}, Point{0, 1}}, style, Uuid{});

  const drawing::CatalogPage& page = *catalog.pages()[pageIndex];
  std::array<Point, 4> frame;
  Uuid parent{};
  const std::optional<Uuid> hit = drawing::hitStickyNote(page.drawings, 0, point.x, point.y);
  if (hit) {
    const auto note = std::find_if(page.drawings.begin(), page.drawings.end(),
                                   [&](const drawing::Mark& mark) { return mark.identity == *hit; });
    if (note->locked) throw Error("Unlock this sticky note before writing");
    // point = p0 + u·e1 + v·e3, by Cramer's rule.
    const Point p0 = note->points[0];
    const Point e1 = subtractPoints(note->points[1], p0);
    const Point e3 = subtractPoints(note->points[3], p0);
    const Point d = subtractPoints(point, p0);
    const double det = crossProduct(e1, e3);
    // The upper clamps leave the box at least 0.96 − 0.7 = 0.26 of the note wide and 0.96 − 0.8 =
    // 0.16 high. A click at u = 0.9 therefore starts the box at 0.7, left of the click.
    const double u = std::clamp(crossProduct(d, e3) / det, 0.04, 0.7);
    const double v = std::clamp(crossProduct(e1, d) / det, 0.04, 0.8);
    frame = {alongFrame(*note, u, v), alongFrame(*note, 0.96, v), alongFrame(*note, 0.96, 0.96),
             alongFrame(*note, u, 0.96)};
    parent = note->identity;
  } else {
    // 0.55 + 0.45 and 0.82 + 0.18 both make 1, so the box ends inside the page. A click at x = 0.9
    // slides the box left to start at 0.55.
    const double x = std::min(point.x, 0.55);
    const double y = std::min(point.y, 0.82);
    frame = {Point{x, y}, Point{x + 0.45, y}, Point{x + 0.45, y + 0.18}, Point{x, y + 0.18}};
  }
  drawing::Mark box = makeTextBoxDrawing(frame, style, parent);
  updateTextDraft(boxDraftOn(catalog, page.identity, std::move(box), 0));
}

// Returns a copy, so an edit that throws halfway leaves the held draft alone; the caller stores
// its result through updateTextDraft.
drawing::TextDraft DesktopDocument::draftForGeneration(uint64_t generation) const {
  requireEditable(kCheckSuspended | kCheckPreview | kCheckGesture);
  const DesktopDocumentState& state = *state_;
  if (!state.textDraft || state.draftGeneration != generation) {
    throw Error("Text editor changed; refresh the draft");
  }
  return *state.textDraft;
}

void DesktopDocument::enterText(const std::optional<text::TextStyle>& style, uint64_t generation,
                                const std::optional<text::TextRange>& range) {
  drawing::TextDraft draft = draftForGeneration(generation);
  // Without an explicit range the break replaces the draft's own selection, which for a caret is
  // an empty range.
  const text::TextRange at =
      range.value_or(text::TextRange{draft.selectionStart, draft.selectionLength});
  text::ParagraphBreakResult broken = draftRichText(draft).insertParagraphBreak(at, style);
  storeDraftRichText(draft, std::move(broken.text));
  draft.selectionStart = broken.selection.start;
  draft.selectionLength = broken.selection.length;
  updateTextDraft(std::move(draft));
}

void DesktopDocument::cancelTextDraft() {
  // Unlike commitTextDraft, this does not ask for kCheckGesture.
  requireEditable(kCheckSuspended | kCheckPreview);
  DesktopDocumentState& state = *state_;
  // With no draft the counters stay still, so a second cancel changes nothing.
  if (!state.textDraft) return;
  state.textDraft.reset();
  // Makes draftForGeneration refuse numbers handed out for the dropped draft.
  ++state.draftGeneration;
  ++state.draftEdits;
}

drawing::TextStoryExtension DesktopDocument::commitTextDraft(
    std::vector<drawing::FlowPage> flowPages, const std::optional<Uuid>& before) {
  requireEditable(kCheckSuspended | kCheckPreview | kCheckGesture);
  DesktopDocumentState& state = *state_;
  if (!state.textDraft) throw Error("No text draft to commit");
  // A throw from applyTextDraft or checkSnapshot loses just this copy: the held catalog, the draft
  // and the counters are unchanged, and the commit can be tried again.
  auto copy = std::make_unique<drawing::PageCatalog>(*state.catalog);
  drawing::TextStoryExtension result =
      drawing::applyTextDraft(*copy, *state.textDraft, std::move(flowPages), before);
  checkSnapshot(*copy, std::nullopt);
  state.catalog = std::move(copy);
  ++state.catalogEdits;
  state.textDraft.reset();
  ++state.draftGeneration;
  ++state.draftEdits;
  // A new story on a selected sticky note joins the note's selection.
  refreshSelection();
  return result;
}

}  // namespace quillary::desktop
