/*
 * Tests the life of a text draft in a document: it is opened by inserting a box or editing a
 * selection, changed by calls that carry the current draft generation, and ended by a commit or a
 * cancel. The tests follow three counters: the first moves on commit, the second with the draft
 * generation, and the third with draft changes other than a mere selection. Refused calls must
 * leave the draft and counters as they were, which the tests check by comparing exact messages and
 * counter values. The catalog keeps the committed drawings while a draft is edited.
 */
#include <gtest/gtest.h>

#include <random>

#include "desktop/error.h"
#include "document/tests/editing_test_support.h"
#include "text/rich_text_ranges.h"

namespace quillary::desktop::testing {
namespace {

using drawing::testing::storedStickyNote;

class TextDrafts : public DocumentTest {};

// Seeds for identityOf. They must differ from one another, and 0 stays unused because the target
// table below gives it a meaning of its own.
constexpr uint8_t kBox = 10;
constexpr uint8_t kDraftNote = 20;
constexpr uint8_t kDraftNoteBox = 21;
constexpr uint8_t kSecondNoteBox = 22;
constexpr uint8_t kLockedNote = 23;
constexpr uint8_t kDraftPen = 24;
constexpr uint8_t kLockedBox = 25;

Mark onNote(Mark mark, uint8_t note) {
  mark.stickyParent = identityOf(note);
  return mark;
}

// The note over (0.2, 0.2)-(0.6, 0.5), 200 × 150 paper; a locked one over (0.7, 0.6)-(0.9, 0.9).
std::vector<Mark> notePage() {
  // The text box must stay first in the returned list: later tests read drawings[0] to check its
  // committed text. The locked note gets new points and bounds together so that the two describe
  // the same rectangle.
  Mark locked = storedStickyNote(identityOf(kLockedNote));
  locked.points = {{0.7, 0.6}, {0.9, 0.6}, {0.9, 0.9}, {0.7, 0.9}};
  locked.bounds = {0.7, 0.6, 0.9, 0.9};
  locked.locked = true;
  Mark lockedBox = textBoxWith(kLockedBox, "locked");
  lockedBox.locked = true;
  return {textBoxWith(kBox, "hello world"), storedStickyNote(identityOf(kDraftNote)),
          std::move(locked), pointPen(kDraftPen, {{0.1, 0.1}, {0.15, 0.12}}), std::move(lockedBox)};
}

// Corners run from least x and y along x, then y, and back. A failed size check leaves this helper
// before the indexing, but the calling test carries on.
void expectFrame(const Mark& box, const std::array<Point, 4>& expected) {
  ASSERT_EQ(box.points.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(box.points[i].x, expected[i].x, 1e-12);
    EXPECT_NEAR(box.points[i].y, expected[i].y, 1e-12);
  }
}

TEST_F(TextDrafts, NewTextBoxOnABarePageIsClampedIntoThePage) {
  DesktopDocument document = documentWith({});
  text::TextStyle style;
  style.color = {0.1, 0.2, 0.8, 1};

  // A stale revision is refused before the point is looked at.
  const Point nowhere{std::nan(""), 2};
  EXPECT_EQ(errorOf([&] { document.insertTextBox(0, nowhere, style, 1); }),
            "Text insertion target changed");
  EXPECT_EQ(errorOf([&] { document.insertTextBox(1, {0.5, 0.5}, style, 0); }),
            "Text insertion target changed");
  // The same point with the right revision now fails on the point itself, which shows that the
  // first refusal came from the revision.
  EXPECT_EQ(errorOf([&] { document.insertTextBox(0, nowhere, style, 0); }),
            "Invalid text insertion point");
  text::TextStyle blank = style;
  blank.fontFamily = " ";
  EXPECT_EQ(errorOf([&] { document.insertTextBox(0, {0.5, 0.5}, blank, 0); }),
            "Blank font family");
  // The refusals above must not leave a half-opened draft behind or use up a generation.
  EXPECT_FALSE(document.textDraft().has_value());
  EXPECT_EQ(counters(document), (std::array<uint64_t, 3>{0, 0, 0}));

  // The box is 0.45 wide and 0.18 high. From (0.9, 0.9) it would pass the page edge, so its start
  // is moved back to 1 - 0.45 = 0.55 and 1 - 0.18 = 0.82.
  document.insertTextBox(0, {0.9, 0.9}, style, 0);
  const drawing::TextBoxDraft& draft = boxDraftOf(document);
  EXPECT_EQ(draft.pageIdentity, document.catalog().pages()[0]->identity);
  expectFrame(draft.box, {Point{0.55, 0.82}, Point{1.0, 0.82}, Point{1.0, 1.0}, Point{0.55, 1.0}});
  // An uncommitted new box has no identity yet; the nil parent shows that it lies on the page and
  // not on a note.
  EXPECT_TRUE(drawing::isNilIdentity(draft.box.identity));
  EXPECT_TRUE(drawing::isNilIdentity(draft.box.stickyParent));
  EXPECT_EQ(draft.box.richText->paragraphs()[0].runs[0].style.color, style.color);
  EXPECT_EQ(document.textDraft()->selectionStart, 0u);
  EXPECT_EQ(counters(document), (std::array<uint64_t, 3>{0, 1, 1}));
  EXPECT_EQ(errorOf([&] { document.insertTextBox(0, {0.5, 0.5}, style, 0); }),
            "Finish text editing first");
}

TEST_F(TextDrafts, NewTextBoxOnAStickyNoteStaysInsideItAndCommits) {
  struct Row {
    const char* name;
    Point point;
    // The note is 0.4 wide and 0.3 high. For (0.201, 0.201), u is 0.0025 and is raised to 0.04,
    // giving x = 0.2 + 0.04 * 0.4 = 0.216; y becomes 0.212 likewise. The far corner is fixed at
    // 0.96 of both edges: (0.584, 0.488).
    std::array<Point, 4> frame;
  };
  // u and v along the note's edges are clamped to [0.04, 0.7] and [0.04, 0.8].
  const std::vector<Row> rows = {
      {"inside", {0.3, 0.3}, {Point{0.3, 0.3}, {0.584, 0.3}, {0.584, 0.488}, {0.3, 0.488}}},
      {"near the corner",
       {0.201, 0.201},
       {Point{0.216, 0.212}, {0.584, 0.212}, {0.584, 0.488}, {0.216, 0.488}}},
      {"near the far corner",
       {0.599, 0.499},
       {Point{0.48, 0.44}, {0.584, 0.44}, {0.584, 0.488}, {0.48, 0.488}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh document for each row, since an open draft would make the next insertion fail.
    DesktopDocument document = documentWith(notePage());
    document.insertTextBox(0, row.point, text::TextStyle{}, 0);
    const drawing::TextBoxDraft& draft = boxDraftOf(document);
    expectFrame(draft.box, row.frame);
    EXPECT_EQ(draft.box.stickyParent, identityOf(kDraftNote));
  }

  DesktopDocument document = documentWith(notePage());
  EXPECT_EQ(errorOf([&] { document.insertTextBox(0, {0.8, 0.7}, text::TextStyle{}, 0); }),
            "Unlock this sticky note before writing");
  EXPECT_FALSE(document.textDraft().has_value());

  // Committing without a draft is an error, whereas cancelling without one passes silently in a
  // later test.
  EXPECT_EQ(errorOf([&] { document.commitTextDraft({}, std::nullopt); }),
            "No text draft to commit");
  document.insertTextBox(0, {0.3, 0.3}, text::TextStyle{}, 0);
  document.replaceText({0, 0}, "note text", std::nullopt, document.draftGeneration());
  const uint64_t revision = document.catalog().revision();
  const drawing::TextStoryExtension result = document.commitTextDraft({}, std::nullopt);
  EXPECT_TRUE(result.changed);
  EXPECT_FALSE(document.textDraft().has_value());
  // Insertion, replacement and commit each move the second and third counters by one; the commit
  // alone moves the first.
  EXPECT_EQ(counters(document), (std::array<uint64_t, 3>{1, 3, 3}));
  EXPECT_EQ(document.catalog().revision(), revision + 1);
  const std::vector<Mark>& drawings = document.catalog().pages()[0]->drawings;
  // The commit appends one drawing on top and leaves the others in number as they were. Its
  // identity, nil in the draft, is now the one reported in the result.
  ASSERT_EQ(drawings.size(), notePage().size() + 1);
  EXPECT_EQ(drawings.back().identity, result.story);
  EXPECT_EQ(drawings.back().stickyParent, identityOf(kDraftNote));
  EXPECT_EQ(drawings.back().richText->plainText(), "note text");
}

TEST_F(TextDrafts, EditSelectedTextPicksTheTarget) {
  // The margin is 8 paper units on all sides, as fractions of the note: 8 / 200 = 0.04 and 8 / 150
  // = 0.0533. The frame thus runs from (0.216, 0.216) to (0.584, 0.484), unlike the inserted box
  // above, whose vertical margin is 0.04 of the height.
  const double a = 8.0 / 200;  // the note's paper is 200 × 150
  const double b = 8.0 / 150;
  const std::array<Point, 4> inset{Point{0.2 + a * 0.4, 0.2 + b * 0.3},
                                   Point{0.6 - a * 0.4, 0.2 + b * 0.3},
                                   Point{0.6 - a * 0.4, 0.5 - b * 0.3},
                                   Point{0.2 + a * 0.4, 0.5 - b * 0.3}};
  struct Row {
    const char* name;
    std::vector<Mark> extra;  // added on top of notePage()
    std::vector<uint8_t> selected;
    std::string error;
    uint8_t target;  // 0: a new box on the note
  };
  const std::vector<Row> rows = {
      {"one text box", {}, {kBox}, "no error", kBox},
      {"a bare note", {}, {kDraftNote}, "no error", 0},
      {"a note with its box",
       {onNote(textBoxWith(kDraftNoteBox, "on it"), kDraftNote)},
       {kDraftNote},
       "no error",
       kDraftNoteBox},
      {"a note with two boxes",
       {onNote(textBoxWith(kDraftNoteBox, "one"), kDraftNote),
        onNote(textBoxWith(kSecondNoteBox, "two"), kDraftNote)},
       {kDraftNote},
       "Select one text box to edit",
       0},
      {"a locked note", {}, {kLockedNote}, "Unlock this sticky note before writing", 0},
      {"a pen", {}, {kDraftPen}, "Select an unlocked text box or sticky note", 0},
      {"a locked box", {}, {kLockedBox}, "Select an unlocked text box or sticky note", 0},
      {"two loose drawings",
       {},
       {kBox, kDraftPen},
       "Select an unlocked text box or sticky note",
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Mark> drawings = notePage();
    drawings.insert(drawings.end(), row.extra.begin(), row.extra.end());
    DesktopDocument document = documentWith(drawings);
    std::vector<Uuid> ids;
    for (uint8_t seed : row.selected) ids.push_back(identityOf(seed));
    const std::string token = selectOn(document, 0, ids);
    EXPECT_EQ(errorOf([&] { document.editSelectedText(token); }), row.error);
    // Rows that expect an error end here, so their target of 0 is not read.
    if (row.error != "no error") {
      EXPECT_FALSE(document.textDraft().has_value());
      EXPECT_EQ(counters(document), (std::array<uint64_t, 3>{0, 0, 0}));
      continue;
    }
    const drawing::TextBoxDraft& draft = boxDraftOf(document);
    EXPECT_EQ(counters(document), (std::array<uint64_t, 3>{0, 1, 1}));
    // The caret stands at the end of the text.
    EXPECT_EQ(document.textDraft()->selectionStart, draft.box.richText->textBytes());
    EXPECT_EQ(document.textDraft()->selectionLength, 0u);
    // An existing box is edited under its own identity. With target 0 the checks below expect a
    // new, nameless box that has the note as its parent and fills the inset frame.
    if (row.target != 0) {
      EXPECT_EQ(draft.box.identity, identityOf(row.target));
      continue;
    }
    EXPECT_TRUE(drawing::isNilIdentity(draft.box.identity));
    EXPECT_EQ(draft.box.stickyParent, identityOf(kDraftNote));
    expectFrame(draft.box, inset);
    const text::TextStyle& style = draft.box.richText->paragraphs()[0].runs[0].style;
    EXPECT_EQ(style.fontFamily, "Helvetica");
    EXPECT_EQ(style.fontSize, 18);
  }

  DesktopDocument document = documentWith(notePage());
  const std::string token = selectOn(document, 0, {identityOf(kBox)});
  // The box still exists, but clearing the selection makes the token stale, so the edit is
  // refused.
  document.clearSelection();
  EXPECT_EQ(errorOf([&] { document.editSelectedText(token); }), "Selection changed");
}

TEST_F(TextDrafts, GenerationsGuardEveryDraftEdit) {
  DesktopDocument document = documentWith(notePage());
  document.cancelTextDraft();
  EXPECT_EQ(counters(document), (std::array<uint64_t, 3>{0, 0, 0}));
  // The generation counter is 0 here, yet asking for generation 0 fails because there is no draft.
  EXPECT_EQ(errorOf([&] { document.draftForGeneration(0); }),
            "Text editor changed; refresh the draft");

  document.editSelectedText(selectOn(document, 0, {identityOf(kBox)}));
  const uint64_t generation = document.draftGeneration();
  // The range is a start and a length: the space at byte 5 of "hello world" is replaced by a line
  // break, and the caret lands after it at 6.
  document.enterText(std::nullopt, generation, text::TextRange{5, 1});
  EXPECT_EQ(draftText(document), "hello\nworld");
  EXPECT_EQ(document.textDraft()->selectionStart, 6u);
  EXPECT_EQ(document.draftGeneration(), generation + 1);

  const std::vector<std::pair<const char*, std::function<void()>>> stale = {
      {"enterText", [&] { document.enterText(std::nullopt, generation, std::nullopt); }},
      {"setTextStyle", [&] { document.setTextStyle({}, generation); }},
      {"setParagraphFormat", [&] { document.setParagraphFormat({}, generation); }},
      {"indentText", [&] { document.indentText(1, generation); }},
      {"setTextList", [&] { document.setTextList(1, std::nullopt, generation); }},
      {"replaceText", [&] { document.replaceText({0, 0}, "x", std::nullopt, generation); }},
      {"selectText", [&] { document.selectText({0, 0}, generation); }},
      {"toggleChecklist", [&] { document.toggleChecklist({0, 5}, false, generation); }},
  };
  // Each call carries the generation from before the line break and must fail on that alone. The
  // checklist call shows the order of checks: its paragraph is no checklist item, which would
  // otherwise give a different message.
  for (const auto& [name, call] : stale) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf(call), "Text editor changed; refresh the draft");
  }
  EXPECT_EQ(draftText(document), "hello\nworld");
  EXPECT_EQ(counters(document), (std::array<uint64_t, 3>{0, 2, 2}));

  // The draft and a gesture exclude each other.
  document.stateForTesting().gestureOpen = 1;
  // Uses the current generation, so the open gesture is the one thing left to refuse it.
  EXPECT_EQ(errorOf([&] { document.draftForGeneration(generation + 1); }),
            "Finish current gesture first");
  EXPECT_EQ(errorOf([&] { document.clearSelection(); }), "Finish current gesture first");
  EXPECT_EQ(errorOf([&] { document.commitTextDraft({}, std::nullopt); }),
            "Finish current gesture first");
  document.cancelGesture();

  document.cancelTextDraft();
  EXPECT_FALSE(document.textDraft().has_value());
  // Opening, the line break and the cancel make three steps. The first counter stays at 0 because
  // nothing was committed, and the box has its old text.
  EXPECT_EQ(counters(document), (std::array<uint64_t, 3>{0, 3, 3}));
  EXPECT_EQ(document.catalog().pages()[0]->drawings[0].richText->plainText(), "hello world");
}

TEST_F(TextDrafts, ARevisionPreviewRefusesDrafts) {
  const std::vector<uint8_t> pdf = makeBlankPdf(1);
  const std::vector<PageSize> sizes{{612, 792}};
  const std::vector<uint8_t> snapshot = snapshotOf(pdf, pagesFor(pdf, sizes, {notePage()}), sizes);
  DesktopDocument preview = openPdf(pdf, snapshot, true);
  EXPECT_EQ(errorOf([&] { preview.insertTextBox(0, {0.5, 0.5}, {}, 0); }),
            "Revision preview is read-only");
  // There is no draft here; an ordinary document accepts this call without an error, but a preview
  // refuses it all the same.
  EXPECT_EQ(errorOf([&] { preview.cancelTextDraft(); }), "Revision preview is read-only");
  EXPECT_EQ(errorOf([&] { preview.commitTextDraft({}, std::nullopt); }),
            "Revision preview is read-only");
  // Suspension is reported ahead of the read-only state.
  preview.setAccessSuspended(true);
  EXPECT_EQ(errorOf([&] { preview.cancelTextDraft(); }), "Document access suspended");
}

TEST_F(TextDrafts, SelectingMovesOnlyTheGeneration) {
  DesktopDocument document = documentWith(notePage());
  document.editSelectedText(selectOn(document, 0, {identityOf(kBox)}));
  const auto before = counters(document);
  // Opening the draft put the caret at the end, byte 11 of "hello world", so this selects nothing
  // new and must not use up a generation.
  document.selectText({11, 0}, document.draftGeneration());  // already the selection
  EXPECT_EQ(counters(document), before);
  document.selectText({0, 5}, document.draftGeneration());
  EXPECT_EQ(counters(document), (std::array<uint64_t, 3>{before[0], before[1] + 1, before[2]}));
  EXPECT_EQ(document.textDraft()->selectionLength, 5u);
  // Position 11 is the end of the text and was accepted above; 12 is the first one refused.
  EXPECT_EQ(errorOf([&] { document.selectText({12, 0}, document.draftGeneration()); }),
            "Text formatting range is outside the document");
}

TEST_F(TextDrafts, EditsApplyToTheDraftSelection) {
  DesktopDocument document = documentWith(notePage());
  document.editSelectedText(selectOn(document, 0, {identityOf(kBox)}));

  // Bytes 4 and 5, "o" and the space, give way to "xyz"; the caret moves to 4 + 3 = 7. The text is
  // now 12 bytes long, so position 13 below is out of range.
  document.replaceText({4, 2}, "xyz", std::nullopt, document.draftGeneration());
  EXPECT_EQ(draftText(document), "hellxyzworld");
  EXPECT_EQ(document.textDraft()->selectionStart, 7u);
  EXPECT_EQ(document.textDraft()->selectionLength, 0u);
  EXPECT_EQ(errorOf([&] { document.replaceText({13, 0}, "x", std::nullopt,
                                               document.draftGeneration()); }),
            "Text formatting range is outside the document");

  document.selectText({0, 4}, document.draftGeneration());
  text::TextStyleRequest bold;
  bold.bold = true;
  document.setTextStyle(bold, document.draftGeneration());
  const auto& runs = boxDraftOf(document).box.richText->paragraphs()[0].runs;
  // Bold on bytes 0 to 4 splits the single run at byte 4.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "hell");
  EXPECT_TRUE(runs[0].style.bold);
  EXPECT_FALSE(runs[1].style.bold);

  text::ParagraphFormatRequest centred;
  centred.alignment = static_cast<uint32_t>(text::TextAlignment::center);
  document.setParagraphFormat(centred, document.draftGeneration());
  EXPECT_EQ(boxDraftOf(document).box.richText->paragraphs()[0].alignment,
            text::TextAlignment::center);

  // One generation serves two refused calls and then a valid one, because a refusal does not
  // advance it.
  const uint64_t generation = document.draftGeneration();
  EXPECT_EQ(errorOf([&] { document.indentText(2, generation); }),
            "Indent direction must be +1 or -1");
  EXPECT_EQ(errorOf([&] { document.setTextList(4, std::nullopt, generation); }),
            "Invalid list kind");
  EXPECT_EQ(document.draftGeneration(), generation);
  document.setTextList(static_cast<uint32_t>(text::ListKind::bullet), std::nullopt, generation);
  EXPECT_EQ(boxDraftOf(document).box.richText->paragraphs()[0].listKind, text::ListKind::bullet);

  // The catalog keeps the committed text until the draft is committed.
  EXPECT_EQ(document.catalog().pages()[0]->drawings[0].richText->plainText(), "hello world");
  EXPECT_EQ(counters(document)[0], 0u);
}

TEST_F(TextDrafts, ChecklistTicksNeedTheWholeParagraphInTheExpectedState) {
  DesktopDocument document = documentWith(notePage());
  document.editSelectedText(selectOn(document, 0, {identityOf(kBox)}));
  document.enterText(std::nullopt, document.draftGeneration(), text::TextRange{5, 1});
  // "hello" and "world": make the second paragraph a checklist item.
  document.selectText({6, 0}, document.draftGeneration());
  document.setTextList(static_cast<uint32_t>(text::ListKind::checklist), std::nullopt,
                       document.draftGeneration());
  const uint64_t generation = document.draftGeneration();

  // The flag is the state the caller believes the marker to have. The item "world" starts at byte
  // 6 and is not ticked, so expecting true is refused.
  EXPECT_EQ(errorOf([&] { document.toggleChecklist({6, 5}, true, generation); }),
            "Checklist marker changed; refresh the draft");
  EXPECT_EQ(errorOf([&] { document.toggleChecklist({0, 5}, false, generation); }),
            "Checklist marker changed; refresh the draft");  // not a checklist item
  // The range must cover the paragraph exactly: {6, 4} stops a byte short and {7, 4} starts a byte
  // late.
  EXPECT_EQ(errorOf([&] { document.toggleChecklist({6, 4}, false, generation); }),
            "Invalid checklist paragraph range");
  EXPECT_EQ(errorOf([&] { document.toggleChecklist({7, 4}, false, generation); }),
            "Invalid checklist paragraph range");
  EXPECT_EQ(document.draftGeneration(), generation);

  // Selects bytes inside the item first, so that the toggle's effect on the selection shows: it
  // collapses to a caret at the paragraph start, 6.
  document.selectText({8, 2}, generation);
  document.toggleChecklist({6, 5}, false, document.draftGeneration());
  const auto& paragraphs = boxDraftOf(document).box.richText->paragraphs();
  EXPECT_TRUE(paragraphs[1].checked);
  EXPECT_FALSE(paragraphs[0].checked);
  EXPECT_EQ(document.textDraft()->selectionStart, 6u);
  EXPECT_EQ(document.textDraft()->selectionLength, 0u);
  // The item is ticked now, so the expected state is true and the toggle clears it. The paragraphs
  // are fetched again afterwards, not read through the earlier reference.
  document.toggleChecklist({6, 5}, true, document.draftGeneration());
  EXPECT_FALSE(boxDraftOf(document).box.richText->paragraphs()[1].checked);
}

// Two incompressible images (the most the editing budget allows) and eight stories of 960,000
// bytes: the snapshot holds about 16.0 MB of its 16 MiB, so a draft cannot grow by a million.
TEST_F(TextDrafts, ADraftThatNoLongerFitsTheSnapshotKeepsTheOldOne) {
  constexpr size_t kPages = 8;
  const std::vector<uint8_t> pdf = makeBlankPdf(kPages);
  const std::vector<PageSize> sizes(kPages, PageSize{612, 792});
  std::vector<Mark> images;
  for (uint8_t seed : {1, 2}) {
    std::mt19937 random(seed);
    // Each image is 1024 * 1020 * 4 = 4,177,920 bytes of noise. Two of them and 8 * 960,000 bytes
    // of story make 16,035,840 of the 16,777,216 allowed, which leaves about 741,000, less than
    // the million added below. Smaller images or stories could let the edit fit and break the
    // test.
    std::vector<uint8_t> rgba(size_t{1024} * 1020 * 4);
    for (uint8_t& byte : rgba) byte = static_cast<uint8_t>(random());
    images.push_back(withIdentity(drawing::testing::storedImage(ImageAsset::encode(1024, 1020, rgba, 0)),
                                  static_cast<uint8_t>(40 + seed)));
  }
  std::vector<drawing::CatalogPage> pages =
      pagesFor(pdf, sizes, {{textBoxWith(kBox, "box"), images[0]}, {images[1]}});
  const std::string story(960000, 's');
  for (size_t i = 0; i < kPages; ++i) {
    // Seeds 100 to 107 keep the stories apart from the box, 10, and the images, 41 and 42.
    Uuid identity = identityOf(static_cast<uint8_t>(100 + i));
    pages[i].textStory = drawing::PageTextStory::create(
        identity, drawing::testing::plainText(story),
        {drawing::PageTextRegion{pages[i].identity, 40, 60, 300, 200}});
  }
  DesktopDocument document = openPdf(pdf, snapshotOf(pdf, std::move(pages), sizes));
  document.editSelectedText(selectOn(document, 0, {identityOf(kBox)}));
  const auto before = counters(document);
  const std::string more(1000000, 'm');
  EXPECT_EQ(errorOf([&] {
              document.replaceText({0, 0}, more, std::nullopt, document.draftGeneration());
            }),
            "Annotation snapshot exceeds transport limit");
  // The generation is unchanged too, so the caller can go on editing the old draft with the one it
  // holds.
  EXPECT_EQ(counters(document), before);
  EXPECT_EQ(draftText(document), "box");
}

}  // namespace
}  // namespace quillary::desktop::testing
