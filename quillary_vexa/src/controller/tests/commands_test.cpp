// Every operation against the engine double: the command and exact argument it sends, or the
// failure it ends with before anything is sent.

#include "controller_test_support.h"

#include "controller/controller_objects.h"
#include "controller/xfdf_ink_migration.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>

#include <cmath>
#include <functional>
#include <limits>

// A GUI application: the migration tests run the real engine, which renders pages.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

// A reply of the given size; the content is the same byte throughout because the thumbnail checks
// look at the length.
V bytes(std::size_t count) { return V(std::vector<uint8_t>(count, 7)); }
// Colours travel as three components from 0 to 1, without alpha.
V rgb(double r, double g, double b) { return list({V(r), V(g), V(b)}); }

// A state that passes every gate of the operations below.
V capableState() {
  // Several rows depend on these values: revision 9 is what the page operations expect, page 3 of
  // 5 keeps their targets in range, and "sel-1" is the token the PDF text operations must repeat.
  return map({{"isOpen", V(true)},
              {"page", V(int32_t(3))},
              {"pages", V(int32_t(5))},
              {"revision", V(int32_t(9))},
              {"supportsStylusOnly", V(true)},
              {"canPasteSelection", V(true)},
              {"supportsTextPaste", V(true)},
              {"textEditing", V(true)},
              {"supportsPageText", V(true)},
              {"supportsPdfTextSelection", V(true)},
              {"supportsChromeInputBlocking", V(true)},
              {"writingCapabilities", map({{"straightLineHold", V(true)}})},
              {"pdfTextSelection", map({{"active", V(true)}, {"canComment", V(true)},
                                        {"canSearch", V(true)}, {"phase", V("selected")},
                                        {"token", V("sel-1")}})}});
}

// One row of the table: run starts the operation, and method and argument are what the engine must
// then have received. The lambdas return the unfinished task, so the test decides when to wait for
// it.
struct Sent {
  const char* name;
  std::function<QCoro::Task<void>(QuillaryController&)> run;
  const char* method;
  V argument;
  // false: a command the desktop engine does not know, or one whose argument the reader view
  // rewrites before it reaches the engine
  bool inSchema = true;
};

class CommandsTest : public ControllerFixture {};

TEST_F(CommandsTest, EachOperationSendsItsCommandAndArgument) {
  QuillaryToolStyle style;
  // 0xFF336699 splits into 0x33, 0x66 and 0x99, sent as 51/255 = 0.2, 102/255 = 0.4 and 153/255 =
  // 0.6. The alpha byte is not part of the sent colour.
  style.color = 0xFF336699;
  style.width = 3.5;
  style.shape = QuillaryShape::arrow;
  style.tapePattern = QuillaryTapePattern::grid;
  style.strokePattern = QuillaryStrokePattern::dotted;
  style.eraserMode = QuillaryEraserMode::partialInk;
  // The tape and stroke numbers are parameters because they depend on the tool. With the same
  // style, the pen sends stroke 2 for dotted and tape 0, tape sends 2 for grid and stroke 0, and
  // shapes send 0 for both. The tool name varies too: shapes with an arrow go out as "arrow".
  const auto toolArgument = [&](const char* tool, int64_t tape, int64_t stroke) {
    return map({{"tool", V(tool)}, {"color", rgb(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0)},
                {"width", V(3.5)}, {"markerOpacity", V(0.45)}, {"tapePattern", V(tape)},
                {"selectionMode", V("box")}, {"eraserMode", V("partialInk")},
                {"eraserRadius", V(8.0)}, {"constrainShape", V(false)},
                {"strokePattern", V(stroke)}});
  };
  // Three fields are set, and the expected map holds exactly those three keys. A field left unset
  // must not be sent, or formatting would overwrite properties the user did not touch.
  QuillaryTextStylePatch textPatch;
  textPatch.bold = true;
  textPatch.fontSize = 18;
  textPatch.color = 0xFFFF0000;
  // Two hits, on pages 2 and 4. Showing index 1 sends the token and the index, not page 4, so the
  // engine looks the hit up in its own result list.
  QuillarySearchResults results{"tok", {{2}, {4}}, false};
  // Several rows sit on a limit: an inset of 1024, a text box at y = 1, and an image of 25165824
  // bytes, which is 24 MiB. The table of refused input goes one step past each of these limits.
  // Where a command takes no argument, the expected value is null rather than an empty map.
  const std::vector<Sent> rows = {
      {"save", [](auto& c) { return c.save(); }, "save", V()},
      {"suspend", [](auto& c) { return c.setAccessSuspended(true); }, "accessSuspended", V(true)},
      {"page", [](auto& c) { return c.goToPage(4); }, "page", V(int64_t(4))},
      {"undo", [](auto& c) { return c.undo(); }, "undo", V()},
      {"insertPage",
       [](auto& c) { return c.insertPage(0, 9, QuillaryPagePaper{}); }, "insertPage",
       map({{"afterPage", V(int64_t(0))}, {"expectedRevision", V(int64_t(9))},
            {"paper", codecFromJson(QuillaryPagePaper{}.toMap())}})},
      {"removePage", [](auto& c) { return c.removePage(2, 9, 0); }, "removePage",
       map({{"page", V(int64_t(2))}, {"expectedRevision", V(int64_t(9))},
            {"expectedEpoch", V(int64_t(0))}})},
      {"insets at the limits", [](auto& c) { return c.setViewportInsets(0, 1024); },
       "viewportInsets", list({V(0.0), V(1024.0)}), false},
      {"pen", [&](auto& c) { return c.setTool(QuillaryTool::pen, style); }, "tool",
       toolArgument("pen", 0, 2)},
      {"shapes send the shape", [&](auto& c) { return c.setTool(QuillaryTool::shapes, style); },
       "tool", toolArgument("arrow", 0, 0)},
      {"tape sends its pattern", [&](auto& c) { return c.setTool(QuillaryTool::tape, style); },
       "tool", toolArgument("tape", 2, 0)},
      {"text box", [](auto& c) { return c.beginTextBox(2, QPointF(0.25, 1)); }, "textBox",
       map({{"page", V(int64_t(2))}, {"point", list({V(0.25), V(1.0)})}})},
      {"largest image", [](auto& c) { return c.insertImage(QByteArray(25165824, 'x'), 1); },
       "insertImage", map({{"bytes", V(std::vector<uint8_t>(25165824, 'x'))}, {"page", V(int64_t(1))}})},
      {"sticky note", [](auto& c) { return c.insertStickyNote(QuillaryStickyPaper{}); },
       "stickyNote",
       map({{"color", rgb(1.0, 0xE5 / 255.0, 0x9A / 255.0)},
            {"paper", codecFromJson(QuillaryStickyPaper{}.toMap())}})},
      {"editText becomes editSelectedText",
       [](auto& c) { return c.selectionAction(QuillarySelectionAction::editText); },
       "editSelectedText", V(), false},
      {"selection action", [](auto& c) { return c.selectionAction(QuillarySelectionAction::bringToFront); },
       "selectionAction", V("bringToFront"), false},
      {"paste", [](auto& c) { return c.pasteSelection(); }, "pasteSelection", V(), false},
      {"selection style",
       [](auto& c) { return c.changeSelectionStyle(QuillarySelectionStylePatch{.width = 2}, "s1"); },
       "selectionStyle", map({{"token", V("s1")}, {"width", V(2.0)}})},
      {"stylus only", [](auto& c) { return c.setStylusOnly(true); }, "inputConfiguration",
       map({{"stylusOnly", V(true)}})},
      {"writing", [](auto& c) { return c.configureWriting(); }, "writingConfiguration",
       map({{"shapeHoldSeconds", V(0.65)}})},
      {"chrome input block", [](auto& c) { return c.setChromeInputBlocked(true); },
       "chromeInputBlocked", V(true), false},
      {"done", [](auto& c) { return c.finishTextEditing(); }, "textAction", V("done"), false},
      {"only the given text-style keys", [&](auto& c) { return c.formatText(textPatch); },
       "textStyle", map({{"bold", V(true)}, {"fontSize", V(18.0)}, {"color", rgb(1, 0, 0)}})},
      {"paragraph alignment",
       [](auto& c) { return c.formatParagraph(QuillaryParagraphAction::alignJustified); },
       "textParagraph", map({{"alignment", V("justified")}})},
      {"outdent", [](auto& c) { return c.formatParagraph(QuillaryParagraphAction::outdent); },
       "textParagraph", map({{"indent", V(int64_t(-1))}})},
      {"page text mode", [](auto& c) { return c.setTextInputMode(QuillaryTextInputMode::page); },
       "textInputMode", V("page"), false},
      {"whole-book tape", [](auto& c) { return c.setTapeRevealed(true); }, "tapeReveal",
       map({{"revealed", V(true)}}), false},
      {"search result", [&](auto& c) { return c.showSearchResult(results, 1); }, "showSearchResult",
       map({{"token", V("tok")}, {"index", V(int64_t(1))}})},
      {"highlight", [](auto& c) { return c.pdfTextAction(QuillaryTextSelectionAction::highlight, "sel-1"); },
       "pdfTextAction",
       map({{"action", V("highlight")}, {"token", V("sel-1")}, {"color", rgb(1, 1, 0)},
            {"opacity", V(0.45)}}),
       false},
      {"comment sends the untrimmed text",
       [](auto& c) { return c.addPdfTextComment(" note ", "sel-1"); }, "pdfTextComment",
       map({{"token", V("sel-1")}, {"text", V(" note ")}}), false},
      {"bookmark", [](auto& c) { return c.setPageBookmark(3, true); }, "setBookmark",
       map({{"page", V(int64_t(3))}, {"enabled", V(true)}})},
  };
  // Opens the gates for the whole table. The rows share one controller and run in order, so an
  // operation added here must leave the gates open for the rows after it.
  push(capableState());
  for (const Sent& row : rows) {
    SCOPED_TRACE(row.name);
    engine.clearCalls();
    // Set again for each row, since a row that turns the check off would otherwise turn it off for
    // those that follow.
    engine.setSchemaChecked(row.inSchema);
    EXPECT_EQ(outcomeOf(row.run(*controller)), "ok");
    // An ASSERT, because the next two lines read the first call and there may be none. The exact
    // count also catches an operation that sends an extra command.
    ASSERT_EQ(engine.calls().size(), 1u);
    EXPECT_EQ(engine.calls()[0].method, row.method);
    EXPECT_TRUE(sameNativeValue(engine.calls()[0].argument, row.argument));
  }
  // Violations are gathered over all rows, so one look at the end is enough; the checks above
  // compare against this table, this one against the engine's schema.
  EXPECT_TRUE(engine.schemaViolations().empty());
}

// failure is the beginning of the expected text, not the whole of it, so a row such as
// "RangeError: " pins the kind of failure and leaves the wording open.
struct Refused {
  const char* name;
  std::function<QCoro::Task<void>(QuillaryController&)> run;
  const char* failure;
};

TEST_F(CommandsTest, BadInputAndClosedGatesFailBeforeSending) {
  const double infinity = std::numeric_limits<double>::infinity();
  // A well-formed reference of kind 3. It has to be valid in itself, so that the row using it
  // fails for want of prepared storage and not for its format.
  QuillaryObjectRef root{3, 300, QString(64, u'a')};
  const std::vector<Refused> rows = {
      {"image one byte over", [](auto& c) { return c.insertImage(QByteArray(25165825, 'x'), 1); },
       "ArgumentError: Invalid image input or page"},
      {"empty image", [](auto& c) { return c.insertImage(QByteArray(), 1); },
       "ArgumentError: Invalid image input or page"},
      {"image on page 0", [](auto& c) { return c.insertImage(QByteArray(4, 'x'), 0); },
       "ArgumentError: Invalid image input or page"},
      {"inset 1024.5", [](auto& c) { return c.setViewportInsets(0, 1024.5); },
       "ArgumentError: Invalid viewport insets"},
      {"negative inset", [](auto& c) { return c.setViewportInsets(-1, 0); },
       "ArgumentError: Invalid viewport insets"},
      {"infinite inset", [&](auto& c) { return c.setViewportInsets(infinity, 0); },
       "ArgumentError: Invalid viewport insets"},
      {"text box outside the page", [](auto& c) { return c.beginTextBox(1, QPointF(1.01, 0)); },
       "ArgumentError: Invalid text box placement"},
      {"negative anchor", [](auto& c) { return c.insertPage(-1, 0, QuillaryPagePaper{}); },
       "ArgumentError: Invalid insertion anchor"},
      {"page 0 removal", [](auto& c) { return c.removePage(0, 0, 0); },
       "ArgumentError: Invalid page removal target"},
      {"empty selection token",
       [](auto& c) { return c.changeSelectionStyle(QuillarySelectionStylePatch{.width = 2}, ""); },
       "ArgumentError: Missing selection token"},
      {"bad branch",
       [](auto& c) {
         // Lower-case hex digits and a dash are not enough: the groups have the wrong lengths for
         // an identifier.
         return c.open(QByteArray("%PDF"), "m", "d", "w", nullptr, std::nullopt, std::nullopt,
                       {.recoveryBranch = "0123456789ab-cdef"});
       },
       "ArgumentError: Invalid recovery branch"},
      {"upper-case branch",
       [](auto& c) {
         // The grouping is right here and the letters are the fault, so the branch check is
         // case-sensitive.
         return c.open(QByteArray("%PDF"), "m", "d", "w", nullptr, std::nullopt, std::nullopt,
                       {.recoveryBranch = "0123ABCD-0000-0000-0000-000000000000"});
       },
       "ArgumentError: Invalid recovery branch"},
      {"object root without a store",
       [&](auto& c) {
         // The null argument is the object session. A root names an object in a store, so it
         // cannot be opened without one.
         return c.open(QByteArray("%PDF"), "m", "d", "w", nullptr, std::nullopt, std::nullopt,
                       {.initialObjectRoot = root});
       },
       "ArgumentError: An object root requires prepared native storage"},
      {"object root of kind 2",
       [&](auto& c) {
         // No session is given here either, yet the reference's format is what gets reported: the
         // root is checked on its own before the storage it needs.
         return c.open(QByteArray("%PDF"), "m", "d", "w", nullptr, std::nullopt, std::nullopt,
                       {.initialObjectRoot = QuillaryObjectRef{2, 300, QString(64, u'a')}});
       },
       "FormatException: Invalid annotation object reference"},
      {"stylus gate", [](auto& c) { return c.setStylusOnly(true); },
       "StateError: Stylus input policy is unavailable"},
      {"writing gate", [](auto& c) { return c.configureWriting(); },
       "UnsupportedError: Shape hold recognition is unavailable in this adapter"},
      {"paste gate", [](auto& c) { return c.pasteSelection(); },
       "StateError: Drawing paste is unavailable on this adapter"},
      {"text paste gate", [](auto& c) { return c.pasteText(); }, "StateError: Text paste is unavailable"},
      {"page text gate", [](auto& c) { return c.setTextInputMode(QuillaryTextInputMode::page); },
       "UnsupportedError: Page text is unavailable on this native adapter"},
      {"PDF text gate", [](auto& c) { return c.selectPdfText(true); },
       "UnsupportedError: PDF text selection is unavailable in this adapter"},
      {"PDF comment gate", [](auto& c) { return c.addPdfTextComment("x", "t"); },
       "UnsupportedError: PDF source comments are unavailable"},
      {"editing a note with a valid index",
       [](auto& c) {
         // One default entry makes index 0 valid, so the call gets past the range check and fails
         // at the closed editing gate. The next row has no entries and fails on the range although
         // the gate is closed too, which shows that the index is checked first.
         QuillaryAnnotationResults results;
         results.entries.resize(1);
         return c.editAnnotation(results, 0);
       },
       "StateError: Note editing is unavailable"},
      {"editing a note out of range",
       [](auto& c) { return c.editAnnotation(QuillaryAnnotationResults{}, 0); }, "RangeError: "},
      {"search index out of range",
       [](auto& c) { return c.showSearchResult(QuillarySearchResults{"t", {{1}}, false}, 1); },
       "RangeError: "},
      {"notes without the index", [](auto& c) { return c.showAnnotation([] {
         // Built by a lambda called on the spot, because the results need one entry for index 0 to
         // be in range; the closed notes gate then gives the failure.
         QuillaryAnnotationResults results;
         results.entries.resize(1);
         return results;
       }(), 0); }, "StateError: Notes are unavailable"},
      {"a 257-character query",
       [](auto& c) -> QCoro::Task<void> {
         // search returns results while the table holds tasks without a value, so a small
         // coroutine awaits it and drops the result. A failure still passes through the co_await
         // to outcomeOf.
         QCoro::Task<QuillarySearchResults> searching = c.search(QString(257, u'q'));
         co_await std::move(searching);
       },
       "ArgumentError: Invalid search query"},
      {"a notes query with NUL",
       [](auto& c) -> QCoro::Task<void> {
         // QString(1, QChar(0)) is a string of length one that holds a NUL, not an empty string.
         QCoro::Task<QuillaryAnnotationResults> querying = c.annotations(std::nullopt, QString(1, QChar(0)));
         co_await std::move(querying);
       },
       "ArgumentError: Invalid notes query"},
  };
  // Open, but with each capability absent and so read as false. That closes the gates, while the
  // rows with bad input still have to report the input.
  push(map({{"isOpen", V(true)}}));
  // Drops whatever was recorded while the state was pushed, so that the empty record at the end
  // speaks for the rows alone.
  engine.clearCalls();
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string outcome = outcomeOf(row.run(*controller));
    EXPECT_TRUE(startsWith(outcome, row.failure)) << outcome;
  }
  EXPECT_TRUE(engine.calls().empty());
}

// Unlike the gates above, this one succeeds and sends nothing when the capability is absent, so a
// caller can block chrome input without asking first.
TEST_F(CommandsTest, ChromeInputBlockIsSilentWithoutTheCapability) {
  EXPECT_EQ(outcomeOf(controller->setChromeInputBlocked(true)), "ok");
  EXPECT_TRUE(engine.calls().empty());
}

TEST_F(CommandsTest, PdfTextTokenMustBeTheSelections) {
  // The capable state is needed here: with the PDF text gates closed, the calls would fail before
  // their token is compared with "sel-1".
  push(capableState());
  engine.clearCalls();
  EXPECT_EQ(outcomeOf(controller->pdfTextAction(QuillaryTextSelectionAction::copy, "other")),
            "StateError: PDF text selection changed");
  // The token is right and the text is blank, so the text is what gets refused. Trimming serves
  // this check alone; an accepted comment is sent with its spaces, as the " note " row shows. The
  // first 34 characters are compared, which leaves the end of the message open.
  EXPECT_EQ(outcomeOf(controller->addPdfTextComment("   ", "sel-1")).substr(0, 34),
            "ArgumentError: Invalid comment tex");
  EXPECT_EQ(outcomeOf(controller->addPdfTextComment("x", "other")),
            "StateError: PDF comment target changed");
  EXPECT_TRUE(engine.calls().empty());
}

TEST_F(CommandsTest, EngineFailuresReachTheCallerUnchanged) {
  // The failure carries a details map as well as a code and a message. outcomeOf would show just
  // the kind and the message, so this test catches the exception and compares the three parts one
  // by one.
  engine.fail(editor(), "save", "quillary_error", "Desktop save failed", map({{"n", V(1)}}));
  try {
    talvo::testing::runTask(controller->save());
    FAIL() << "save succeeded";
  } catch (const talvo::PlatformException& error) {
    EXPECT_EQ(error.code(), "quillary_error");
    EXPECT_EQ(error.platformMessage(), QStringLiteral("Desktop save failed"));
    EXPECT_TRUE(sameNativeValue(platformDetails(error), map({{"n", V(1)}})));
  }
}

TEST_F(CommandsTest, HookTakesCommandsItAcceptsAndReturnsResults) {
  std::vector<std::string> hooked;
  controller->setCommandHook(
      [&hooked](const std::string& method,
                const V&) -> std::optional<QCoro::Task<V>> {
        // nullopt means the hook declines, and the command goes on to the engine. A returned task
        // replaces the engine's answer for that command.
        if (method != "thumbnail") return std::nullopt;
        hooked.push_back(method);
        // The lambda is called at once and its closure is gone when the statement ends, while the
        // coroutine may still run. It captures nothing, so the coroutine has nothing left to refer
        // to.
        return []() -> QCoro::Task<V> { co_return V(std::vector<uint8_t>{1, 2, 3}); }();
      });
  // The next push replaces this state as a whole: its map has no textEditing key, which then reads
  // as false.
  push(capableState());
  // Open state but not editing text, so the thumbnail gate lets it through.
  push(map({{"isOpen", V(true)}, {"pages", V(5)}, {"page", V(3)}, {"revision", V(9)}}));
  engine.clearCalls();
  // The three bytes come from the hook, and the single recorded call below is the save it
  // declined, so the thumbnail never reached the engine.
  EXPECT_EQ(talvo::testing::runTask(controller->pageThumbnail()).size(), 3);
  EXPECT_EQ(outcomeOf(controller->save()), "ok");
  EXPECT_EQ(hooked, std::vector<std::string>{"thumbnail"});
  ASSERT_EQ(engine.calls().size(), 1u);
  EXPECT_EQ(engine.calls()[0].method, "save");
}

TEST_F(CommandsTest, ThumbnailSendsTheCurrentPageAndChecksItsReply) {
  engine.setSchemaChecked(false);  // the view answers "thumbnail"; the engine does not know it
  const V open = map({{"isOpen", V(true)}, {"pages", V(5)}, {"page", V(3)}, {"revision", V(9)}});
  // Asked before a state is pushed, so no book is open and the call fails at its gate.
  EXPECT_EQ(outcomeOf(controller->pageThumbnail()), "StateError: Page thumbnail is unavailable");
  push(open);
  // 2097152 bytes, or 2 MiB, is the largest thumbnail accepted; the reply of 2097153 bytes below
  // is refused.
  engine.answerValue(editor(), "thumbnail", bytes(2097152));
  EXPECT_EQ(outcomeOf(controller->pageThumbnail()), "ok");
  // The argument is the bare number of the current page, taken from the state, since the caller
  // passes none.
  EXPECT_TRUE(sameNativeValue(engine.callsTo("thumbnail").back().argument, V(3)));
  engine.answerValue(editor(), "thumbnail", bytes(2097153));
  EXPECT_EQ(outcomeOf(controller->pageThumbnail()), "StateError: Invalid page thumbnail");
  engine.answerValue(editor(), "thumbnail", V());
  EXPECT_EQ(outcomeOf(controller->pageThumbnail()), "StateError: Invalid page thumbnail");

  engine.hold(editor(), "thumbnail");
  talvo::SharedTask<QByteArray> pending(controller->pageThumbnail());
  ASSERT_TRUE(talvo::testing::runTask(waitUntilWaiting("thumbnail")));
  // The page stays at 3 and the revision goes from 9 to 10 while the reply is outstanding. The 8
  // bytes that then arrive would pass the size check, but they may show the page as it was before
  // the change, so the result is refused.
  push(map({{"isOpen", V(true)}, {"pages", V(5)}, {"page", V(3)}, {"revision", V(10)}}));
  engine.release(editor(), "thumbnail", vexa::MethodReply::Success(bytes(8)));
  EXPECT_EQ(outcomeOf(pending.toTask()), "StateError: Page thumbnail changed");
}

}  // namespace
}  // namespace quillary_vexa::testing_support
