/*
 * Drives an open editor through its text commands by name and compares the replies, the published
 * state and the draft's decoded rich text with exact values. A box draft is opened first; edits
 * then carry the draft generation read from the shared `state`, so a test has to work from the
 * newest state or its edit is refused as stale. Tests read `state` after `run`, and go through
 * `lastStateOf` where a refusal should have left things as they were. Font queries and paragraph
 * layouts work on an editor with no draft open; the last tests cover suspended access and
 * teardown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/sha256.h"
#include "desktop/uuid.h"
#include "text/rich_text.h"
#include "text/rich_text_archive.h"
#include "vexa/method_result.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/editor_jobs.h"
#include "vexa_windows/tests/selection_test_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

// The second number is a length, not an end: range(1, 2) covers offsets 1 and 2, and a length of 0
// is a caret. Both count UTF-16 units.
EncodableValue range(int64_t start, int64_t length) { return EncodableList{start, length}; }

// One entry of a "desktopTextInput" batch: the text takes the place of the range, so edit(5, 0, "
// world") inserts at 5 and edit(0, 1, "J") swaps the first unit.
EncodableValue edit(int64_t start, int64_t length, const std::string& text) {
  return fields({{"range", range(start, length)}, {"text", text}});
}

// A draft edit's own fields and the message it is refused with.
struct DraftRefusal {
  // Goes into SCOPED_TRACE, so a failure inside the loop tells which case it came from.
  const char* name;
  // Holds no generation; draftEdit adds the current one, so the refusal comes from these fields
  // and not from a stale draft.
  EncodableMap extra;
  // Compared as the whole error text, so rewording a refusal means changing it here as well.
  const char* message;
};

// Builds the bytes that "desktopParagraph" takes as its archive: one paragraph whose existing
// first run receives the content, with the default style left as it is. It passes through validate
// because the encoder is given a RichText, not loose paragraphs.
std::vector<uint8_t> archiveOf(const std::string& content) {
  text::TextParagraph paragraph;
  paragraph.runs.front().text = content;
  return text::encodeRichTextArchive(text::RichText::validate({paragraph}));
}

// Adds draft handling to the selection fixture. The helpers take the generation from the inherited
// `state`, so they fit only the editor whose state was published last.
class TextCommands : public SelectionCommandsTest {
 protected:
  // A new text box on page 2 of an open editor; the draft is open afterwards.
  int64_t editorWithBox() {
    // Opening must come first, because the box request below quotes the revision found in the
    // state that opening leaves behind. A revision that does not match is refused.
    const int64_t editor = openEditor();
    const MethodReply opened =
        run(editor, "textBox",
            fields({{"page", int64_t{2}},
                    {"point", EncodableList{0.2, 0.3}},
                    {"expectedRevision", integerAt(state, "revision")}}));
    // Non-fatal, since a fatal assertion cannot be used in a function that returns a value. The
    // reply is printed because later failures would otherwise hide the cause.
    EXPECT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
    return editor;
  }

  // Needs an open draft: the key leaves the state once a draft is committed.
  int64_t generation() const { return integerAt(state, "desktopDraftGeneration"); }

  // A draft edit naming the generation of the last state.
  MethodReply draftEdit(int64_t editor, const std::string& name, EncodableMap extra = {}) {
    // Written last, so it replaces a "generation" already in `extra`. A test that wants a stale
    // one has to call `run` itself.
    extra[EncodableValue("generation")] = EncodableValue(generation());
    return run(editor, name, extra);
  }

  // The edits apply in the order given, and `selection` is where the selection stands after the
  // last of them, counted in the finished text. For "Hello" followed by " world" the closing caret
  // is range(11, 0).
  MethodReply type(int64_t editor, std::initializer_list<EncodableValue> edits,
                   EncodableValue selection) {
    return draftEdit(editor, "desktopTextInput",
                     {{"edits", EncodableList(edits)}, {"selection", std::move(selection)}});
  }

  // The draft's rich text as the app reads it back.
  text::RichText draftText(int64_t editor) {
    const MethodReply reply = call(editor, "desktopTextDraft");
    EXPECT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
    const auto* archive = std::get_if<std::vector<uint8_t>>(&at(reply.value, "archive"));
    // Taken when the archive is not a byte list. An empty paragraph lets the caller's own
    // comparisons fail instead of dereferencing null.
    if (archive == nullptr) return text::RichText::validate({text::TextParagraph()});
    return text::decodeRichTextArchive(*archive);
  }

  // Joins the runs whatever their style, so a test of the text does not depend on how styling
  // split it. The newline between paragraphs matches the one offset a paragraph break takes: in
  // "abc\nd" the caret after "d" is 5.
  std::string plainText(int64_t editor) {
    std::string joined;
    const text::RichText rich = draftText(editor);
    for (size_t i = 0; i < rich.paragraphs().size(); ++i) {
      if (i > 0) joined += '\n';
      for (const text::TextRun& run : rich.paragraphs()[i].runs) joined += run.text;
    }
    return joined;
  }
};

TEST_F(TextCommands, ANewBoxOpensADraftInTheToolColourOnItsPage) {
  const int64_t editor = openEditor();
  // The tool colour has three components; the draft's text style below reports the same three
  // followed by an alpha of 1.0.
  ASSERT_TRUE(call(editor, "tool",
                   fields({{"tool", "pen"},
                           {"color", EncodableList{0.3, 0.5, 0.7}},
                           {"width", 2.0},
                           {"strokePattern", int64_t{0}},
                           {"tapePattern", int64_t{0}},
                           {"selectionMode", "box"},
                           {"eraserMode", "wholeStroke"},
                           {"eraserRadius", 5.0}}))
                  .isSuccess());
  const int64_t revision = integerAt(state, "revision");
  // A revision one ahead of the editor's stands for a document that changed between the tap and
  // the request. The refusal must also leave no draft open, which the next check reads from the
  // state.
  EXPECT_EQ(call(editor, "textBox",
                 fields({{"page", int64_t{2}},
                         {"point", EncodableList{0.2, 0.3}},
                         {"expectedRevision", revision + 1}})),
            quillaryError("Text insertion target changed"));
  EXPECT_EQ(at(lastStateOf(editor), "textEditing"), EncodableValue(false));

  const MethodReply opened = run(editor, "textBox",
                                 fields({{"page", int64_t{2}},
                                         {"point", EncodableList{0.2, 0.3}},
                                         {"expectedRevision", revision}}));
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  EXPECT_EQ(at(state, "textEditing"), EncodableValue(true));
  EXPECT_EQ(at(state, "textMode"), EncodableValue("box"));
  EXPECT_GE(generation(), 0);
  EXPECT_EQ(at(state, "page"), EncodableValue(int64_t{2}));
  // An open box with nothing typed is not yet a change to save; typing is what turns the state to
  // "pending".
  EXPECT_EQ(at(state, "saveState"), EncodableValue("saved"));
  const EncodableValue& style = at(state, "textStyle");
  EXPECT_EQ(at(style, "fontFamily"), EncodableValue("Helvetica"));
  EXPECT_EQ(at(style, "fontSize"), EncodableValue(18.0));
  EXPECT_EQ(at(style, "color"), EncodableValue(EncodableList{0.3, 0.5, 0.7, 1.0}));
  EXPECT_EQ(at(style, "bold"), EncodableValue(false));
}

TEST_F(TextCommands, WritingOnASelectedNoteShowsItsPage) {
  const int64_t editor = openEditor();
  placeNote(editor, 2);
  const std::string token = selectionToken(state);
  ASSERT_FALSE(token.empty());
  // Moves away from the note's page, so that the page 2 expected further down can only come from
  // the edit command.
  ASSERT_TRUE(run(editor, "page", EncodableValue(int64_t{1})).isSuccess());
  ASSERT_EQ(at(state, "page"), EncodableValue(int64_t{1}));

  // A token that is not the selection's own is refused without using up the selection: the real
  // token still works straight afterwards.
  EXPECT_EQ(call(editor, "editSelectedText", fields({{"token", std::string(64, 'f')}})),
            quillaryError("Selection changed"));
  const MethodReply editing = run(editor, "editSelectedText", fields({{"token", token}}));
  ASSERT_TRUE(editing.isSuccess()) << ::testing::PrintToString(editing);
  EXPECT_EQ(at(state, "textMode"), EncodableValue("box"));
  EXPECT_EQ(at(state, "page"), EncodableValue(int64_t{2}));
  EXPECT_EQ(at(state, "saveState"), EncodableValue("saved"));
  // The placed note starts without text, so inserting at 0 leaves exactly "note".
  ASSERT_TRUE(type(editor, {edit(0, 0, "note")}, range(4, 0)).isSuccess());
  EXPECT_EQ(plainText(editor), "note");
}

TEST_F(TextCommands, TypingAppliesBatchesInOrderAndAStaleGenerationChangesNothing) {
  const int64_t editor = editorWithBox();
  // Kept from before the batch, to show that typing raises the generation and to serve as the
  // stale value later.
  const int64_t before = generation();
  // The second edit counts against the text the first one left.
  ASSERT_TRUE(type(editor, {edit(0, 0, "Hello"), edit(5, 0, " world"), edit(0, 1, "J")},
                   range(11, 0))
                  .isSuccess());
  // Traced: "Hello", then " world" at 5 gives "Hello world", then the unit at 0 becomes "J". The
  // result has 11 units, which is where the caret was put.
  EXPECT_EQ(plainText(editor), "Jello world");
  EXPECT_EQ(at(state, "desktopDraftSelection"), range(11, 0));
  EXPECT_GT(generation(), before);

  // A copy, because the stale request may publish a new state and the comparison needs the one
  // from before it.
  const EncodableValue current = state;
  // Sent through `run` because draftEdit would put the current generation in place of the old one.
  const MethodReply stale = run(editor, "desktopTextInput",
                                fields({{"generation", before},
                                        {"edits", EncodableList{edit(0, 0, "x")}},
                                        {"selection", range(1, 0)}}));
  EXPECT_EQ(stale, quillaryError("Text editor changed; refresh the draft"));
  EXPECT_EQ(plainText(editor), "Jello world");
  EXPECT_EQ(at(lastStateOf(editor), "desktopDraftGeneration"), at(current, "desktopDraftGeneration"));
  EXPECT_EQ(at(lastStateOf(editor), "textStyle"), at(current, "textStyle"));
}

TEST_F(TextCommands, ReplacementsCountUtf16UnitsAndCheckTheirText) {
  const int64_t editor = editorWithBox();
  // "é" is one UTF-16 unit and two bytes; the emoji two units and four bytes.
  ASSERT_TRUE(type(editor, {edit(0, 0, "\xC3\xA9\xF0\x9F\x98\x80xy")}, range(5, 0)).isSuccess());

  // An empty text deletes the range: here the emoji.
  ASSERT_TRUE(draftEdit(editor, "desktopTextReplace", {{"range", range(1, 2)}, {"text", ""}})
                  .isSuccess());
  EXPECT_EQ(plainText(editor), "\xC3\xA9xy");
  // With the emoji gone the text is three units long and "y" sits at 2. Replacing it leaves the
  // caret behind the new text, at 2 + 1 = 3.
  ASSERT_TRUE(draftEdit(editor, "desktopTextReplace", {{"range", range(2, 1)}, {"text", "Z"}})
                  .isSuccess());
  EXPECT_EQ(plainText(editor), "\xC3\xA9xZ");
  EXPECT_EQ(at(state, "desktopDraftSelection"), range(3, 0));

  // Each entry breaks one rule. The long text is 1024 × 1024 + 1 bytes, one over the limit; the
  // last range ends at 3 + 5 = 8 in a text of three units.
  const std::vector<DraftRefusal> refusals = {
      {"no text", {{"range", range(0, 1)}}, "Invalid desktop text replacement"},
      // The schema measures the text before the worker sees it.
      {"over a mebibyte",
       {{"range", range(0, 1)}, {"text", std::string(1048577, 'a')}},
       "Quillary text input exceeds limits"},
      {"beyond the text", {{"range", range(3, 5)}, {"text", "a"}},
       "Native text range is outside the document"},
  };
  for (const DraftRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    EXPECT_EQ(draftEdit(editor, "desktopTextReplace", refusal.extra), quillaryError(refusal.message));
    // Checked after each case, so a refusal that had already altered part of the draft would show
    // up under its own name.
    EXPECT_EQ(plainText(editor), "\xC3\xA9xZ");
  }
}

TEST_F(TextCommands, StyleEnterSelectAndChecklistMoveTheTypingStyleAndGeneration) {
  const int64_t editor = editorWithBox();
  ASSERT_TRUE(type(editor, {edit(0, 0, "ab")}, range(2, 0)).isSuccess());

  // At a caret the style is what typing takes next.
  int64_t before = generation();
  // No text is selected, so "ab" stays plain and only what is typed afterwards turns bold. The
  // check at offset 1 further down relies on this.
  ASSERT_TRUE(draftEdit(editor, "textStyle", {{"bold", true}}).isSuccess());
  EXPECT_EQ(at(at(state, "textStyle"), "bold"), EncodableValue(true));
  EXPECT_GT(generation(), before);
  ASSERT_TRUE(type(editor, {edit(2, 0, "c")}, range(3, 0)).isSuccess());
  EXPECT_EQ(at(at(state, "textStyle"), "bold"), EncodableValue(true));

  // A new paragraph keeps typing in the same style.
  before = generation();
  ASSERT_TRUE(draftEdit(editor, "desktopTextEnter", {{"range", range(3, 0)}}).isSuccess());
  EXPECT_GT(generation(), before);
  // The break takes one unit, so a caret at 3 moves to 4, the start of the new paragraph.
  EXPECT_EQ(at(state, "desktopDraftSelection"), range(4, 0));
  ASSERT_TRUE(type(editor, {edit(4, 0, "d")}, range(5, 0)).isSuccess());
  text::RichText rich = draftText(editor);
  ASSERT_EQ(rich.paragraphs().size(), 2u);
  // Looks at the last run, which holds the "d" just typed.
  EXPECT_TRUE(rich.paragraphs()[1].runs.back().style.bold);
  EXPECT_EQ(plainText(editor), "abc\nd");

  // Selecting where the selection already is changes nothing; a new range moves the
  // generation and shows the style found there.
  before = generation();
  ASSERT_TRUE(draftEdit(editor, "desktopTextSelect", {{"range", range(5, 0)}}).isSuccess());
  EXPECT_EQ(generation(), before);
  // Offset 1 lies between "a" and "b", both typed before bold was switched on, so the style shown
  // there is not bold.
  ASSERT_TRUE(draftEdit(editor, "desktopTextSelect", {{"range", range(1, 0)}}).isSuccess());
  EXPECT_GT(generation(), before);
  EXPECT_EQ(at(state, "desktopDraftSelection"), range(1, 0));
  EXPECT_EQ(at(at(state, "textStyle"), "bold"), EncodableValue(false));

  // A checklist paragraph toggles its box; the state it shows is read afresh.
  ASSERT_TRUE(draftEdit(editor, "textParagraph", {{"list", "checklist"}}).isSuccess());
  EXPECT_EQ(at(at(state, "textStyle"), "list"), EncodableValue("checklist"));
  before = generation();
  // "expectedChecked" is what the app believes the box shows. The new checklist paragraph is
  // unchecked, so expecting true is refused and the generation stays put. The range 0 to 3 is the
  // first paragraph, "abc", without its break.
  EXPECT_EQ(draftEdit(editor, "desktopTextChecklist",
                      {{"range", range(0, 3)}, {"expectedChecked", true}}),
            quillaryError("Checklist marker changed; refresh the draft"));
  EXPECT_EQ(at(lastStateOf(editor), "desktopDraftGeneration"), EncodableValue(before));
  // Without "expectedChecked" nothing is compared and the box is simply toggled. The selection
  // then collapses to the start of the range, as checked below.
  ASSERT_TRUE(draftEdit(editor, "desktopTextChecklist", {{"range", range(0, 3)}}).isSuccess());
  EXPECT_GT(generation(), before);
  EXPECT_EQ(at(state, "desktopDraftSelection"), range(0, 0));
  EXPECT_TRUE(draftText(editor).paragraphs()[0].checked);
}

TEST_F(TextCommands, StylingAMixedSelectionKeepsWhatTheRequestDoesNotName) {
  const int64_t editor = editorWithBox();
  // Leaves "b" selected, so the bold and the size that follow reach only that letter.
  ASSERT_TRUE(type(editor, {edit(0, 0, "ab")}, range(1, 1)).isSuccess());
  ASSERT_TRUE(draftEdit(editor, "textStyle", {{"bold", true}, {"fontSize", 30.0}}).isSuccess());
  ASSERT_TRUE(draftEdit(editor, "desktopTextSelect", {{"range", range(0, 2)}}).isSuccess());
  ASSERT_TRUE(draftEdit(editor, "textStyle", {{"underline", true}}).isSuccess());

  const text::RichText rich = draftText(editor);
  ASSERT_EQ(rich.paragraphs().size(), 1u);
  const auto& runs = rich.paragraphs()[0].runs;
  // Two runs, because "a" and "b" still differ in weight and size. Had the underline request
  // written a complete style over the selection, both letters would have become alike.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "a");
  EXPECT_FALSE(runs[0].style.bold);
  EXPECT_EQ(runs[0].style.fontSize, 18);
  EXPECT_EQ(runs[1].text, "b");
  EXPECT_TRUE(runs[1].style.bold);
  EXPECT_EQ(runs[1].style.fontSize, 30);
  EXPECT_TRUE(runs[0].style.underline && runs[1].style.underline);
  const EncodableValue& style = at(state, "textStyle");
  EXPECT_EQ(at(style, "underline"), EncodableValue(true));
  // An attribute on which the selection disagrees is left out of the style altogether, not
  // reported as one of its values. Readers of the state have to expect missing keys; the shared
  // underline is still there.
  EXPECT_EQ(keysOf(style).count("bold"), 0u);
  EXPECT_EQ(keysOf(style).count("fontSize"), 0u);
}

TEST_F(TextCommands, ParagraphOptionsListsAndIndents) {
  const int64_t editor = editorWithBox();
  ASSERT_TRUE(type(editor, {edit(0, 0, "one")}, range(3, 0)).isSuccess());
  // A list kind and an indent must each come in a request of their own, and an indent step of zero
  // is refused. Alignment and paragraph spacing may travel together, as the accepted request
  // further down shows.
  const std::vector<DraftRefusal> refusals = {
      {"list with alignment",
       {{"list", "bullet"}, {"alignment", "center"}},
       "Compound desktop list/indent action is unavailable"},
      {"indent with list", {{"indent", int64_t{1}}, {"list", "none"}},
       "Compound desktop list/indent action is unavailable"},
      {"indent of zero", {{"indent", int64_t{0}}}, "Invalid text indent step"},
  };
  for (const DraftRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    const int64_t before = generation();
    EXPECT_EQ(draftEdit(editor, "textParagraph", refusal.extra), quillaryError(refusal.message));
    EXPECT_EQ(at(lastStateOf(editor), "desktopDraftGeneration"), EncodableValue(before));
  }

  ASSERT_TRUE(draftEdit(editor, "textParagraph", {{"alignment", "center"}, {"spaceAfter", 4.0}})
                  .isSuccess());
  EXPECT_EQ(at(at(state, "textStyle"), "alignment"), EncodableValue("center"));
  ASSERT_TRUE(draftEdit(editor, "textParagraph", {{"list", "numbered"}}).isSuccess());
  EXPECT_EQ(at(at(state, "textStyle"), "list"), EncodableValue("numbered"));
  ASSERT_TRUE(draftEdit(editor, "textParagraph", {{"indent", int64_t{1}}}).isSuccess());
  const text::RichText rich = draftText(editor);
  const text::TextParagraph& paragraph = rich.paragraphs()[0];
  // The centring and the spacing were set before the list, so finding them here shows that the
  // list and indent requests leave other paragraph options alone.
  EXPECT_EQ(paragraph.alignment, text::TextAlignment::center);
  EXPECT_EQ(paragraph.spaceAfter, 4);
  EXPECT_EQ(paragraph.listKind, text::ListKind::numbered);
  // One indent step takes the list from level 0 to level 1.
  EXPECT_EQ(paragraph.listLevel, 1u);
}

TEST_F(TextCommands, EndingADraftCommitsOrDropsIt) {
  const int64_t editor = editorWithBox();
  // Counted with the box open but uncommitted. Committing it raises the count by one, so an open
  // draft is not part of this number.
  const int64_t strokes = integerAt(state, "strokes");
  // An unknown action is refused and the draft stays open, since typing into it succeeds right
  // after.
  EXPECT_EQ(draftEdit(editor, "textAction", {{"action", "close"}}),
            quillaryError("Invalid text action"));
  ASSERT_TRUE(type(editor, {edit(0, 0, "kept")}, range(4, 0)).isSuccess());
  EXPECT_EQ(at(state, "saveState"), EncodableValue("pending"));

  ASSERT_TRUE(draftEdit(editor, "textAction", {{"action", "done"}}).isSuccess());
  EXPECT_EQ(at(state, "textEditing"), EncodableValue(false));
  // The key is removed rather than reset, so generation() must not be called until another draft
  // is open.
  EXPECT_EQ(keysOf(state).count("desktopDraftGeneration"), 0u);
  EXPECT_EQ(integerAt(state, "strokes"), strokes + 1);
  EXPECT_EQ(at(state, "saveState"), EncodableValue("saved"));
  EXPECT_EQ(call(editor, "desktopTextDraft"), quillaryError("No active desktop text draft"));
  // With no draft open, even generation 0 is answered as stale. `run` is used because the state
  // has no generation for draftEdit to read.
  EXPECT_EQ(run(editor, "textAction", fields({{"generation", int64_t{0}}, {"action", "done"}})),
            quillaryError("Text editor changed; refresh the draft"));

  ASSERT_TRUE(run(editor, "textBox",
                  fields({{"page", int64_t{1}},
                          {"point", EncodableList{0.5, 0.5}},
                          {"expectedRevision", integerAt(state, "revision")}}))
                  .isSuccess());
  ASSERT_TRUE(type(editor, {edit(0, 0, "dropped")}, range(7, 0)).isSuccess());
  ASSERT_TRUE(draftEdit(editor, "textAction", {{"action", "cancel"}}).isSuccess());
  EXPECT_EQ(at(state, "textEditing"), EncodableValue(false));
  // Still only the first box: the cancelled one adds nothing, and its typed text no longer counts
  // as a pending change.
  EXPECT_EQ(integerAt(state, "strokes"), strokes + 1);
  EXPECT_EQ(at(state, "saveState"), EncodableValue("saved"));
}

TEST_F(TextCommands, APageTextDraftIsNotServedByTheTextInput) {
  text::TextParagraph paragraph;
  paragraph.runs.front().text = "flowing";
  // Built by hand and brought in through the opening snapshot, so the editor starts with this
  // draft already open.
  drawing::TextDraft draft;
  draft.target = drawing::PageTextDraft{std::nullopt, text::RichText::validate({paragraph}),
                                        {drawing::PageTextRegion{twoPageIdentity(0), 40, 60, 100, 100}}};
  const int64_t editor = createEditor();
  EncodableValue arguments = openArguments();
  // A reference into `arguments`, so the entries set here are in the map passed to "open".
  auto& entries = std::get<EncodableMap>(arguments);
  entries[EncodableValue("bytes")] = EncodableValue(twoPagePdf());
  entries[EncodableValue("initialSnapshot")] = EncodableValue(twoPageSnapshotWith(std::move(draft)));
  const MethodReply opened = run(editor, "open", arguments);
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  ASSERT_EQ(at(state, "textMode"), EncodableValue("page"));

  const char* pending = "Desktop flowing text input adapter pending";
  // The state carries a generation for a page draft too, so these requests get past the stale
  // check and meet the refusal meant for this kind of draft.
  EXPECT_EQ(draftEdit(editor, "desktopTextInput",
                      {{"edits", EncodableList{edit(0, 0, "x")}}, {"selection", range(1, 0)}}),
            quillaryError(pending));
  EXPECT_EQ(draftEdit(editor, "textStyle", {{"bold", true}}), quillaryError(pending));
  // "done" is refused like an edit, while "cancel" below goes through; the draft can be dropped
  // but not committed here.
  EXPECT_EQ(draftEdit(editor, "textAction", {{"action", "done"}}), quillaryError(pending));
  EXPECT_EQ(call(editor, "desktopTextDraft"), quillaryError(pending));
  // Dropping it needs no text input.
  ASSERT_TRUE(draftEdit(editor, "textAction", {{"action", "cancel"}}).isSuccess());
  EXPECT_EQ(at(state, "textMode"), EncodableValue(""));
}

TEST_F(TextCommands, TheDraftReplyDescribesTheOpenBox) {
  const int64_t editor = editorWithBox();
  // Three units in five bytes. The selection (1, 2) covers "t" and the second "é", and the reply
  // must return it in the same units.
  ASSERT_TRUE(type(editor, {edit(0, 0, "\xC3\xA9t\xC3\xA9")}, range(1, 2)).isSuccess());
  const MethodReply reply = call(editor, "desktopTextDraft");
  ASSERT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
  const EncodableValue& draft = reply.value;
  // The exact set of keys, so adding or removing a field in the reply means changing this list as
  // well.
  EXPECT_EQ(keysOf(draft), (std::set<std::string>{"archive", "generation", "page", "pageId",
                                                 "targetId", "opacity", "markers", "selection",
                                                 "corners", "pageSize", "textStyle"}));
  EXPECT_EQ(at(draft, "generation"), at(state, "desktopDraftGeneration"));
  EXPECT_EQ(at(draft, "page"), EncodableValue(int64_t{2}));
  const MethodReply catalog = call(editor, "pageCatalog");
  ASSERT_TRUE(catalog.isSuccess());
  // Pages are numbered from 1 while the catalog list is indexed from 0, so page 2 is entry 1.
  EXPECT_EQ(at(draft, "pageId"), at(std::get<EncodableList>(at(catalog.value, "pages"))[1], "id"));
  EXPECT_EQ(at(draft, "targetId"), EncodableValue(std::string(32, '0')));
  EXPECT_EQ(at(draft, "opacity"), EncodableValue(1.0));
  EXPECT_EQ(at(draft, "markers"), EncodableValue(EncodableList{""}));
  EXPECT_EQ(at(draft, "selection"), range(1, 2));
  EXPECT_EQ(at(draft, "pageSize"), EncodableValue(EncodableList{200.0, 300.0}));
  EXPECT_EQ(at(draft, "textStyle"), at(state, "textStyle"));
  const auto& corners = std::get<EncodableList>(at(draft, "corners"));
  ASSERT_EQ(corners.size(), 4u);
  for (const EncodableValue& corner : corners) {
    for (const EncodableValue& coordinate : std::get<EncodableList>(corner)) {
      const double value = std::get<double>(coordinate);
      // Corners are fractions of the page, like the point that placed the box, whereas "pageSize"
      // next to them is 200 by 300.
      EXPECT_TRUE(value >= 0 && value <= 1) << value;
    }
  }
  EXPECT_EQ(plainText(editor), "\xC3\xA9t\xC3\xA9");
}

TEST_F(TextCommands, AFontAnswersItsMetricsAndItsFile) {
  const int64_t editor = openEditor();
  const MethodReply font = call(editor, "desktopTextFont", fields({{"fontFamily", "DejaVu Sans"}}));
  ASSERT_TRUE(font.isSuccess()) << ::testing::PrintToString(font);
  EXPECT_EQ(keysOf(font.value),
            (std::set<std::string>{"family", "postScriptName", "axes", "fullName", "fallback",
                                   "missingBold", "missingItalic", "simulatedBold",
                                   "simulatedItalic", "unitsPerEm", "ascent", "descent",
                                   "lineGap", "digest", "bytes"}));
  const auto& bytes = std::get<std::vector<uint8_t>>(at(font.value, "bytes"));
  ASSERT_FALSE(bytes.empty());
  // Hashes the bytes that were returned, so the digest is tied to this very file and not just to
  // the family name.
  EXPECT_EQ(at(font.value, "digest"), EncodableValue(sha256Hex(bytes)));
  // std::get throws when the value has another type, so this also pins the number as 32-bit.
  EXPECT_GT(std::get<int32_t>(at(font.value, "unitsPerEm")), 0);
  EXPECT_TRUE(std::holds_alternative<int32_t>(at(font.value, "lineGap")));
  EXPECT_TRUE(std::holds_alternative<EncodableList>(at(font.value, "axes")));

  // Leaving "fontFace" out is accepted, as the first call shows, but giving it with no text is
  // refused.
  EXPECT_EQ(call(editor, "desktopTextFont", fields({{"fontFamily", "DejaVu Sans"}, {"fontFace", ""}})),
            quillaryError("Invalid command identity or text"));
}

// The Int32 or Float64 list under `key`, empty when the key holds something else.
template <typename T>
const std::vector<T>& typedList(const EncodableValue& map, const std::string& key) {
  // Static because the function returns a reference: a local vector would be gone by the time the
  // caller reads it. There is one for each element type.
  static const std::vector<T> none;
  const auto* list = std::get_if<std::vector<T>>(&at(map, key));
  return list == nullptr ? none : *list;
}

// A complete request for the first paragraph, with offsets 0 to 5 probed, which "Hello" just
// fills. Entries in `extra` replace a default or add an optional field such as "paint".
EncodableValue paragraphArguments(const std::vector<uint8_t>& archive, EncodableMap extra = {}) {
  EncodableMap map{{"archive", archive},        {"paragraph", int64_t{0}},
                   {"width", 120.0},            {"markerReserve", 0.0},
                   {"rightToLeft", false},      {"pixelScale", 1.0},
                   {"clipHeight", 400.0},       {"probeStart", int64_t{0}},
                   {"probeEnd", int64_t{5}}};
  for (auto& [key, value] : extra) map[key] = value;
  return map;
}

TEST_F(TextCommands, AParagraphLayoutHasItsStridesAndWhatWasAskedFor) {
  const int64_t editor = openEditor();
  const std::vector<uint8_t> archive = archiveOf("Hello there, paragraph");
  const MethodReply plain = call(editor, "desktopParagraph", paragraphArguments(archive));
  ASSERT_TRUE(plain.isSuccess()) << ::testing::PrintToString(plain);
  const EncodableValue& layout = plain.value;
  EXPECT_EQ(at(layout, "formatVersion"), EncodableValue(int32_t{1}));
  EXPECT_EQ(at(layout, "paragraph"), EncodableValue(int32_t{0}));
  EXPECT_EQ(at(layout, "probeStart"), EncodableValue(int32_t{0}));
  EXPECT_EQ(at(layout, "probeEnd"), EncodableValue(int32_t{5}));
  // "Hello" is 5, " there," is 7 and " paragraph" is 10, so 22 units. This is the whole paragraph,
  // not only the probed part.
  EXPECT_EQ(at(layout, "logicalLength"), EncodableValue(int32_t{22}));
  EXPECT_TRUE(std::holds_alternative<std::string>(at(layout, "archiveDigest")));
  EXPECT_GT(std::get<double>(at(layout, "height")), 0);
  // The raster and the hit are left out unless asked for; the second request below names "paint"
  // and "hitPoint" to get them.
  EXPECT_EQ(keysOf(layout).count("raster"), 0u);
  EXPECT_EQ(keysOf(layout).count("characterHit"), 0u);
  // The lists are flat, so counts come from dividing by the stride: two integers per line range
  // and two doubles per line origin.
  const size_t lines = typedList<int32_t>(layout, "lineRanges").size() / 2;
  EXPECT_GE(lines, 1u);
  EXPECT_EQ(typedList<double>(layout, "lineOrigins").size(), 2 * lines);
  const size_t cells = typedList<int32_t>(layout, "cellRanges").size() / 2;
  // Cells cover only the probed offsets 0 to 5, one for each letter of "Hello", with four doubles
  // of bounds for each.
  EXPECT_EQ(cells, 5u);
  EXPECT_EQ(typedList<double>(layout, "cellBounds").size(), 4 * cells);
  const size_t carets = typedList<int32_t>(layout, "caretOffsets").size();
  // One caret before each cell and one after the last, so 5 cells give 6 carets and, at three
  // doubles each, 18 values.
  EXPECT_EQ(carets, cells + 1);
  EXPECT_EQ(typedList<double>(layout, "carets").size(), 3 * carets);
  EXPECT_EQ(typedList<int32_t>(layout, "caretOffsets").back(), 5);

  const MethodReply asked =
      call(editor, "desktopParagraph",
           paragraphArguments(archive, {{"paint", true},
                                        {"pixelScale", 2.0},
                                        {"hitPoint", EncodableList{1.0, 1.0}}}));
  ASSERT_TRUE(asked.isSuccess()) << ::testing::PrintToString(asked);
  // Same archive, different scale and options: the digest must not depend on how the layout was
  // requested.
  EXPECT_EQ(at(asked.value, "archiveDigest"), at(layout, "archiveDigest"));
  const EncodableValue& raster = at(asked.value, "raster");
  const int32_t width = std::get<int32_t>(at(raster, "width"));
  const int32_t height = std::get<int32_t>(at(raster, "height"));
  EXPECT_GT(width, 0);
  // Four bytes per pixel with no padding between rows. Both sides are widened before multiplying,
  // so the product is not computed in 32 bits.
  EXPECT_EQ(std::get<std::vector<uint8_t>>(at(raster, "rgba")).size(),
            static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  EXPECT_GT(std::get<double>(at(raster, "pixelsPerPointX")), 0);
  const EncodableValue& hit = at(asked.value, "characterHit");
  EXPECT_EQ(typedList<double>(hit, "point"), (std::vector<double>{1.0, 1.0}));
  // A point this near the top left corner falls on the first letter, hence offset 0.
  EXPECT_EQ(at(hit, "offset"), EncodableValue(int32_t{0}));
  EXPECT_EQ(typedList<double>(hit, "caret").size(), 3u);
}

// A result that keeps what the worker answered.
class KeptResult : public vexa::MethodResult {
 public:
  // The slot is shared with the test, which can therefore read the reply even after the job and
  // this object are gone.
  explicit KeptResult(std::shared_ptr<std::optional<MethodReply>> kept) : kept_(std::move(kept)) {}

 protected:
  void SuccessInternal(const EncodableValue& value) override { *kept_ = MethodReply::Success(value); }
  // The error details are dropped, so a kept reply is compared by code and message only.
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue&) override {
    *kept_ = MethodReply::Error(code, message);
  }
  // Stored as an error so that a wait for the slot to fill ends for this outcome too.
  void NotImplementedInternal() override { *kept_ = MethodReply::Error("not implemented"); }

 private:
  std::shared_ptr<std::optional<MethodReply>> kept_;
};

TEST_F(TextCommands, ParagraphsWaitWhileAccessIsSuspended) {
  const int64_t editor = openEditor();
  const std::vector<uint8_t> archive = archiveOf("Hello");
  ASSERT_TRUE(call(editor, "desktopParagraph", paragraphArguments(archive)).isSuccess());
  ASSERT_TRUE(call(editor, "accessSuspended", EncodableValue(true)).isSuccess());
  // This message differs from the worker's below, which tells the two refusals apart.
  EXPECT_EQ(call(editor, "desktopParagraph", paragraphArguments(archive)),
            quillaryError("Desktop access suspended"));

  // A job that reaches the worker anyway meets the worker's own refusal.
  const std::shared_ptr<Editor> target = plugin->editorsForTesting().at(editor);
  CommandJob job;
  job.editor = target;
  job.name = "desktopParagraph";
  job.argument = paragraphArguments(archive);
  // Taken from the editor as it is now, so the job belongs to the present session and the
  // suspension is what it meets.
  job.epoch = target->sessionEpoch();
  auto kept = std::make_shared<std::optional<MethodReply>>();
  job.result = std::make_shared<KeptResult>(kept);
  // Goes straight to the executor, past the command check that refused the same request above.
  target->executorForTesting().submit(job);
  // Events must be run while waiting for the answer. The wait gives up after 20 seconds, and the
  // assertion that follows keeps an empty slot from being dereferenced.
  runEventsUntil([&] { return kept->has_value(); }, std::chrono::seconds(20));
  ASSERT_TRUE(kept->has_value());
  EXPECT_EQ(**kept, quillaryError("Native paragraph access suspended"));

  // Lifting the suspension is enough: the same request works again without reopening the editor.
  ASSERT_TRUE(call(editor, "accessSuspended", EncodableValue(false)).isSuccess());
  EXPECT_TRUE(call(editor, "desktopParagraph", paragraphArguments(archive)).isSuccess());
}

TEST_F(TextCommands, EditorsEndCleanlyAfterLayouts) {
  const std::vector<uint8_t> archive = archiveOf("Hello");
  const int64_t first = openEditor();
  ASSERT_TRUE(call(first, "desktopParagraph", paragraphArguments(archive)).isSuccess());
  // "close" and a new "open" release the layouts and make new ones on demand.
  ASSERT_TRUE(call(first, "close").isSuccess());
  EncodableValue arguments = openArguments("document-2");
  std::get<EncodableMap>(arguments)[EncodableValue("bytes")] = EncodableValue(twoPagePdf());
  ASSERT_TRUE(call(first, "open", arguments).isSuccess());
  ASSERT_TRUE(call(first, "desktopParagraph", paragraphArguments(archive)).isSuccess());
  ASSERT_TRUE(call(first, "close").isSuccess());
  // "destroy" goes over the plug-in's own channel with the editor's id as its argument. The result
  // is optional, so the check covers a missing reply as well as an error.
  const std::optional<MethodReply> destroyed =
      callFromApp(engine.appMessenger(), kWindowsChannel, "destroy", EncodableValue(first));
  ASSERT_TRUE(destroyed && destroyed->isSuccess()) << ::testing::PrintToString(destroyed);

  // An editor still holding layouts when the plug-in goes.
  const int64_t second = openEditor();
  ASSERT_TRUE(call(second, "desktopParagraph", paragraphArguments(archive)).isSuccess());
  // Neither "close" nor "destroy" is sent for this editor, so resetting the plug-in has to end it
  // with its layouts still held.
  channels.clear();
  plugin.reset();
  // Read after the reset, so text captured during teardown would fail the test too.
  EXPECT_EQ(capture.texts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillary::vexa_windows
