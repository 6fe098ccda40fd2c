/*
 * Checks the bridge between native text input, which counts UTF-16 units, and text drafts, which
 * count UTF-8 bytes. Native edits are mapped and applied to a copy of the draft; the caller hands
 * that copy back through updateTextDraft, and a snapshot then reports the result in native units
 * again. The draft generation ties these steps together: input made for another generation is
 * refused. The tests also cover the style reported for a caret or selection, and drafts the bridge
 * can't serve.
 */
#include <gtest/gtest.h>

#include "desktop/error.h"
#include "document/native_text_input.h"
#include "document/tests/editing_test_support.h"

namespace quillary::desktop::testing {
namespace {

class NativeTextInput : public DocumentTest {};

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600: four bytes, two UTF-16 units

// Each inner list becomes one paragraph, and the paragraphs are joined by a separator that counts
// as one position in both native and logical offsets.
text::RichText paragraphsOf(const std::vector<std::vector<text::TextRun>>& paragraphs) {
  std::vector<text::TextParagraph> built;
  for (const auto& runs : paragraphs) {
    text::TextParagraph paragraph;
    paragraph.runs = runs;
    built.push_back(paragraph);
  }
  return text::RichText::validate(std::move(built));
}

text::TextRun run(const std::string& content, bool bold = false) {
  text::TextRun made;
  made.text = content;
  made.style.bold = bold;
  return made;
}

// A document whose text-box draft holds `content`, with the caret at the end.
DesktopDocument drafting(const std::string& content) {
  DesktopDocument document = documentWith({textBoxWith(10, content)});
  // The draft is opened from a selection token, so the box has to be selected first; selectOn does
  // that while the argument is evaluated.
  document.editSelectedText(selectOn(document, 0, {identityOf(10)}));
  return document;
}

TEST_F(NativeTextInput, OffsetsMapAcrossSurrogatePairsAndParagraphs) {
  const text::RichText grin = paragraphsOf({{run("a" + kGrin + "b")}});
  struct Row {
    uint64_t native;
    std::optional<uint64_t> logical;
  };
  // In this text the letter a is unit 0 and byte 0, the pair takes units 1 and 2 and bytes 1 to 4,
  // and b is unit 3 and byte 5. Native 3 therefore maps to logical 5, while native 2 falls inside
  // the pair and has no logical offset.
  for (const Row& row : std::vector<Row>{{0, 0}, {1, 1}, {2, std::nullopt}, {3, 5}, {4, 6}}) {
    SCOPED_TRACE(row.native);
    EXPECT_EQ(nativeToLogicalPositions(grin, row.native, row.native).end, row.logical);
    if (row.logical) {
      EXPECT_EQ(logicalTextRange(grin, {row.native, 0}).start, *row.logical);
      EXPECT_EQ(logicalToNativePositions(grin, *row.logical, *row.logical).end, row.native);
    } else {
      EXPECT_EQ(errorOf([&] { logicalTextRange(grin, {row.native, 0}); }),
                "Native text range splits a surrogate pair");
    }
  }
  // Inside the four bytes there is no native offset.
  EXPECT_EQ(logicalToNativePositions(grin, 0, 3).end, std::nullopt);
  // Four native units cover all six bytes: one for a, four for the pair, one for b.
  const text::TextRange whole = logicalTextRange(grin, {0, 4});
  EXPECT_EQ(whole.start, 0u);
  EXPECT_EQ(whole.length, 6u);
  // The end, 4 + 1 = 5, is past the four native units but still within the six bytes, so it fails
  // as an offset that maps to nothing. A start of 7 is past both counts and gets the other
  // message.
  EXPECT_EQ(errorOf([&] { logicalTextRange(grin, {4, 1}); }),
            "Native text range splits a surrogate pair");  // past the native end
  EXPECT_EQ(errorOf([&] { logicalTextRange(grin, {7, 0}); }),
            "Native text range is outside the document");
  // Start plus length would wrap around to 1 in 64 bits, so the range has to be refused without
  // relying on that sum.
  EXPECT_EQ(errorOf([&] { logicalTextRange(grin, {2, UINT64_MAX}); }),
            "Native text range is outside the document");

  // The text reads as ab, a separator, then c, so with no surrogate pairs native and logical
  // offsets are equal right through to the end at 4.
  const text::RichText two = paragraphsOf({{run("ab")}, {run("c")}});
  EXPECT_EQ(nativeToLogicalPositions(two, 2, 3).start, 2u);
  EXPECT_EQ(nativeToLogicalPositions(two, 2, 3).end, 3u);
  EXPECT_EQ(nativeToLogicalPositions(two, 4, 4).end, 4u);
  // A separator after a surrogate pair counts one unit and one byte.
  const text::RichText mixed = paragraphsOf({{run(kGrin)}, {run("x")}});
  // The pair ends at unit 2 and byte 4, and the separator moves both on by one: x starts at unit 3
  // and byte 5.
  EXPECT_EQ(nativeToLogicalPositions(mixed, 3, 4).start, 5u);
  EXPECT_EQ(nativeToLogicalPositions(mixed, 3, 4).end, 6u);
}

// A batch holds 1 to 64 edits. Both refused sizes are tried with otherwise valid input, so only
// the count can be the cause.
TEST_F(NativeTextInput, BatchesAreBoundedBeforeAnyEditRuns) {
  DesktopDocument document = drafting("ab");
  const uint64_t generation = document.draftGeneration();
  const std::vector<NativeTextEdit> none;
  const std::vector<NativeTextEdit> many(65, NativeTextEdit{0, 0, "x"});
  EXPECT_EQ(errorOf([&] { applyNativeTextInput(document, generation, none, {}, {}); }),
            "Native text input batch exceeds limits");
  EXPECT_EQ(errorOf([&] { applyNativeTextInput(document, generation, many, {}, {}); }),
            "Native text input batch exceeds limits");
  const std::vector<NativeTextEdit> sixtyFour(64, NativeTextEdit{0, 0, "x"});
  // The 64 inserted bytes join the two of ab, giving 66. The result is a copy, so the later calls
  // still start from ab and the same generation.
  EXPECT_EQ(
      draftRichText(applyNativeTextInput(document, generation, sixtyFour, {0, 0}, {})).textBytes(),
      66u);

  // The first edit's range is bad, but the budget is checked for the whole batch first.
  const std::vector<NativeTextEdit> heavy{{99, 0, std::string(1048576, 'x')}, {0, 0, "y"}};
  EXPECT_EQ(errorOf([&] { applyNativeTextInput(document, generation, heavy, {}, {}); }),
            "Native text input batch exceeds content budget");
  const std::vector<NativeTextEdit> outside{{3, 0, "x"}};
  EXPECT_EQ(errorOf([&] { applyNativeTextInput(document, generation, outside, {}, {}); }),
            "Native text range is outside the document");
  const std::vector<NativeTextEdit> fine{{0, 0, "x"}};
  // A generation that doesn't match the draft is refused even though the edit itself would fit.
  EXPECT_EQ(errorOf([&] { applyNativeTextInput(document, generation + 1, fine, {}, {}); }),
            "Text editor changed; refresh the draft");
  // The edit turns ab into xab, three units long, so a caret at 4 is still outside.
  EXPECT_EQ(errorOf([&] { applyNativeTextInput(document, generation, fine, {4, 0}, {}); }),
            "Native text range is outside the document");  // the selection, after the edits
  // None of the calls above, refused or accepted, changed the draft or its generation.
  EXPECT_EQ(draftText(document), "ab");
  EXPECT_EQ(document.draftGeneration(), generation);
}

TEST_F(NativeTextInput, EditsApplyInOrderToACopy) {
  DesktopDocument document = drafting("ab");
  text::TextStyle typed;
  typed.italic = true;
  // The second edit's offsets count the surrogate pair the first one typed.
  const std::vector<NativeTextEdit> edits{{1, 0, kGrin}, {3, 1, "c"}};
  drawing::TextDraft draft =
      applyNativeTextInput(document, document.draftGeneration(), edits, {4, 0}, typed);
  EXPECT_EQ(draftRichText(draft).plainText(), "a" + kGrin + "c");
  // The caret was given as native 4, and the draft stores it as byte 6: one for a, four for the
  // pair, one for c.
  EXPECT_EQ(draft.selectionStart, 6u);
  EXPECT_EQ(draft.selectionLength, 0u);
  // Typed text takes the style passed with the batch, not that of the run beside it.
  EXPECT_TRUE(draftRichText(draft).paragraphs()[0].runs.back().style.italic);
  EXPECT_EQ(draftText(document), "ab");  // the document is not changed

  const uint64_t generation = document.draftGeneration();
  // Handing the copy back is what changes the document, and it raises the generation by one. The
  // draft is moved from here, so it must not be read afterwards.
  document.updateTextDraft(std::move(draft));
  EXPECT_EQ(document.draftGeneration(), generation + 1);
  const NativeTextSnapshot snapshot = nativeTextSnapshot(document);
  EXPECT_EQ(snapshot.generation, generation + 1);
  // The stored byte offset 6 is turned back into native 4 for the snapshot.
  EXPECT_EQ(snapshot.selectionStart, 4u);
  EXPECT_EQ(snapshot.selectionLength, 0u);
  EXPECT_EQ(snapshot.richText->plainText(), "a" + kGrin + "c");
  EXPECT_EQ(snapshot.pageIndex, 0u);
  EXPECT_EQ(snapshot.pageIdentity, document.catalog().pages()[0]->identity);
  EXPECT_EQ(snapshot.drawingIdentity, identityOf(10));
  EXPECT_EQ(snapshot.pageSize, (PageSize{612, 792}));
  EXPECT_EQ(snapshot.opacity, 1);
  EXPECT_EQ(snapshot.frame[2], (Point{0.6, 0.5}));

  // A selection over the pair in logical bytes shows as two native units.
  document.selectText({1, 4}, document.draftGeneration());
  EXPECT_EQ(nativeTextSnapshot(document).selectionLength, 2u);
}

TEST_F(NativeTextInput, StylesOfCaretAndSelection) {
  const text::RichText text = paragraphsOf({{run("bold", true), run("plain")}});
  EXPECT_TRUE(insertionTextStyle(text, 4).bold);  // the run ending at the caret wins
  // No run ends at offset 0, so the first run supplies the style.
  EXPECT_TRUE(insertionTextStyle(text, 0).bold);
  EXPECT_FALSE(insertionTextStyle(text, 5).bold);
  // The two runs hold nine bytes, so 9 would be the last valid caret.
  EXPECT_EQ(errorOf([&] { insertionTextStyle(text, 10); }),
            "Text formatting range is outside the document");

  text::TextStyle typing;
  typing.underline = true;
  // With an empty selection the typing style is reported and the text is ignored: underline is on
  // although no run has it, and bold is off although the caret follows bold text.
  const TextSelectionStyle caret = draftSelectionStyle(text, {4, 0}, typing);
  EXPECT_EQ(caret.underline.value, 1);
  EXPECT_EQ(caret.underline.uniform, 1);
  EXPECT_EQ(caret.bold.value, 0);

  // Bytes 2 to 6 cover two letters of each run, so bold is not uniform. The typing style no longer
  // counts, which is why underline reads 0.
  const TextSelectionStyle mixed = draftSelectionStyle(text, {2, 4}, typing);
  EXPECT_EQ(mixed.bold.uniform, 0);
  EXPECT_EQ(mixed.italic.uniform, 1);
  EXPECT_EQ(mixed.underline.uniform, 1);
  EXPECT_EQ(mixed.underline.value, 0);
  EXPECT_EQ(mixed.fontFamily, "Helvetica");
  EXPECT_EQ(mixed.fontSize, 18);
  // The selection ends exactly where the plain run starts, so that run is not touched and bold
  // stays uniform.
  const TextSelectionStyle boldOnly = draftSelectionStyle(text, {0, 4}, typing);
  EXPECT_EQ(boldOnly.bold.uniform, 1);
  EXPECT_EQ(boldOnly.bold.value, 1);

  // Paragraph fields over the paragraphs touched; a selection of a break alone takes the
  // insertion style at its start.
  std::vector<text::TextParagraph> paragraphs(2);
  paragraphs[0].runs = {run("one", true)};
  paragraphs[1].runs = {run("two")};
  paragraphs[1].alignment = text::TextAlignment::right;
  const text::RichText aligned = text::RichText::validate(paragraphs);
  // Bytes 2 to 5 take the last letter of one, the separator and the first letter of two, so both
  // paragraphs count and their alignments differ.
  const TextSelectionStyle both = draftSelectionStyle(aligned, {2, 3}, typing);
  EXPECT_EQ(both.alignmentUniform, 0);
  EXPECT_EQ(both.listKindUniform, 1);
  const TextSelectionStyle second = draftSelectionStyle(aligned, {4, 2}, typing);
  EXPECT_EQ(second.alignmentUniform, 1);
  EXPECT_EQ(second.alignment, static_cast<uint32_t>(text::TextAlignment::right));
  // Byte 3 is the separator itself. The bold run ends there and gives its style, and the underline
  // of the typing style is not used.
  const TextSelectionStyle breakOnly = draftSelectionStyle(aligned, {3, 1}, typing);
  EXPECT_EQ(breakOnly.bold.value, 1);
  EXPECT_EQ(breakOnly.bold.uniform, 1);
  EXPECT_EQ(breakOnly.underline.value, 0);
}

TEST_F(NativeTextInput, PageTextDraftsAreReportedButNotServed) {
  DesktopDocument bare = documentWith({});
  EXPECT_FALSE(textEditingMode(bare).editing);
  EXPECT_EQ(errorOf([&] { nativeTextSnapshot(bare); }), "No active desktop text draft");

  const std::vector<uint8_t> pdf = makeBlankPdf(1);
  const std::vector<PageSize> sizes{{612, 792}};
  std::vector<drawing::CatalogPage> pages = pagesFor(pdf, sizes);
  // The draft records a digest of the catalog it belongs to, so this catalog is built from the
  // same pages, limits and mode that snapshotOf uses.
  const drawing::PageCatalog catalog(pages, drawing::CatalogHistoryLimits{},
                                    drawing::kStrictValidation);
  drawing::TextDraft draft;
  draft.catalogDigest = drawing::drawingSessionDigest(catalog);
  draft.target = drawing::PageTextDraft{
      std::nullopt, drawing::testing::plainText("flowing"),
      {drawing::PageTextRegion{pages[0].identity, 40, 60, 300, 200}}};
  // The stored draft is active as soon as the document opens, at generation 0.
  DesktopDocument document = openPdf(pdf, snapshotOf(pdf, pages, sizes, draft));
  const TextEditingMode mode = textEditingMode(document);
  EXPECT_TRUE(mode.editing);
  EXPECT_TRUE(mode.page);
  EXPECT_EQ(errorOf([&] { nativeTextSnapshot(document); }),
            "Desktop flowing text input adapter pending");
  const std::vector<NativeTextEdit> edit{{0, 0, "x"}};
  EXPECT_EQ(errorOf([&] { applyNativeTextInput(document, 0, edit, {}, {}); }),
            "Desktop flowing text input adapter pending");

  // The document's own draft edits serve both forms.
  text::TextStyleRequest bold;
  bold.bold = true;
  document.selectText({0, 4}, 0);
  // Selecting text has raised the generation from 0 to 1, so the style change has to name 1.
  document.setTextStyle(bold, 1);
  const auto& story = std::get<drawing::PageTextDraft>(document.textDraft()->target);
  EXPECT_TRUE(story.text.paragraphs()[0].runs[0].style.bold);
  // Styling four of the seven letters splits the run, leaving flow as a run of its own.
  EXPECT_EQ(story.text.paragraphs()[0].runs[0].text, "flow");

  document.setAccessSuspended(true);
  EXPECT_EQ(errorOf([&] { textEditingMode(document); }), "Document access suspended");
}

TEST_F(NativeTextInput, TheDraftPageMustStillBeThere) {
  DesktopDocument document = documentWith({}, 1);
  Uuid paper{};
  // The added page lies behind the single PDF page, at index 1, and is one undo step.
  document.editCatalog(0, [&](drawing::PageCatalog& catalog) {
    catalog.insertPage(paper, {300, 400}, drawing::testing::ruledPaper());
    return true;
  });
  document.insertTextBox(1, {0.2, 0.2}, text::TextStyle{}, 1);
  EXPECT_EQ(nativeTextSnapshot(document).pageIndex, 1u);
  // Remove the page under the draft, as a restored state or a foreign edit could leave it.
  drawing::PageCatalog shrunk = document.catalog();
  // Undoing on a copy and writing it straight into the state goes round the document's own edit
  // path, so the draft stays open while its page disappears.
  ASSERT_TRUE(shrunk.undo());
  *document.stateForTesting().catalog = shrunk;
  EXPECT_EQ(errorOf([&] { nativeTextSnapshot(document); }), "Text draft page changed");
}

}  // namespace
}  // namespace quillary::desktop::testing
