/*
 * Tests the three stages of a text draft: checkTextDraftShape on the draft alone,
 * validateTextDraft against a catalog, and applyTextDraft, which edits the catalog. The first two
 * are mostly tables in which a valid draft gets one change and the error text is compared. The
 * apply tests then look at the pages, the result and the revision. Drafts for the last two stages
 * are made from the catalog under test, because their digest must match it.
 */
#include "drawing/snapshot/text_draft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/session/identity_source.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// "añ€b": the euro sign's three bytes stand at 3, 4 and 5.
const std::string kMixedText =
    "a\xc3\xb1\xe2\x82\xac"
    "b";

// One row of a shape table. The change is made to a newly built valid draft, so no row sees what
// another row did.
struct DraftCase {
  const char* name;
  std::function<void(TextDraft&)> change;
  const char* message;  // nullptr: the draft stays valid
};

TextDraft validBoxDraft() {
  TextDraft draft;
  // Any 64 lower-case hex digits will do, as the shape check has no catalog to compare them with.
  draft.catalogDigest = std::string(64, 'c');
  // kMixedText has 7 bytes: "a" at 0, "ñ" at 1 and 2, the euro sign at 3 to 5 and "b" at 6. The
  // selection cases count in these bytes.
  draft.target = TextBoxDraft{pageId(kTextPage), textBox(0, kMixedText)};
  return draft;
}

TextDraft validStoryDraft() {
  TextDraft draft;
  draft.catalogDigest = std::string(64, 'c');
  draft.target = PageTextDraft{std::nullopt, plainText(kMixedText), {frameOn(kPaperPage)}};
  return draft;
}

// The index is spread over two owner bytes because one byte repeats after 256 values: region 256
// gets 0 and 1 where region 0 gets 0 and 0.
std::vector<PageTextRegion> distinctRegions(size_t count) {
  std::vector<PageTextRegion> regions;
  for (size_t i = 0; i < count; ++i) {
    PageTextRegion region = frameOn(0);
    region.owner[2] = static_cast<uint8_t>(i);
    region.owner[3] = static_cast<uint8_t>(i >> 8);
    regions.push_back(region);
  }
  return regions;
}

TEST(TextDraftShapeTest, BoxDraftRules) {
  // A selection may start at byte 7, the end of the content, as long as it is empty. The opacity
  // case passes the draft's own box checks and takes its message from the drawing session's
  // validation.
  const std::vector<DraftCase> cases = {
      {"valid new box", [](TextDraft&) {}, nullptr},
      {"upper-case digest", [](TextDraft& d) { d.catalogDigest = std::string(64, 'C'); },
       "Invalid text draft catalog identity"},
      {"63-digit digest", [](TextDraft& d) { d.catalogDigest.pop_back(); },
       "Invalid text draft catalog identity"},
      {"nil page", [](TextDraft& d) { boxOf(d).pageIdentity = Uuid{}; }, "Invalid text box draft"},
      {"second page", [](TextDraft& d) { boxOf(d).box.page = 1; }, "Invalid text box draft"},
      {"image kind", [](TextDraft& d) { boxOf(d).box.kind = kImageKind; },
       "Invalid text box draft"},
      {"no rich text", [](TextDraft& d) { boxOf(d).box.richText = nullptr; },
       "Invalid text box draft"},
      {"locked", [](TextDraft& d) { boxOf(d).box.locked = true; }, "Invalid text box draft"},
      {"native input mode", [](TextDraft& d) { boxOf(d).box.textInputMode = 1; },
       "Invalid text box draft"},
      {"a drawing rule of the box", [](TextDraft& d) { boxOf(d).box.style.opacity = 2; },
       "Invalid image opacity"},
      // Alone, the box has no note to belong to; its membership is judged against the catalog.
      {"written on a sticky note",
       [](TextDraft& d) { boxOf(d).box.stickyParent = identityOf(kNoteSeed); }, nullptr},
      {"selection at the end", [](TextDraft& d) { d.selectionStart = kMixedText.size(); }, nullptr},
      {"selection past the end", [](TextDraft& d) { d.selectionStart = kMixedText.size() + 1; },
       "Text draft selection splits Unicode or exceeds content"},
      {"length past the end",
       [](TextDraft& d) {
         // Seven bytes from byte 1 would end at 8, one past the content.
         d.selectionStart = 1;
         d.selectionLength = kMixedText.size();
       },
       "Text draft selection splits Unicode or exceeds content"},
      {"start inside a 3-byte character", [](TextDraft& d) { d.selectionStart = 4; },
       "Text draft selection splits Unicode or exceeds content"},
      {"end inside a 3-byte character",
       [](TextDraft& d) {
         // Ends at 1 + 4 = 5, the last byte of the euro sign.
         d.selectionStart = 1;
         d.selectionLength = 4;
       },
       "Text draft selection splits Unicode or exceeds content"},
      {"around the 3-byte character",
       [](TextDraft& d) {
         // Runs from 3 to 6, where "b" begins, so both ends stand between characters.
         d.selectionStart = 3;
         d.selectionLength = 3;
       },
       nullptr},
      {"length so large that start + length wraps",
       [](TextDraft& d) {
         // 1 + (2^64 - 1) wraps to 0, which would look like a valid end if the sum were compared
         // with the size.
         d.selectionStart = 1;
         d.selectionLength = ~uint64_t{0};
       },
       "Text draft selection splits Unicode or exceeds content"},
  };
  for (const DraftCase& c : cases) {
    TextDraft draft = validBoxDraft();
    c.change(draft);
    EXPECT_EQ(errorOf([&] { checkTextDraftShape(draft); }), c.message ? c.message : "<no error>")
        << c.name;
  }
}

TEST(TextDraftShapeTest, PageTextDraftRules) {
  // The cases with 256 and 257 regions pin the limit from both sides. Regions are measured here
  // against the general bound of 65536 only; whether one fits its page is decided later, against
  // the catalog.
  const std::vector<DraftCase> cases = {
      {"valid new story", [](TextDraft&) {}, nullptr},
      {"nil story", [](TextDraft& d) { storyOf(d).story = Uuid{}; },
       "Invalid page text draft ownership"},
      {"no region", [](TextDraft& d) { storyOf(d).regions.clear(); },
       "Invalid page text draft ownership"},
      {"256 regions", [](TextDraft& d) { storyOf(d).regions = distinctRegions(256); }, nullptr},
      {"257 regions", [](TextDraft& d) { storyOf(d).regions = distinctRegions(257); },
       "Invalid page text draft ownership"},
      {"a page twice",
       [](TextDraft& d) {
         // The frames differ in position, but a story may have only one region on a page.
         storyOf(d).regions = {frameOn(kPaperPage), frameOn(kPaperPage, 300)};
       },
       "Invalid text draft region"},
      {"nil owner", [](TextDraft& d) { storyOf(d).regions[0].owner = Uuid{}; },
       "Invalid text draft region"},
      {"x + width = 65536",
       [](TextDraft& d) {
         storyOf(d).regions[0].x = 65000;
         storyOf(d).regions[0].width = 536;
       },
       nullptr},
      {"x + width past 65536",
       [](TextDraft& d) {
         // 65000 + 536.5 = 65536.5, half a point beyond the bound.
         storyOf(d).regions[0].x = 65000;
         storyOf(d).regions[0].width = 536.5;
       },
       "Invalid text draft region"},
      {"width 0", [](TextDraft& d) { storyOf(d).regions[0].width = 0; },
       "Invalid text draft region"},
      {"negative y", [](TextDraft& d) { storyOf(d).regions[0].y = -1; },
       "Invalid text draft region"},
      {"NaN height", [](TextDraft& d) { storyOf(d).regions[0].height = std::nan(""); },
       "Invalid text draft region"},
      {"start inside a 2-byte character", [](TextDraft& d) { d.selectionStart = 2; },
       "Text draft selection splits Unicode or exceeds content"},
  };
  for (const DraftCase& c : cases) {
    TextDraft draft = validStoryDraft();
    c.change(draft);
    EXPECT_EQ(errorOf([&] { checkTextDraftShape(draft); }), c.message ? c.message : "<no error>")
        << c.name;
  }
}

TEST(ValidateTextDraftTest, EveryRuleAgainstOneCatalog) {
  const PageCatalog catalog = draftCatalog();
  // Stamps the draft with the shared catalog's digest, so that a case gets past the version check
  // to its own rule.
  const auto box = [&](Mark drawing, uint8_t page = kTextPage) {
    return boxDraft(catalog, std::move(drawing), page);
  };
  // The catalog's own box with other words, the one change an existing box may have. Some bad
  // variants below start from it, so that only their extra change can be the reason for refusal.
  Mark retexted = textBox(kBoxSeed, "hello, edited");
  Mark moved = retexted;
  // Two corners shift by just 0.01, and even that must show when the placement is compared.
  moved.points[0].x += 0.01;
  moved.points[3].x += 0.01;
  Mark grouped = textBox(0);
  grouped.group = identityOf(99);
  Mark onPen = textBox(0);
  onPen.stickyParent = identityOf(kPenSeed);
  Mark onLockedNote = textBox(0);
  onLockedNote.stickyParent = identityOf(kLockedNoteSeed);
  // The note exists and is unlocked, so this passes the sticky paper check and fails only against
  // the original, which has no parent.
  Mark joinsNote = retexted;
  joinsNote.stickyParent = identityOf(kNoteSeed);
  Mark noteBoxRetexted = noteBox();
  noteBoxRetexted.richText = std::make_shared<const text::RichText>(plainText("new words"));
  Mark leavesNote = noteBoxRetexted;
  leavesNote.stickyParent = Uuid{};
  // One unit wider than the story's frame but still inside the page, so the ownership check
  // answers and not the bounds check.
  PageTextRegion widened = storyFrame();
  widened.width += 1;
  // 500 + 101 = 601, which is past the paper page's right edge.
  PageTextRegion tooWide = frameOn(kPaperPage, 500, 0, 101, 10);
  TextDraft stale = box(retexted);
  // Well formed, so the shape check lets it through and the version check refuses it.
  stale.catalogDigest = std::string(64, '0');

  // A target can be unavailable in four ways here: it is not a text box (the pen), it is locked,
  // its identity is unknown (77), or it stands on another page than the draft names, as with
  // kBoxSeed on the story page.
  const std::vector<std::pair<TextDraft, const char*>> cases = {
      {box(retexted), nullptr},
      {box(textBox(0)), nullptr},
      {box(noteBoxRetexted), nullptr},
      {storyDraft(catalog, storyId(kStorySeed), {storyFrame()}), nullptr},
      {storyDraft(catalog, std::nullopt, {frameOn(kPaperPage)}), nullptr},
      {stale, "Text draft belongs to a different document version"},
      {box(textBox(0), 9), "Text draft page no longer exists"},
      {box(onPen), "Text draft sticky paper is unavailable"},
      {box(onLockedNote), "Text draft sticky paper is unavailable"},
      {box(grouped), "New text draft cannot join an existing group"},
      {box(textBox(kPenSeed)), "Text draft target is unavailable"},
      {box(textBox(kLockedBoxSeed)), "Text draft target is unavailable"},
      {box(textBox(77)), "Text draft target is unavailable"},
      {box(textBox(kBoxSeed), kStoryPage), "Text draft target is unavailable"},
      {box(joinsNote), "Text draft sticky ownership changed"},
      {box(leavesNote), "Text draft sticky ownership changed"},
      {box(moved), "Text draft box placement differs from its original"},
      {storyDraft(catalog, std::nullopt, {frameOn(9)}), "Text draft region page no longer exists"},
      {storyDraft(catalog, std::nullopt, {tooWide}), "Text draft region lies outside its page"},
      {storyDraft(catalog, storyId(kStorySeed), {widened}), "Text draft story ownership changed"},
      {storyDraft(catalog, storyId(6), {storyFrame()}), "Text draft story ownership changed"},
      {storyDraft(catalog, storyId(kStorySeed), {storyFrame(), frameOn(kPaperPage)}),
       "Text draft story ownership changed"},
      {storyDraft(catalog, std::nullopt, {storyFrame()}),
       "New text draft page already belongs to a story"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(errorOf([&] { validateTextDraft(cases[i].first, catalog); }),
              cases[i].second ? cases[i].second : "<no error>")
        << "case " << i;
  }
}

TEST(ValidateTextDraftTest, TrustedCatalogAlsoAcceptsItsRecordDigest) {
  const PageCatalog trusted = draftCatalog(kTrustedValidation);
  TextDraft draft = boxDraft(trusted, textBox(0));
  EXPECT_EQ(errorOf([&] { validateTextDraft(draft, trusted); }), "<no error>");
  // This is the second digest a trusted catalog accepts. The next line makes sure that it differs
  // from the session digest, or the test would show nothing new.
  draft.catalogDigest = sha256Hex(encodePageCatalog(trusted));
  EXPECT_NE(draft.catalogDigest, drawingSessionDigest(trusted));
  EXPECT_EQ(errorOf([&] { validateTextDraft(draft, trusted); }), "<no error>");

  // A strict catalog knows only its own digest, which is that same record digest.
  const PageCatalog strict = draftCatalog();
  // Both catalogs are built from the same pages, so the record digest taken from the trusted one
  // fits the strict one as well.
  EXPECT_EQ(errorOf([&] { validateTextDraft(draft, strict); }), "<no error>");
  draft.catalogDigest = drawingSessionDigest(trusted);
  EXPECT_EQ(errorOf([&] { validateTextDraft(draft, strict); }),
            "Text draft belongs to a different document version");
}

TEST(ApplyTextDraftTest, NewBoxGoesOnTopWithAnIdentityNoDrawingHas) {
  PageCatalog catalog = draftCatalog();
  const TextDraft draft = boxDraft(catalog, textBox(0, "fresh"));
  // Validation draws identities of its own; counted here, so that the first draw for the box
  // can be forced onto an identity a drawing already has. The box must take the next one.
  int draws = 0;
  {
    ScopedIdentitySource counting([&] { return identityOf(static_cast<uint8_t>(100 + ++draws)); });
    validateTextDraft(draft, catalog);
  }
  // applyTextDraft validates before it draws for the box. If validation made 2 draws, the box's
  // first would be draw 3.
  const int boxDraw = draws + 1;
  draws = 0;
  ScopedIdentitySource source([&] {
    ++draws;
    // Only that one draw returns the identity of the plain box on the text page; the others give
    // unused identities.
    return identityOf(draws == boxDraw ? kBoxSeed : static_cast<uint8_t>(150 + draws));
  });
  // With boxDraw = 3, the third draw collides and the fourth gives seed 150 + 4 = 154, which is
  // 150 + 3 + 1.
  const Uuid expected = identityOf(static_cast<uint8_t>(150 + boxDraw + 1));
  const TextStoryExtension result = applyTextDraft(catalog, draft, {}, std::nullopt);
  EXPECT_TRUE(result.changed);
  EXPECT_TRUE(result.addedPages.empty());
  // For a box draft, the result's story field carries the identity of the box.
  EXPECT_EQ(result.story, expected);
  const CatalogPage& page = *catalog.pages()[0];
  ASSERT_EQ(page.drawings.size(), draftPages()[0].drawings.size() + 1);
  EXPECT_EQ(page.drawings.back().identity, expected);
  EXPECT_EQ(page.drawings.back().richText->plainText(), "fresh");
  // A single undo takes the box out again, so applying a draft must count as one edit.
  EXPECT_TRUE(catalog.undo());
  EXPECT_EQ(catalog.pages()[0]->drawings.size(), draftPages()[0].drawings.size());
}

TEST(ApplyTextDraftTest, ExistingBoxIsRewrittenInPlace) {
  PageCatalog catalog = draftCatalog();
  const TextDraft draft = boxDraft(catalog, noteBox());
  // The draft repeats the stored box exactly, so applying it succeeds but reports no change.
  EXPECT_FALSE(applyTextDraft(catalog, draft, {}, std::nullopt).changed);

  Mark edited = noteBox();
  edited.richText = std::make_shared<const text::RichText>(plainText("rewritten"));
  const TextStoryExtension result =
      applyTextDraft(catalog, boxDraft(catalog, edited), {}, std::nullopt);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.story, identityOf(kNoteBoxSeed));
  const std::vector<Mark>& drawings = catalog.pages()[0]->drawings;
  ASSERT_EQ(drawings.size(), draftPages()[0].drawings.size());
  // Index 2 is where draftPages() puts this box; a rewrite must keep its place among the drawings.
  EXPECT_EQ(drawings[2].identity, identityOf(kNoteBoxSeed));
  EXPECT_EQ(drawings[2].richText->plainText(), "rewritten");
  EXPECT_EQ(drawings[2].stickyParent, identityOf(kNoteSeed));
}

TEST(ApplyTextDraftTest, TextBoxRefusesFlowPagesAndLeavesTheCatalog) {
  PageCatalog catalog = draftCatalog();
  const TextDraft draft = boxDraft(catalog, textBox(0));
  FlowPage flow{{600, 800}, ruledPaper(), 10, 10, 100, 100};
  // Either argument alone is enough for the refusal: first a flow page without a position, then a
  // position without a flow page.
  EXPECT_EQ(errorOf([&] { applyTextDraft(catalog, draft, {flow}, std::nullopt); }),
            "Text box cannot append flow pages");
  EXPECT_EQ(errorOf([&] { applyTextDraft(catalog, draft, {}, pageId(kPaperPage)); }),
            "Text box cannot append flow pages");
  TextDraft stale = draft;
  stale.catalogDigest = std::string(64, '0');
  EXPECT_EQ(errorOf([&] { applyTextDraft(catalog, stale, {}, std::nullopt); }),
            "Text draft belongs to a different document version");
  // All three calls must throw before the catalog is edited, so the revision still stands at 0.
  EXPECT_EQ(catalog.revision(), 0u);
  EXPECT_EQ(catalog.pages()[0]->drawings.size(), draftPages()[0].drawings.size());
}

TEST(ApplyTextDraftTest, StoryDraftExtendsTheStoryOntoFlowPages) {
  PageCatalog catalog = draftCatalog();
  const TextDraft draft = storyDraft(catalog, storyId(kStorySeed), {storyFrame()}, "longer");
  FlowPage flow{{600, 800}, ruledPaper(), 10, 10, 100, 100};
  // The flow page goes in before the paper page. The order becomes text, story, new page, paper,
  // which puts the new page at index 2.
  const TextStoryExtension result = applyTextDraft(catalog, draft, {flow}, pageId(kPaperPage));
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.story, storyId(kStorySeed));
  ASSERT_EQ(result.addedPages.size(), 1u);
  ASSERT_EQ(catalog.pages().size(), 4u);
  EXPECT_EQ(catalog.pages()[2]->identity, result.addedPages[0]);
  const auto& story = catalog.pages()[1]->textStory;
  ASSERT_TRUE(story);
  EXPECT_EQ(story->text().plainText(), "longer");
  // The story's own frame and the one on the flow page.
  EXPECT_EQ(story->regions().size(), 2u);
  EXPECT_EQ(catalog.pages()[2]->textStory, story);
}

}  // namespace
}  // namespace quillary::drawing
