// The notes navigator with the engine double reporting a notes index: the paused query, the
// field's refusals, refreshes on new revisions and host changes, editing, truncation, and the
// extra query when a refresh happened during one.

#include "reader_panels_test_support.h"

#include "editor/notes_navigator.h"
#include "utils/change_notifier.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/lazy_list.h"
#include "vexa/ui/text_field.h"

// Runs the notes navigator on a hand-driven clock and checks when it clears, when it queries and
// what it shows afterwards. An edit of the field or a new revision drops the current results and
// starts a wait of 220 ms, after which a single annotationQuery goes out. Tests therefore set the
// double's answer first, change something, and then advance the clock past the wait. Only one
// query runs at a time, and a change made meanwhile leads to another once the first has been
// answered.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

using namespace std::chrono_literals;
using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// Builds the panel directly on the editor with the host's clock and frame scheduler, so debounce
// time passes only through advance().
class NotesNavigatorTest : public EditorTest {
 protected:
  NotesNavigatorTest() { host.engine.setSchemaChecked(false); }

  // Opens the editor, runs the script while no panel exists yet, then creates the panel as a child
  // of the editor, which owns it. Settling does not move the clock, so the opening query is still
  // pending on return and a test can set its answer first.
  QuillaryNotesNavigator* showPanel(vexa::EncodableMap state = defaultOpenState(), std::function<void()> script = {}) {
    // Replaces the host's state for good, so later pushes built on openState keep the changes made
    // here.
    host.openState = std::move(state);
    open();
    if (script) script();
    QuillaryNotesNavigator::Inputs inputs;
    inputs.controller = host.controller();
    inputs.configuration = host.editor()->inputs().configuration;
    inputs.describeError = [](const std::exception_ptr& error) { return QString::fromStdString(failureText(error)); };
    inputs.onClose = [] {};
    inputs.hostChanges = &hostChanges;
    // Reads the member on each call. A test sets provided first and then changes hostChanges to
    // make the panel look at it.
    inputs.configurationProvider = [this]() { return provided; };
    inputs.timers = &host.clock;
    inputs.frames = &host.frames;
    panel = new QuillaryNotesNavigator(inputs, host.editor());
    panel->setGeometry(0, 0, 380, 640);
    panel->show();
    host.settle();
    return panel;
  }
  // Settles after moving the clock, so that a query started by a timer also has its reply
  // delivered before the test goes on.
  void advance(std::chrono::milliseconds by) {
    host.clock.advance(by);
    host.settle();
  }
  void type(const QString& text) {
    typeInto(panel->field(), text);
    host.settle();
  }
  // Keeps the order of queries and clears and drops all other methods, so a whole sequence can be
  // compared at once.
  std::vector<std::string> noteCalls() const {
    std::vector<std::string> out;
    for (const auto& method : host.sentMethods()) {
      if (method == "annotationQuery" || method == "clearAnnotationQuery") out.push_back(method);
    }
    return out;
  }
  // The query text of each call. The entry is dereferenced unchecked, so the key has to be present
  // even when the text is empty.
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    for (const auto& call : host.sent("annotationQuery")) {
      out.push_back(std::get<std::string>(*entryOf(std::get<vexa::EncodableMap>(call.argument), "query")));
    }
    return out;
  }
  std::string channel() const { return host.editorChannel(); }

  QuillaryNotesNavigator* panel = nullptr;
  talvo::ValueNotifier<int> hostChanges{0};
  std::optional<QuillaryChromeConfiguration> provided;
};

TEST_F(NotesNavigatorTest, QuickLettersClearEachTimeAndQueryOnceTrimmed) {
  showPanel();
  host.engine.answerValue(channel(), "annotationQuery", notesReply({{"highlight", 2, "Velocity"}}));
  // Lets the opening query run, so that clearCalls below leaves only what typing causes.
  advance(220ms);
  ASSERT_EQ(host.sent("annotationQuery").size(), 1u);
  host.engine.clearCalls();
  // Each letter adds to the field and restarts the wait. With 100 ms between letters, the 220 ms
  // never pass while typing goes on.
  for (const char* letter : {" ", "v", "e", "l", " "}) {
    type(QString::fromLatin1(letter));
    EXPECT_TRUE(panel->loading());
    EXPECT_FALSE(panel->results().has_value());
    advance(100ms);
  }
  EXPECT_EQ(count(noteCalls(), "clearAnnotationQuery"), 5);
  EXPECT_TRUE(host.sent("annotationQuery").empty());
  // The last letter came at 400 ms and the loop ended at 500 ms, so another 120 ms reaches 620,
  // exactly 220 after that letter. The field holds " vel ", but the query is trimmed to "vel".
  advance(120ms);
  EXPECT_EQ(queries(), std::vector<std::string>{"vel"});
  ASSERT_TRUE(panel->results().has_value());
  EXPECT_EQ(panel->list()->itemCount(), 1);
  EXPECT_FALSE(panel->loading());
}

TEST_F(NotesNavigatorTest, SpacesQueryEverythingButOfferShowAllNotes) {
  showPanel();
  host.engine.answerValue(channel(), "annotationQuery", notesReply({}));
  type(QStringLiteral("   "));
  advance(220ms);
  // Trimmed, three spaces ask for everything. The field itself is not empty, though, so an empty
  // answer reads as a failed search and offers the way back to all notes.
  EXPECT_EQ(queries().back(), "");
  EXPECT_EQ(panel->bodyText(), QStringLiteral("No matching notes"));
  EXPECT_TRUE(shown(panel, "quillary-notes-show-all"));
  // The button empties the field. The same empty answer then means that there are no notes yet,
  // and the text changes to match.
  tap(findByKey(panel, QStringLiteral("quillary-notes-show-all")));
  advance(220ms);
  EXPECT_TRUE(panel->field()->text().isEmpty());
  EXPECT_EQ(panel->bodyText(), QStringLiteral("Your notes will appear here"));
  EXPECT_FALSE(shown(panel, "quillary-notes-show-all"));
}

TEST_F(NotesNavigatorTest, AnOverLongOrNulPasteLeavesTheFieldUnchanged) {
  showPanel();
  type(QStringLiteral("ok"));
  advance(220ms);
  host.engine.clearCalls();
  // The field takes 256 characters: "ok" plus 255 makes 257 and is refused. The second paste is
  // short enough and fails only because of its NUL. A refused paste is dropped whole, not cut to
  // fit.
  const QString pastes[] = {QString(255, QChar(u'x')), QStringLiteral("a") + QChar(u'\0')};
  for (const QString& paste : pastes) {
    panel->field()->insert(paste);
    host.settle();
    EXPECT_EQ(panel->field()->text(), QStringLiteral("ok"));
  }
  // Well past the 220 ms wait, so a timer started by a refused paste would show up as a call.
  advance(500ms);
  EXPECT_TRUE(noteCalls().empty());
  // 2 + 254 = 256, exactly at the limit and therefore accepted.
  panel->field()->insert(QString(254, QChar(u'y')));
  host.settle();
  EXPECT_EQ(panel->field()->text().size(), 256);
}

TEST_F(NotesNavigatorTest, ANewRevisionDropsTheListAndAsksAgain) {
  showPanel();
  host.engine.answerValue(channel(), "annotationQuery", notesReply({{"comment", 3, "Check this"}}));
  advance(220ms);
  ASSERT_TRUE(panel->results().has_value());
  // The new answer must be in place before the state is pushed, since the query it triggers will
  // use it.
  host.engine.answerValue(channel(), "annotationQuery", notesReply({{"comment", 3, "Check this"}, {"ink", 4, ""}}, 2));
  host.pushState(withEntries(host.openState, {{"revision", V(int64_t(2))}}));
  EXPECT_FALSE(panel->results().has_value());
  EXPECT_TRUE(panel->loading());
  // One millisecond short of the wait, then the missing one: the second query must go out at 220
  // ms and not before.
  advance(219ms);
  EXPECT_EQ(host.sent("annotationQuery").size(), 1u);
  advance(1ms);
  EXPECT_EQ(host.sent("annotationQuery").size(), 2u);
  ASSERT_TRUE(panel->results().has_value());
  EXPECT_EQ(panel->results()->entries.size(), 2u);
  // A page-only state changes nothing.
  host.pushState(withEntries(host.openState, {{"revision", V(int64_t(2))}, {"page", V(int64_t(4))}}));
  // The revision is still 2 and only the page differs, so the list stays and no new wait begins.
  EXPECT_TRUE(panel->results().has_value());
}

TEST_F(NotesNavigatorTest, WithoutTheIndexNothingIsAskedButQueriesAreStillCleared) {
  showPanel(withEntries(defaultOpenState(), {{"supportsAnnotationIndex", V(false)}}));
  EXPECT_EQ(panel->bodyText(), QStringLiteral("Notes are unavailable"));
  EXPECT_FALSE(enabled(panel, "quillary-notes-refresh"));
  EXPECT_FALSE(enabled(panel, "quillary-notes-kind"));
  // Several times the usual wait, to show that no query is merely late.
  advance(1000ms);
  EXPECT_TRUE(host.sent("annotationQuery").empty());
  // Opening the panel has already cleared once. The refresh below makes it two and deleting the
  // panel three, so the engine is not left with a query after the panel is gone.
  EXPECT_EQ(count(noteCalls(), "clearAnnotationQuery"), 1);
  panel->_refresh();
  host.settle();
  EXPECT_EQ(count(noteCalls(), "clearAnnotationQuery"), 2);
  delete panel;
  host.settle();
  EXPECT_EQ(noteCalls(), std::vector<std::string>(3, "clearAnnotationQuery"));
}

TEST_F(NotesNavigatorTest, AKindTheHostStopsOfferingResetsToAll) {
  showPanel();
  advance(220ms);
  panel->_setKind(QuillaryAnnotationKind::ink);
  advance(220ms);
  const auto asked = host.sent("annotationQuery");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(std::get<std::string>(*entryOf(std::get<vexa::EncodableMap>(asked.back().argument), "kind")), "ink");
  QuillaryChromeConfiguration::Settings settings;
  settings.annotationKinds = {QuillaryAnnotationKind::highlight, QuillaryAnnotationKind::comment};
  // Set before hostChanges moves, because the panel asks the provider when it is notified.
  provided = QuillaryChromeConfiguration(settings);
  hostChanges.setValue(1);
  advance(220ms);
  EXPECT_FALSE(panel->kindFilter().has_value());
  const auto again = host.sent("annotationQuery");
  ASSERT_EQ(again.size(), asked.size() + 1);
  // With no filter the key is left out of the call altogether; it is not sent as null.
  EXPECT_EQ(entryOf(std::get<vexa::EncodableMap>(again.back().argument), "kind"), nullptr);
  // A kind still offered stays.
  panel->_setKind(QuillaryAnnotationKind::comment);
  hostChanges.setValue(2);
  host.settle();
  // Comments are in the provided configuration, so a second notification must leave this filter
  // alone.
  EXPECT_EQ(panel->kindFilter(), QuillaryAnnotationKind::comment);
}

TEST_F(NotesNavigatorTest, EditNoteIsOfferedOnUnlockedCommentsAndEndsInTheErrorRow) {
  // One row for each outcome: an open comment that may be edited, a locked one, and a highlight,
  // which has no edit button even when it is unlocked.
  const std::vector<NoteRow> rows{{"comment", 1, "Open comment"}, {"comment", 2, "Locked", true}, {"highlight", 3, "Marked"}};
  const struct {
    bool editing, preview;
    bool offered;
  } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
  showPanel();
  host.engine.answerValue(channel(), "annotationQuery", notesReply(rows));
  for (const auto& row : cases) {
    // Built from the default state each time, so the two flags of one case do not leak into the
    // next.
    host.pushState(withEntries(defaultOpenState(), {{"supportsAnnotationEditing", V(row.editing)},
                                                    {"readOnlyPreview", V(row.preview)}}));
    advance(220ms);
    ASSERT_TRUE(panel->results().has_value());
    EXPECT_EQ(findByKey(panel, QStringLiteral("quillary-note-edit-0")) != nullptr, row.offered) << row.editing << row.preview;
    EXPECT_EQ(findByKey(panel, QStringLiteral("quillary-note-edit-1")), nullptr);
    EXPECT_EQ(findByKey(panel, QStringLiteral("quillary-note-edit-2")), nullptr);
    // The lock mark depends on the note alone and shows in all three cases, whether or not editing
    // is offered.
    EXPECT_NE(findByKey(panel, QStringLiteral("quillary-note-locked-1")), nullptr);
  }
  host.pushState(withEntries(defaultOpenState(), {{"supportsAnnotationEditing", V(true)}}));
  advance(220ms);
  tap(findByKey(panel, QStringLiteral("quillary-note-edit-0")));
  host.settle();
  // The button is offered on the engine's word, but showPanel passes nothing that handles an edit.
  // The tap ends in the error row, with a retry beside it.
  EXPECT_EQ(labelText(panel, "quillary-notes-error-text"), "Note editing is unavailable");
  EXPECT_TRUE(shown(panel, "quillary-notes-retry"));
}

TEST_F(NotesNavigatorTest, ATapShowsTheNoteAndMarksItsRow) {
  showPanel();
  host.engine.answerValue(channel(), "annotationQuery", notesReply({{"sticky", 5, "Remember"}, {"bookmark", 6, ""}}));
  advance(220ms);
  tap(findByKey(panel, QStringLiteral("quillary-note-1")));
  host.settle();
  const auto shownCalls = host.sent("showAnnotation");
  ASSERT_EQ(shownCalls.size(), 1u);
  // The index is the note's position in the answer, here the second row, and not its page, which
  // is 6.
  EXPECT_EQ(entryOf(std::get<vexa::EncodableMap>(shownCalls[0].argument), "index")->LongValue(), 1);
  ASSERT_TRUE(panel->lastShown().has_value());
  EXPECT_EQ(panel->lastShown()->kind, QuillaryAnnotationKind::bookmark);
  // The bookmark in this answer carries no object id, and the panel must remember it as shown
  // without one.
  EXPECT_FALSE(panel->lastShown()->objectId.has_value());
  EXPECT_TRUE(findByKey(panel, QStringLiteral("quillary-note-1"))->property("selected").toBool());
}

TEST_F(NotesNavigatorTest, ATruncatedAnswerSaysHowManyAreShown) {
  showPanel();
  // 500 rows come back out of a reported total of 1234, and the text must name both numbers.
  std::vector<NoteRow> rows(500, NoteRow{"highlight", 1, "line"});
  host.engine.answerValue(channel(), "annotationQuery", notesReply(rows, 1, 1234, true));
  advance(220ms);
  EXPECT_EQ(labelText(panel, "quillary-notes-truncated"), "Showing 500 of 1234. Narrow your search.");
  EXPECT_EQ(panel->list()->itemCount(), 500);
  // All 500 rows count as items, but widgets are built only for a small part of them, which keeps
  // a long answer cheap in a panel 640 pixels high.
  EXPECT_LT(panel->list()->builtCount(), 20);
}

TEST_F(NotesNavigatorTest, ARefreshDuringAQueryIsServedByOneMoreQuery) {
  showPanel();
  host.engine.hold(channel(), "annotationQuery");
  type(QStringLiteral("a"));
  advance(220ms);
  // The query for "a" is now held without a reply, so the next edit happens while it is still
  // running.
  ASSERT_EQ(host.engine.waiting(channel(), "annotationQuery"), 1u);
  type(QStringLiteral("b"));
  advance(220ms);  // the new epoch's timer finds the first query still running
  EXPECT_EQ(host.sent("annotationQuery").size(), 1u);
  // The answer for the follow-up query has to be set before the held one is released, since that
  // query starts as soon as the first ends.
  host.engine.answerValue(channel(), "annotationQuery", notesReply({{"text", 8, "ab"}}));
  ASSERT_TRUE(host.engine.release(channel(), "annotationQuery", vexa::MethodReply::Success(notesReply({{"text", 1, "a"}}))));
  host.settle();
  EXPECT_EQ(queries(), (std::vector<std::string>{"a", "ab"}));
  ASSERT_TRUE(panel->results().has_value());
  // Page 8 belongs to the answer for "ab". The older reply with page 1 must not be what the list
  // shows in the end.
  EXPECT_EQ(panel->results()->entries.at(0).page, 8);
}

TEST_F(NotesNavigatorTest, ChangesInsideAFrameRebuildOnlyAfterIt) {
  showPanel();
  const int before = panel->rebuildCount();
  bool applied = false;
  // No rebuild count can be -1, so the comparison below also fails if the frame task never ran.
  int rebuildsInFrame = -1;
  // Work of the frame's layout pass, as a controller notification during it would run.
  vexa::ui::FrameTask during([&] {
    panel->_change([&] { applied = true; });
    rebuildsInFrame = panel->rebuildCount();
  }, host.frames);
  during.schedule();
  host.frames.pumpFrame();
  EXPECT_TRUE(applied);
  // Inside the frame the change asked for a rebuild but the count stood still, since rebuilding
  // widgets during layout would disturb the pass under way.
  EXPECT_EQ(rebuildsInFrame, before);
  host.settle();
  // Exactly one more: the postponed rebuild is neither lost nor done twice.
  EXPECT_EQ(panel->rebuildCount(), before + 1);
}

}  // namespace
}  // namespace quillary_vexa::testing
