/*
 * Pins down the data rules of a mark: the values it starts with, how ids sort, what its parts cost
 * in bytes and which content features it switches on. Most tests start from a default mark and
 * change a field or two, so a changed default can break cost and feature tests as well as the
 * first one. Both cost functions take in the legacy metadata size, and so also pass on its
 * refusals. The history cost adds a fixed 624 bytes per mark plus points, widths and rich text,
 * which the budget cost leaves out.
 */
#include "drawing/geometry/mark.h"

#include <gtest/gtest.h>

#include <set>

#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// The 64 characters matter: the cost test expects an anchor to add exactly 64 bytes to both the
// budget and the history cost.
PdfTextAnchor validAnchor() { return {10, 5, std::string(64, 'a')}; }

// Doubles are compared exactly, which works because the defaults are plain literals and not
// computed values. The feature test relies on these defaults too: its untouched marks must raise
// no flag.
TEST(MarkDefaults, DefaultConstructedMarkHasTheDocumentedValues) {
  const Mark mark;
  EXPECT_EQ(mark.kind, 0u);
  EXPECT_EQ(mark.page, 0u);
  EXPECT_EQ(mark.style.red, 0.9);
  EXPECT_EQ(mark.style.green, 0.16);
  EXPECT_EQ(mark.style.blue, 0.16);
  EXPECT_EQ(mark.style.width, 2);
  EXPECT_EQ(mark.style.opacity, 1);
  EXPECT_EQ(mark.style.patternKind, kSolidPattern);
  EXPECT_EQ(mark.style.patternPhase, 0);
  EXPECT_EQ(mark.style.buttCaps, 0u);
  EXPECT_EQ(mark.style.miterJoins, 0u);
  EXPECT_TRUE(mark.points.empty());
  EXPECT_EQ(mark.bounds, (BoundingBox{0, 0, 0, 0}));
  EXPECT_EQ(mark.pathKind, kSmoothedPath);
  EXPECT_TRUE(mark.noteText.empty());
  EXPECT_EQ(mark.identity, Uuid{});
  EXPECT_EQ(mark.group, Uuid{});
  EXPECT_FALSE(mark.tapeRevealed);
  EXPECT_EQ(mark.tapePattern, 0);
  EXPECT_TRUE(mark.widthProfile.empty());
  EXPECT_FALSE(mark.hasPencil);
  EXPECT_EQ(mark.image, nullptr);
  EXPECT_EQ(mark.crop, (std::array<double, 4>{0, 0, 1, 1}));
  EXPECT_FALSE(mark.locked);
  EXPECT_EQ(mark.richText, nullptr);
  EXPECT_EQ(mark.textInputMode, 0u);
  EXPECT_FALSE(mark.hasFill);
  EXPECT_EQ(mark.stickyPaper, PaperTemplate{});
  EXPECT_EQ(mark.stickyPaperSize, PageSize{});
  EXPECT_FALSE(mark.isStickyNote);
  EXPECT_EQ(mark.stickyParent, Uuid{});
  EXPECT_TRUE(mark.legacyMetadata.empty());
  EXPECT_FALSE(mark.sourceAnchor.has_value());

  // An edit starts without a replacement, which is a different state from holding a default mark.
  // An empty optional costs 0 history bytes, while a default mark costs at least 624.
  const DrawingEdit edit;
  EXPECT_EQ(edit.target, Uuid{});
  EXPECT_FALSE(edit.replacement.has_value());
}

// The four ids are inserted out of order, so the set's own comparison has to sort them. With
// signed bytes, 0x80 would be -128 and come before the all-zero id. The pair low and later differs
// only in byte 15, so a comparison that stops early would treat them as duplicates and the set
// would lose one.
TEST(Identities, OrderAsUnsignedBytes) {
  Uuid low{};
  low[0] = 0x7F;
  Uuid high{};
  high[0] = 0x80;  // negative as a signed char
  Uuid later{};
  later[0] = 0x7F;
  later[15] = 0x01;
  const std::set<Uuid> ordered{high, later, low, Uuid{}};
  EXPECT_EQ(std::vector<Uuid>(ordered.begin(), ordered.end()),
            (std::vector<Uuid>{Uuid{}, low, later, high}));
}

TEST(LegacyMetadata, CountsEntriesKeysAndValues) {
  EXPECT_EQ(legacyMetadataBytes({}), 0u);
  EXPECT_EQ(legacyMetadataBytes({{"title", "abc"}}), 96u + 5 + 3);

  // The largest metadata accepted here: five entries with 4096-byte values. The keys add 4 + 5 + 7
  // + 4 + 12 = 32 bytes, so the total is 480 + 32 + 20480 = 20992.
  const std::string longest(4096, 'x');
  const LegacyMetadata full{{"name", longest},
                            {"title", longest},
                            {"subject", longest},
                            {"date", longest},
                            {"creationdate", longest}};
  EXPECT_EQ(legacyMetadataBytes(full), 20992u);  // 5·96 + 32 key bytes + 5·4096
}

TEST(LegacyMetadata, RefusesWithTheMatchingMessage) {
  struct Case {
    const char* name;
    LegacyMetadata metadata;
    const char* message;
  };
  // Bad keys and long values share one message. The value of 4097 characters is one over the
  // length accepted in the test above, so the two tests together fix the limit on both sides.
  const std::vector<Case> cases = {
      // A sixth entry is refused before any key is looked at, even unknown ones.
      {"six entries",
       {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}, {"f", ""}},
       "Too many legacy metadata fields"},
      {"upper-case key", {{"Title", "x"}}, "Unsupported or oversized legacy metadata"},
      {"unknown key", {{"author", "x"}}, "Unsupported or oversized legacy metadata"},
      {"long value",
       {{"date", std::string(4097, 'x')}},
       "Unsupported or oversized legacy metadata"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { legacyMetadataBytes(c.metadata); }), c.message) << c.name;
  }
}

TEST(DrawingCosts, BudgetAndHistoryBytesAddTheirParts) {
  Mark comment;
  comment.kind = kCommentKind;
  comment.points = {{0.1, 0.1}, {0.2, 0.2}};
  comment.noteText = "hello";
  // Only the five characters of the note count towards the budget; the two points appear only in
  // the history cost, at 16 bytes each: 624 + 32 + 5 = 661.
  EXPECT_EQ(drawingBudgetBytes(comment), 5u);
  EXPECT_EQ(drawingHistoryBytes(comment), 624u + 2 * 16 + 5);

  Mark anchored = comment;
  anchored.sourceAnchor = validAnchor();
  EXPECT_EQ(drawingBudgetBytes(anchored), drawingBudgetBytes(comment) + 64);
  EXPECT_EQ(drawingHistoryBytes(anchored), drawingHistoryBytes(comment) + 64);

  Mark ink;
  ink.points.assign(10, Point{0.5, 0.5});
  ink.widthProfile.assign(10, 0.5);
  ink.legacyMetadata = {{"name", "ab"}};
  // The ten points and ten widths are missing from the budget, which is just the metadata: 96 + 4
  // + 2 = 102. History adds 160 bytes of points and 80 of widths, 8 per width, for 966 in total.
  EXPECT_EQ(drawingBudgetBytes(ink), 96u + 4 + 2);
  EXPECT_EQ(drawingHistoryBytes(ink), 624u + 160 + 80 + 102);

  EXPECT_EQ(drawingHistoryBytes(std::optional<Mark>{}), 0u);
  EXPECT_EQ(drawingHistoryBytes(std::optional<Mark>{ink}), drawingHistoryBytes(ink));

  // Keys are case-sensitive, so this one is refused, and neither cost function may swallow the
  // error or count the entry as zero.
  ink.legacyMetadata = {{"Name", "ab"}};
  EXPECT_EQ(errorOf([&] { drawingBudgetBytes(ink); }), "Unsupported or oversized legacy metadata");
  EXPECT_EQ(errorOf([&] { drawingHistoryBytes(ink); }), "Unsupported or oversized legacy metadata");
}

TEST(DrawingCosts, TextBoxesCountTheirRichTextInHistoryOnly) {
  Mark box;
  box.kind = kTextBoxKind;
  box.points = {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.3}, {0.1, 0.3}};
  // Rich text is still null here, so this also checks that a text box without it can be costed.
  EXPECT_EQ(drawingHistoryBytes(box), 624u + 4 * 16);
  box.richText = std::make_shared<const text::RichText>();
  const uint64_t textCost = text::richTextHistoryBytes(*box.richText);
  EXPECT_GT(textCost, 0u);
  EXPECT_EQ(drawingHistoryBytes(box), 624u + 4 * 16 + textCost);
  EXPECT_EQ(drawingBudgetBytes(box), 0u);
  EXPECT_TRUE(contentFeatures({&box, 1}).richText);
}

TEST(MarkCopies, ShareTheImageAssetAndKeepItWhenTheOtherIsReplaced) {
  const std::vector<uint8_t> pixel{1, 2, 3, 4};
  Mark original;
  original.kind = kImageKind;
  original.image = ImageAsset::encode(1, 1, pixel, 0);
  Mark copy = original;
  EXPECT_EQ(copy.image.get(), original.image.get());

  // The second encode gets identical pixels but must yield a separate asset, so the pointers
  // differ. Replacing the copy's pointer must leave the original's alone.
  const auto asset = original.image;
  copy.image = ImageAsset::encode(1, 1, pixel, 0);
  EXPECT_EQ(original.image, asset);
  EXPECT_NE(copy.image, asset);
}

TEST(ContentFeatures, EachFeatureIsSeenOnItsOwn) {
  EXPECT_EQ(contentFeatures({}), ContentFeatures{});
  struct Case {
    const char* name;
    void (*apply)(Mark&);
    bool ContentFeatures::*feature;
  };
  const Case cases[] = {
      {"polygon", [](Mark& m) { m.kind = kPolygonKind; }, &ContentFeatures::polygons},
      {"fill", [](Mark& m) { m.hasFill = true; }, &ContentFeatures::fills},
      {"pattern", [](Mark& m) { m.style.patternKind = kDottedPattern; },
       &ContentFeatures::strokePatterns},
      {"width profile", [](Mark& m) { m.widthProfile = {1}; }, &ContentFeatures::widthProfiles},
      {"pencil", [](Mark& m) { m.hasPencil = true; }, &ContentFeatures::pencil},
      {"anchor", [](Mark& m) { m.sourceAnchor = validAnchor(); }, &ContentFeatures::sourceAnchors},
      {"tape 4", [](Mark& m) { m.tapePattern = 4; }, &ContentFeatures::extendedTapePatterns},
      {"miter", [](Mark& m) { m.style.miterJoins = 1; }, &ContentFeatures::miterJoins},
      {"butt", [](Mark& m) { m.style.buttCaps = 1; }, &ContentFeatures::buttCaps},
      {"legacy",
       [](Mark& m) {
         m.legacyMetadata = {{"date", "x"}};
       },
       &ContentFeatures::legacyMetadata},
      {"sticky note", [](Mark& m) { m.isStickyNote = true; }, &ContentFeatures::stickyContent},
      {"sticky child", [](Mark& m) { m.stickyParent[15] = 1; }, &ContentFeatures::stickyContent},
  };
  for (const Case& c : cases) {
    // The changed mark sits between two default ones, so a scan that reads only the first or last
    // mark fails. Comparing the whole struct also catches a change that raises a second flag.
    std::vector<Mark> drawings(3);
    c.apply(drawings[1]);
    ContentFeatures expected;
    expected.*c.feature = true;
    EXPECT_EQ(contentFeatures(drawings), expected) << c.name;
  }
  // Pattern 3 is the highest that does not count as extended; the table above covers 4, the first
  // that does.
  Mark tape3;
  tape3.tapePattern = 3;
  EXPECT_FALSE(contentFeatures({&tape3, 1}).extendedTapePatterns);
}

}  // namespace
}  // namespace quillary::drawing
