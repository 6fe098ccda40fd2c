// The PDF text selection bar: where it goes, what it enables, what its actions send, the
// source comment dialog and the selected phrase handed to the search bar, with the engine
// double reporting a PDF text selection.

#include "reader_panels_test_support.h"

#include "editor/pdf_text_selection.h"
#include "vexa/ui/text_field.h"

TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// The bar is centred on the selection with a gap of 8. For the first row x is 200 - 150 = 50 and y
// is 300 - 50 - 8 = 242. In the second row the place above would be 90 - 50 - 8 = 32, inside the
// top space of 80, so the bar goes below at 130 + 8 = 138. Without a rectangle it sits at 600 - 16
// - 50 = 534. In the last row the place above would be 532, but the bottom space of 120 limits it
// to 600 - 120 - 50 = 430.
TEST(SourceSelectionLayoutTest, PlacesTheBarAboveBelowOrAtTheBottom) {
  const QSizeF area(800, 600);
  const QSizeF bar(300, 50);
  const struct {
    const char* name;
    std::optional<QRectF> rect;
    double top, bottom;
    QPointF at;
  } rows[] = {
      {"above the selection", QRectF(100, 300, 200, 40), 80, 16, {50, 242}},
      {"below it near the top", QRectF(400, 90, 200, 40), 80, 16, {350, 138}},
      {"at the bottom without a rectangle", std::nullopt, 80, 16, {250, 534}},
      {"kept 12 from the start", QRectF(0, 300, 20, 20), 0, 0, {12, 242}},
      {"kept 12 from the end", QRectF(780, 300, 20, 20), 0, 0, {488, 242}},
      {"never into the bottom space", QRectF(100, 590, 100, 5), 400, 120, {12, 430}},
  };
  for (const auto& row : rows) {
    // The 12 is the margin kept at the sides. It gives the smallest x of 12 and, for a bar of 300
    // in an area of 800, the largest x of 800 - 300 - 12 = 488.
    const QuillarySourceSelectionLayout layout{row.rect, row.top, row.bottom, 12};
    EXPECT_EQ(layout.position(area, bar), row.at) << row.name;
  }
}

// The bar's height is what the two reserved spaces leave: 800 - 80 - 16 = 704. In an area 100
// high, a top of 90 is cut to 100 - 44 = 56 and nothing is left for the bottom. A width of 20 is
// less than the two margins and gives 0, not a negative size.
TEST(SourceSelectionLayoutTest, BoundsTheBarAndClampsTheReservedSpaces) {
  const struct {
    QSizeF area;
    double top, bottom;
    QSizeF largest;
    double topFor, bottomFor;
  } rows[] = {
      {{1200, 800}, 80, 16, {560, 704}, 80, 16},    // never wider than 560
      {{400, 800}, 80, 16, {376, 704}, 80, 16},     // nor than the width less 24
      {{20, 100}, 90, 50, {0, 44}, 56, 0},          // top leaves 44, bottom then gives way
      {{300, 30}, 10, 10, {276, 30}, 0, 0},         // shorter than 44: both go to 0
  };
  for (const auto& row : rows) {
    const QuillarySourceSelectionLayout layout{std::nullopt, row.top, row.bottom, 12};
    EXPECT_EQ(layout.maxSize(row.area), row.largest) << row.area.width() << "x" << row.area.height();
    EXPECT_EQ(layout.topFor(row.area.height()), row.topFor);
    EXPECT_EQ(layout.bottomFor(row.area.height()), row.bottomFor);
  }
  // An equal layout must not cause a new pass, while a changed rectangle, a changed top space or a
  // rectangle that went away must.
  const QuillarySourceSelectionLayout base{QRectF(1, 2, 3, 4), 80, 16, 12};
  EXPECT_FALSE(base.needsRelayout(base));
  EXPECT_TRUE((QuillarySourceSelectionLayout{QRectF(1, 2, 3, 5), 80, 16, 12}).needsRelayout(base));
  EXPECT_TRUE((QuillarySourceSelectionLayout{QRectF(1, 2, 3, 4), 81, 16, 12}).needsRelayout(base));
  EXPECT_TRUE((QuillarySourceSelectionLayout{std::nullopt, 80, 16, 12}).needsRelayout(base));
}

// Opens an editor for each test and lets the engine report a text selection. Overlays are built by
// hand, so a test sees both the calls to the engine and the callbacks that stay in the UI.
class PdfSelectionTest : public EditorTest {
 protected:
  PdfSelectionTest() { host.engine.setSchemaChecked(false); }
  void SetUp() override { open(); }

  // Call this before overlay(), which takes its state from the controller once, when it is built.
  // The token "tok-1" is the one later requests must carry.
  void select(const char* phase, bool canAll = true) {
    host.pushState(withEntries(host.openState, {{"pdfTextSelection", selection(phase, "tok-1", canAll)}}));
  }
  QuillaryTextSelectionOverlay* overlay(bool enabled = true) {
    QuillaryTextSelectionOverlay::Inputs inputs;
    inputs.state = host.controller()->value().pdfTextSelection;
    inputs.enabled = enabled;
    QuillaryEditor* editor = host.editor();
    // Actions take the editor's own route through _run() to the controller, so what the tests find
    // in the engine's log is the real message.
    inputs.callbacks.onAction = [editor](QuillaryTextSelectionAction action, const QString& token) {
      QCoro::Task<void> run = editor->_run([action, token](QuillaryController& controller) {
        return controller.pdfTextAction(action, token);
      });
    };
    // Done and Comment are only recorded here. The comment dialog has its own tests, which call
    // the editor directly.
    inputs.callbacks.onDone = [this] { ++done; };
    inputs.callbacks.onSearch = [editor](const QString& token) { QCoro::Task<void> s = editor->_searchSelectedText(token); };
    inputs.callbacks.onComment = [this](const QString& token) { commented.push_back(token.toStdString()); };
    inputs.top = 80;
    inputs.bottom = 16;
    auto* made = new QuillaryTextSelectionOverlay(inputs, host.editor());
    made->setGeometry(0, 0, 900, 600);
    made->show();
    host.settle();
    return made;
  }
  // Gives null once the dialog is closed. Tests look it up anew after each step, because a pointer
  // kept from before could outlive the dialog.
  QuillarySourceCommentDialog* dialog() const {
    return findByKey<QuillarySourceCommentDialog>(host.root.get(), QStringLiteral("quillary-source-comment"));
  }

  int done = 0;
  std::vector<std::string> commented;
};

// The reported permissions are true in every row, so "loading" and "highlighting" alone switch the
// actions off. Done stays usable so the user can leave the mode while the engine works.
TEST_F(PdfSelectionTest, LoadingDisablesTheActionsButNotDone) {
  const struct {
    const char* phase;
    bool actions, progress;
    const char* status;
  } rows[] = {
      {"loading", false, true, "Loading selectable text…"},
      {"highlighting", false, true, "Creating text highlight…"},
      {"selected", true, false, "Text selected"},
      {"idle", true, false, "Drag to select • double-click a word • triple-click a line"},
      {"empty", true, false, "This page has no selectable text."},
  };
  for (const auto& row : rows) {
    select(row.phase);
    QuillaryTextSelectionOverlay* shown = overlay();
    for (const char* key : {"quillary-text-selection-copy", "quillary-text-selection-highlight",
                            "quillary-text-selection-search", "quillary-text-selection-comment"}) {
      EXPECT_EQ(enabled(shown, key), row.actions) << row.phase << " " << key;
    }
    EXPECT_TRUE(enabled(shown, "quillary-text-selection-done")) << row.phase;
    EXPECT_EQ(findByKey(shown, QStringLiteral("quillary-text-selection-progress")) != nullptr, row.progress) << row.phase;
    EXPECT_EQ(labelText(shown, "quillary-text-selection-status"), row.status);
    // Removes this overlay before the next row puts another one on the same editor.
    delete shown;
  }
  // The phase now allows copying but the engine's permission doesn't, and the button needs both.
  select("selected", false);
  QuillaryTextSelectionOverlay* refused = overlay();
  EXPECT_FALSE(enabled(refused, "quillary-text-selection-copy"));
  delete refused;
  select("selected");
  // With the whole overlay disabled, Done is off as well, unlike in the loading phases.
  QuillaryTextSelectionOverlay* disabled = overlay(false);
  EXPECT_FALSE(enabled(disabled, "quillary-text-selection-done"));
  EXPECT_FALSE(enabled(disabled, "quillary-text-selection-highlight"));
}

TEST_F(PdfSelectionTest, ANarrowAreaWrapsTheBarWithoutOverlappingItsButtons) {
  select("selected");
  QuillaryTextSelectionOverlay* shown = overlay();
  // An area of 900 meets the fixed limit of 560. An area of 420 leaves 420 - 24 = 396, where the
  // buttons no longer have the room they had before.
  for (int width : {900, 420}) {
    shown->setGeometry(0, 0, width, 600);
    host.settle();
    QuillaryTextSelectionBar* bar = shown->bar();
    EXPECT_LE(bar->width(), std::min(width - 24, 560)) << width;
    std::vector<QRect> faces;
    for (QPushButton* button : bar->findChildren<QPushButton*>()) {
      // geometry() is relative to a button's parent, so comparing it with the bar's rect() relies
      // on the buttons being direct children of the bar.
      const QRect face = button->geometry();
      EXPECT_TRUE(bar->rect().contains(face)) << button->objectName().toStdString() << " at " << width;
      // Each button is compared with those already collected, which covers every pair once.
      for (const QRect& other : faces) EXPECT_FALSE(face.intersects(other)) << button->objectName().toStdString();
      faces.push_back(face);
    }
  }
}

// Colour and opacity belong to the highlight alone. The copy message has exactly two entries,
// action and token, so no highlight values may leak into it.
TEST_F(PdfSelectionTest, HighlightSendsYellowAtTheMarkerOpacityAndCopyOnlyTheToken) {
  select("selected");
  QuillaryTextSelectionOverlay* shown = overlay();
  tap(findByKey(shown, QStringLiteral("quillary-text-selection-highlight")));
  host.settle();
  tap(findByKey(shown, QStringLiteral("quillary-text-selection-copy")));
  host.settle();
  const auto sent = host.sent("pdfTextAction");
  ASSERT_EQ(sent.size(), 2u);
  const auto& highlight = std::get<vexa::EncodableMap>(sent[0].argument);
  EXPECT_EQ(std::get<std::string>(*entryOf(highlight, "action")), "highlight");
  EXPECT_EQ(std::get<std::string>(*entryOf(highlight, "token")), "tok-1");
  std::vector<double> color;
  for (const V& channel : std::get<vexa::EncodableList>(*entryOf(highlight, "color"))) color.push_back(std::get<double>(channel));
  EXPECT_EQ(color, (std::vector<double>{1.0, 1.0, 0.0}));
  EXPECT_EQ(std::get<double>(*entryOf(highlight, "opacity")), 0.45);
  const auto& copy = std::get<vexa::EncodableMap>(sent[1].argument);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_EQ(std::get<std::string>(*entryOf(copy, "action")), "copy");
  tap(findByKey(shown, QStringLiteral("quillary-text-selection-comment")));
  tap(findByKey(shown, QStringLiteral("quillary-text-selection-done")));
  // The token reaches the comment callback unchanged, since the dialog later sends it back to the
  // engine to name the selection.
  EXPECT_EQ(commented, std::vector<std::string>{"tok-1"});
  EXPECT_EQ(done, 1);
}

TEST_F(PdfSelectionTest, TheCommentFieldRefusesTypingPast4096AndBlankDrafts) {
  select("selected");
  QCoro::Task<void> comment = host.editor()->_commentSelectedText(QStringLiteral("tok-1"));
  host.settle();
  ASSERT_NE(dialog(), nullptr);
  vexa::ui::TextArea* field = dialog()->field();
  // Blanks alone don't make a comment, so Save stays off although the field isn't empty.
  field->setPlainText(QStringLiteral("   "));
  EXPECT_FALSE(dialog()->_validDraft());
  EXPECT_FALSE(enabled(dialog(), "quillary-source-comment-save"));
  // Exactly 4096 characters are still accepted. The next typed character is refused and the
  // existing text stays as it was, with neither its start nor its end cut.
  field->setPlainText(QString(4096, QChar(u'w')));
  EXPECT_EQ(field->text().size(), 4096);
  vexa::ui::testing::typeText(field, QStringLiteral("z"));
  EXPECT_EQ(field->text(), QString(4096, QChar(u'w')));
  EXPECT_TRUE(enabled(dialog(), "quillary-source-comment-save"));
  tap(findByKey(dialog(), QStringLiteral("quillary-source-comment-cancel")));
  host.settle();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(host.sent("pdfTextComment").empty());
}

// The selection may end only after the engine has taken the comment. A failure leaves the dialog
// open with its text, so the user can retry without writing it again.
TEST_F(PdfSelectionTest, AFailedSaveKeepsTheDraftAndALaterSaveEndsSelection) {
  select("selected");
  host.engine.fail(host.editorChannel(), "pdfTextComment", "comment_failed", "Comment failed");
  QCoro::Task<void> comment = host.editor()->_commentSelectedText(QStringLiteral("tok-1"));
  host.settle();
  ASSERT_NE(dialog(), nullptr);
  dialog()->field()->setPlainText(QStringLiteral(" See page 4 "));
  tap(findByKey(dialog(), QStringLiteral("quillary-source-comment-save")));
  host.settle();
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->field()->text(), QStringLiteral(" See page 4 "));
  EXPECT_EQ(labelText(dialog(), "quillary-source-comment-error"),
            "Could not save comment. Your draft is kept; retry or cancel.");
  // After the failed attempt the engine hasn't been told to leave selection mode, so the token is
  // still in use for the retry.
  EXPECT_TRUE(host.sent("pdfTextSelection").empty());

  // An empty reply takes the place of the scripted failure, so the second tap succeeds.
  host.engine.answerValue(host.editorChannel(), "pdfTextComment", V());
  // Opening the editor may already have sent tool calls, so the count is taken here and compared
  // after the save.
  const std::size_t tools = host.sent("tool").size();
  tap(findByKey(dialog(), QStringLiteral("quillary-source-comment-save")));
  host.settle();
  EXPECT_EQ(dialog(), nullptr);
  const auto comments = host.sent("pdfTextComment");
  // The failed attempt is in the log too. The second entry is the retry, and its text keeps the
  // outer blanks the user typed.
  ASSERT_EQ(comments.size(), 2u);
  const auto& argument = std::get<vexa::EncodableMap>(comments[1].argument);
  EXPECT_EQ(std::get<std::string>(*entryOf(argument, "text")), " See page 4 ");
  EXPECT_EQ(std::get<std::string>(*entryOf(argument, "token")), "tok-1");
  const auto ended = host.sent("pdfTextSelection");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_FALSE(std::get<bool>(*entryOf(std::get<vexa::EncodableMap>(ended[0].argument), "enabled")));
  // Ending the selection sends one tool call, in addition to switching the text selection off.
  EXPECT_EQ(host.sent("tool").size(), tools + 1);
}

// A phrase of 257 characters is refused and reported as a failure, and the search stays closed.
// The refused row comes first because nothing here closes the search that the second row opens.
TEST_F(PdfSelectionTest, TheSelectedPhraseOpensTheSearchOnlyWhenItFits) {
  const struct {
    std::string phrase;
    bool opens;
  } rows[] = {{std::string(257, 'p'), false}, {"Newton's laws", true}};
  for (const auto& row : rows) {
    select("selected");
    host.engine.answerValue(host.editorChannel(), "selectedPdfText", V(row.phrase));
    // Drops events from the previous round and from the state push, so the checks below see this
    // search alone.
    host.events.clear();
    QCoro::Task<void> search = host.editor()->_searchSelectedText(QStringLiteral("tok-1"));
    host.settle();
    EXPECT_EQ(host.editor()->searching(), row.opens);
    if (row.opens) {
      EXPECT_EQ(host.editor()->initialQuery().toStdString(), row.phrase);
      EXPECT_TRUE(host.events.empty());
    } else {
      EXPECT_TRUE(contains(host.events, "failure command: Selected PDF text changed")) << ::testing::PrintToString(host.events);
    }
  }
}

}  // namespace
}  // namespace quillary_vexa::testing
