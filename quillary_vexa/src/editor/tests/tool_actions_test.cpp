// The editor's tool actions against the engine double: presses in the dock, the all-tools
// panel, favourites, the text input mode, discarding a text edit, the study tape sheet and the
// selection overlay's commands.

#include "editor_test_support.h"

#include "editor/tool_actions.h"
#include "model/tool_preferences.h"
#include "utils/json.h"

TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// Wraps the text as a std::string, because variant values holding different alternatives never
// compare equal, whatever their contents.
V word(const char* text) { return V(std::string(text)); }

// Tells a missing key from a key whose value is null, which the selection style test depends on.
// The argument must hold a map, otherwise std::get throws.
bool hasKey(const V& map, const char* key) { return entryOf(std::get<vexa::EncodableMap>(map), key) != nullptr; }

V pdfSelecting() { return V(codecMap({{"active", V(true)}, {"phase", word("selected")}, {"token", word("pdf-1")}})); }

// The tests share one pattern: start an editor coroutine or tap a widget, settle the host so that
// pending work runs, then compare the calls the engine double recorded with a count taken
// beforehand.
class ToolActionsTest : public EditorTest {
 protected:
  // Tape reveal and sticky notes are commands the desktop engine lacks.
  ToolActionsTest() { host.engine.setSchemaChecked(false); }

  // Gives null when no widget has the key, so the tests use it to check absence as well as
  // presence.
  QWidget* find(const char* key) const { return findByKey(host.root.get(), QString::fromLatin1(key)); }
  // A failed assertion leaves just this helper, not the test that called it, so the checks after a
  // tap still run and may fail in turn.
  void tapKey(const char* key) {
    QWidget* widget = find(key);
    ASSERT_NE(widget, nullptr) << key;
    tap(widget);
    host.settle();
  }
  // QCoro starts a coroutine as soon as it is called, so the press has run to its first real wait
  // before settle drives the rest. A press that opens a panel stays suspended after this returns.
  void press(QuillaryTool tool) {
    QCoro::Task<void> pressed = host.editor()->_toolPressed(tool);
    host.settle();
  }
  // Keeps the order of sending. Opening the editor also sends tool calls, so a test takes the size
  // first and checks the growth rather than the total.
  std::vector<std::string> toolsSent() const {
    std::vector<std::string> tools;
    for (const auto& call : host.sent("tool")) tools.push_back(std::get<std::string>(entry(call.argument, "tool")));
    return tools;
  }
  // Esc closes the open panel.
  void closePanel() { ASSERT_TRUE(host.back()); }
  // rfind with position 0 can match at the very start of the event only, so it acts as a prefix
  // test. Events pile up until they are cleared, so a test with several failures must clear them
  // between rows.
  bool reported() const {
    return std::any_of(host.events.begin(), host.events.end(),
                       [](const std::string& event) { return event.rfind("failure command", 0) == 0; });
  }
  // A position in the list of sent methods; passing it to after() leaves the calls made since
  // then.
  std::size_t sentSoFar() const { return host.sentMethods().size(); }
};

TEST_F(ToolActionsTest, APressSelectsAnotherToolOpensTheActiveOnesSettingsAndIgnoresTheActiveHand) {
  QuillaryEditor* editor = open();
  ASSERT_EQ(editor->toolPreferences().tool(), QuillaryTool::hand);
  const std::size_t tools = toolsSent().size();
  // Hand is already active and has no settings, so the press ends with neither an engine call nor
  // a panel.
  press(QuillaryTool::hand);
  EXPECT_EQ(toolsSent().size(), tools);
  EXPECT_FALSE(editor->presentingChrome());

  press(QuillaryTool::pen);
  ASSERT_EQ(toolsSent().size(), tools + 1);
  EXPECT_EQ(toolsSent().back(), "pen");
  EXPECT_EQ(editor->toolPreferences().tool(), QuillaryTool::pen);
  EXPECT_EQ(find("quillary-style-panel"), nullptr);

  // The first press made pen the active tool, so the same press now takes the settings path and
  // sends nothing.
  press(QuillaryTool::pen);
  EXPECT_EQ(toolsSent().size(), tools + 1);
  EXPECT_TRUE(shown(host.root.get(), "quillary-style-panel"));
  // A change in the panel goes through the preferences to the engine.
  tapKey("style-color-E45D60");
  // Selecting the pen accounts for the first added call and the colour change for the second: a
  // style change is sent as another tool call.
  ASSERT_EQ(toolsSent().size(), tools + 2);
  EXPECT_EQ(editor->toolPreferences().styleFor(QuillaryTool::pen).color, 0xFFE45D60u);
  closePanel();
  EXPECT_FALSE(editor->presentingChrome());
}

TEST_F(ToolActionsTest, DuringPdfTextSelectionAPressEndsItThenSelectsEvenTheActiveTool) {
  QuillaryEditor* editor = open();
  host.pushState(withEntries(host.openState, {{"pdfTextSelection", pdfSelecting()}}));
  // Hand is active at the start, so its row shows that the selection branch comes before the check
  // for the active tool. The test pushes no ended selection between the rows, so pen is pressed
  // with the selection active too.
  for (QuillaryTool tool : {QuillaryTool::hand, QuillaryTool::pen}) {
    SCOPED_TRACE(quillaryName(tool));
    const std::size_t from = sentSoFar();
    press(tool);
    // Comparing the whole list checks the order and also that nothing else was sent.
    EXPECT_EQ(after(host.sentMethods(), from), (std::vector<std::string>{"pdfTextSelection", "tool"}));
    const V ended = host.sent("pdfTextSelection").back().argument;
    EXPECT_EQ(entry(ended, "enabled"), V(false));
    // The press passes just the enabled value to the controller, so this entry is filled in on the
    // controller's side of the call.
    EXPECT_EQ(entry(ended, "allowCopy"), V(true));
    EXPECT_EQ(editor->toolPreferences().tool(), tool);
    EXPECT_FALSE(editor->presentingChrome());
  }
}

TEST_F(ToolActionsTest, StickyNoteOpensTheChooserAndEndsPdfSelectionOnlyWithAPaper) {
  QuillaryEditor* editor = open();
  host.pushState(withEntries(host.openState, {{"pdfTextSelection", pdfSelecting()}}));
  // Taken once for both rounds, so the later search also covers the round that was closed without
  // a paper.
  const std::size_t from = sentSoFar();
  press(QuillaryTool::stickyNote);
  ASSERT_NE(find("quillary-sticky-paper-picker"), nullptr);
  // Closing the chooser gives no paper, and the press then stops before it touches the selection.
  // Ending it earlier would lose the user's selection for a note that is not placed.
  tapKey("quillary-heading-close");
  EXPECT_EQ(count(after(host.sentMethods(), from), "pdfTextSelection"), 0);
  EXPECT_TRUE(host.sent("stickyNote").empty());

  press(QuillaryTool::stickyNote);
  tapKey("quillary-sticky-confirm");
  const std::vector<std::string> sent = after(host.sentMethods(), from);
  const auto ended = std::find(sent.begin(), sent.end(), "pdfTextSelection");
  const auto note = std::find(sent.begin(), sent.end(), "stickyNote");
  ASSERT_NE(ended, sent.end());
  ASSERT_NE(note, sent.end());
  // Both iterators point into the same list, so the smaller one is the earlier call.
  EXPECT_LT(ended, note);
  EXPECT_EQ(count(sent, "tool"), 0);
  // A sticky note is an insertion, not a lasting tool: Hand stays selected, and the paper joins
  // the recent ones once the note is in.
  EXPECT_EQ(editor->toolPreferences().tool(), QuillaryTool::hand);
  EXPECT_FALSE(editor->uxPreferences().recentPapers().empty());
}

TEST_F(ToolActionsTest, PressesDoNothingWhileAnotherStepRunsOrBeforeTheBookOpened) {
  // Each row starts a step and holds back the engine's reply, so the step is still running when
  // the press comes. The end function releases the reply and lets the step finish.
  const struct {
    const char* name;
    std::function<void(EditorTestHost&)> during;
    std::function<void(EditorTestHost&)> end;
  } rows[] = {
      {"the reading toggle",
       [](EditorTestHost& host) {
         // The hold has to be in place before the toggle starts, otherwise the reply could arrive
         // before the press.
         host.engine.hold(host.editorChannel(), "tool");
         (void)host.editor()->toolPreferences().toggleReading();
         host.settle();
       },
       [](EditorTestHost& host) { host.engine.release(host.editorChannel(), "tool", vexa::MethodReply::Success()); }},
      {"the text mode change",
       [](EditorTestHost& host) {
         // The text input mode travels on the view channel, unlike the calls held in the other
         // rows; a hold on the editor channel would not stop it.
         host.engine.hold(host.viewChannel(), "textInputMode");
         QCoro::Task<void> change = host.editor()->_changeTextMode(QuillaryTextInputMode::page);
         host.settle();
         ASSERT_TRUE(host.editor()->changingTextMode());
       },
       [](EditorTestHost& host) {
         host.engine.release(host.viewChannel(), "textInputMode", vexa::MethodReply::Success());
       }},
      {"an image insertion",
       [](EditorTestHost& host) {
         host.engine.hold(host.editorChannel(), "chooseImage");
         QCoro::Task<void> insert = host.editor()->_insertImage();
         host.settle();
       },
       [](EditorTestHost& host) {
         host.engine.release(host.editorChannel(), "chooseImage", vexa::MethodReply::Success());
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A host of its own for each row keeps held replies and running flags from reaching the next
    // row.
    EditorTestHost local;
    local.engine.setSchemaChecked(false);
    QuillaryEditor* editor = local.show();
    local.settle();
    ASSERT_TRUE(editor->ready());
    row.during(local);
    // Counted after the step has begun, because the reading toggle sends a tool call itself.
    const std::size_t tools = local.sent("tool").size();
    QCoro::Task<void> pressed = editor->_toolPressed(QuillaryTool::pen);
    local.settle();
    EXPECT_EQ(local.sent("tool").size(), tools);
    // Released after the check, so the suspended coroutines can finish while their host still
    // exists.
    row.end(local);
    local.settle();
  }

  EditorTestHost waiting;
  waiting.engine.setSchemaChecked(false);
  QuillaryEditor* editor = waiting.show();
  // Placed before the settle that would otherwise complete the set-up, so ready() stays false.
  waiting.engine.hold(waiting.editorChannel(), "tool");  // the tool set-up does not finish
  waiting.settle();
  ASSERT_FALSE(editor->ready());
  const std::size_t tools = waiting.sent("tool").size();
  QCoro::Task<void> pressed = editor->_toolPressed(QuillaryTool::pen);
  waiting.settle();
  EXPECT_EQ(waiting.sent("tool").size(), tools);
  waiting.engine.release(waiting.editorChannel(), "tool", vexa::MethodReply::Success());
  waiting.settle();
}

TEST(SupportedToolsTest, TheAllToolsListKeepsConfiguredToolsTheEngineSupports) {
  const QList<QuillaryTool> configured{QuillaryTool::pen, QuillaryTool::textBox, QuillaryTool::hand,
                                       QuillaryTool::stickyNote};
  // No list from the engine keeps the whole configuration, while an empty list keeps nothing. In
  // the middle row the result follows the configured order, pen before hand, and eraser is dropped
  // because it was not configured.
  const struct {
    std::optional<std::vector<QuillaryTool>> supported;
    QList<QuillaryTool> listed;
  } rows[] = {
      {std::nullopt, configured},
      {std::vector<QuillaryTool>{QuillaryTool::hand, QuillaryTool::pen, QuillaryTool::eraser},
       {QuillaryTool::pen, QuillaryTool::hand}},
      {std::vector<QuillaryTool>{}, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(quillarySupportedTools(configured, row.supported), row.listed);
}

TEST_F(ToolActionsTest, AllToolsOpensWhatWasChosenOnlyAfterThePanelClosed) {
  vexa::EncodableList tools{word("pen"), word("hand"), word("eraser")};
  // Set before opening, so the editor has the engine's tool list from its first state.
  host.openState = withEntries(defaultOpenState(), {{"supportedTools", V(tools)}});
  QuillaryEditor* editor = open();
  QCoro::Task<void> panel = editor->_allTools();
  host.settle();
  ASSERT_TRUE(shown(host.root.get(), "quillary-all-tools-panel"));
  EXPECT_NE(find("quillary-all-tools-pen"), nullptr);
  EXPECT_NE(find("quillary-all-tools-eraser"), nullptr);
  EXPECT_EQ(find("quillary-all-tools-marker"), nullptr);  // configured, not supported
  EXPECT_EQ(find("quillary-all-tools-textBox"), nullptr);
  // The tap merely records the choice and closes the panel; the pen is selected afterwards,
  // through the same path as a press in the dock.
  tapKey("quillary-all-tools-pen");
  EXPECT_EQ(find("quillary-all-tools-panel"), nullptr);
  EXPECT_EQ(editor->toolPreferences().tool(), QuillaryTool::pen);

  // These two choices open a panel of their own, which must appear after the first has gone.
  const struct {
    const char* row;
    const char* opened;
  } rows[] = {{"quillary-all-tools-toolbar-settings", "toolbar-settings"},
              {"quillary-all-tools-add-content", "quillary-insert-media"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    QCoro::Task<void> again = editor->_allTools();
    host.settle();
    tapKey(row.row);
    EXPECT_EQ(find("quillary-all-tools-panel"), nullptr);
    EXPECT_TRUE(shown(host.root.get(), row.opened));
    closePanel();
    EXPECT_FALSE(editor->presentingChrome());
  }
}

TEST_F(ToolActionsTest, SettingsOfferPdfTextForSelectAndStudyTapeForTapeOnlyWhereTheEngineCan) {
  QuillaryEditor* editor = open();
  const struct {
    QuillaryTool tool;
    const char* action;
    const char* capability;
  } rows[] = {{QuillaryTool::select, "quillary-select-pdf-text", "supportsPdfTextSelection"},
              {QuillaryTool::tape, "quillary-study-tape-action", "supportsTapeActions"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    for (bool capable : {false, true}) {
      // The panel reads the capability while it is being built, so the state is pushed before the
      // settings open. The tool need not be the active one.
      host.pushState(withEntries(host.openState, {{row.capability, V(capable)}}));
      QCoro::Task<void> settings = editor->_toolSettings(row.tool);
      host.settle();
      ASSERT_TRUE(shown(host.root.get(), "quillary-style-panel"));
      EXPECT_EQ(find(row.action) != nullptr, capable);
      closePanel();
    }
  }
  // A read-only preview overrides the capability, so support alone is not enough.
  host.pushState(withEntries(host.openState, {{"supportsPdfTextSelection", V(true)}, {"readOnlyPreview", V(true)}}));
  EXPECT_FALSE(editor->_canSelectPdf());

  // This push starts again from openState, so the read-only entry of the previous push is not
  // carried over.
  host.pushState(withEntries(host.openState, {{"supportsPdfTextSelection", V(true)}}));
  QCoro::Task<void> settings = editor->_toolSettings(QuillaryTool::select);
  host.settle();
  tapKey("quillary-select-pdf-text");
  EXPECT_FALSE(editor->presentingChrome());
  ASSERT_FALSE(host.sent("pdfTextSelection").empty());
  EXPECT_EQ(entry(host.sent("pdfTextSelection").back().argument, "enabled"), V(true));
}

// Opens on page 4 with tape actions supported, so that a page command can be recognised by its
// number.
class StudyTapeTest : public ToolActionsTest {
 protected:
  void SetUp() override {
    host.openState = withEntries(defaultOpenState(), {{"supportsTapeActions", V(true)}, {"page", V(int32_t(4))}});
    open();
  }
  // Goes through _guardUi as the settings panel's action does. On return a page row has sent its
  // command, while a book row has its question on screen.
  void choose(const char* key) {
    QCoro::Task<void> sheet = host.editor()->_guardUi([this]() { return host.editor()->_studyTape(); });
    host.settle();
    ASSERT_TRUE(shown(host.root.get(), "quillary-study-tape"));
    tapKey(key);
  }
};

TEST_F(StudyTapeTest, PageRowsSendAtOnceWithThePageAndBookRowsOnlyAfterApply) {
  choose("quillary-study-tape-revealPage");
  EXPECT_EQ(find("quillary-question"), nullptr);
  ASSERT_EQ(host.sent("tapeReveal").size(), 1u);
  const V page = host.sent("tapeReveal")[0].argument;
  EXPECT_EQ(entry(page, "revealed"), V(true));
  // The state gave the page as an int32 and the editor hands it on as an int64, so the number is
  // read out instead of comparing variants, whose alternatives could differ.
  EXPECT_EQ(entry(page, "page").LongValue(), 4);

  choose("quillary-study-tape-coverBook");
  ASSERT_TRUE(shown(host.root.get(), "quillary-question"));
  EXPECT_EQ(labelText(host.root.get(), "quillary-question-title"), "Cover all tapes");
  tapKey("quillary-question-no");
  // Still the single call from the page row: answering no sends nothing.
  EXPECT_EQ(host.sent("tapeReveal").size(), 1u);

  choose("quillary-study-tape-revealBook");
  tapKey("quillary-question-yes");
  ASSERT_EQ(host.sent("tapeReveal").size(), 2u);
  const V book = host.sent("tapeReveal")[1].argument;
  EXPECT_EQ(entry(book, "revealed"), V(true));
  // The missing page is what makes the command apply to the whole book, so the key must be absent
  // and not merely null.
  EXPECT_FALSE(hasKey(book, "page"));

  choose("quillary-study-tape-coverPage");
  ASSERT_EQ(host.sent("tapeReveal").size(), 3u);
  EXPECT_EQ(entry(host.sent("tapeReveal")[2].argument, "revealed"), V(false));
  EXPECT_FALSE(reported());
}

TEST_F(StudyTapeTest, TheSheetDoesNotOpenWhereTapeCannotBeActedOn) {
  const struct {
    const char* name;
    const char* key;
  } rows[] = {{"engine without tape actions", "supportsTapeActions"},
              {"text being edited", "textEditing"},
              {"image being cropped", "imageCropping"},
              {"preview", "readOnlyPreview"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The capability blocks the sheet when false, the other three entries when true. SetUp made
    // the rest of the state suitable, so a single condition is wrong in each row.
    const bool value = std::string(row.key) != "supportsTapeActions";
    host.pushState(withEntries(host.openState, {{row.key, V(value)}}));
    QCoro::Task<void> sheet = host.editor()->_studyTape();
    host.settle();
    EXPECT_EQ(find("quillary-study-tape"), nullptr);
  }
}

TEST_F(ToolActionsTest, TheTextModeChangesOnlyToAnotherModeTheEngineOffers) {
  QuillaryEditor* editor = open();
  const std::size_t modes = host.sent("textInputMode").size();
  // The editor starts in text box mode, so this request asks for what is already set and returns
  // early.
  QCoro::Task<void> same = editor->_changeTextMode(QuillaryTextInputMode::textBox);
  host.settle();
  EXPECT_EQ(host.sent("textInputMode").size(), modes);

  QCoro::Task<void> page = editor->_changeTextMode(QuillaryTextInputMode::page);
  host.settle();
  ASSERT_EQ(host.sent("textInputMode").size(), modes + 1);
  EXPECT_EQ(host.sent("textInputMode").back().argument, word("page"));
  EXPECT_FALSE(editor->changingTextMode());

  host.pushState(withEntries(host.openState, {{"supportsPageText", V(false)}}));
  QCoro::Task<void> refused = editor->_changeTextMode(QuillaryTextInputMode::page);
  host.settle();
  // The count has not moved since the accepted change, so the refusal came before the engine was
  // called. The cleared flag below shows that a failed change does not leave the editor locked.
  EXPECT_EQ(host.sent("textInputMode").size(), modes + 1);
  ASSERT_TRUE(editor->error());
  EXPECT_EQ(failureText(editor->error()), "Page text is unavailable on this native adapter");
  EXPECT_FALSE(editor->changingTextMode());
  EXPECT_TRUE(reported());
}

TEST_F(ToolActionsTest, OnlyDiscardChangesCancelsTheTextEdit) {
  QuillaryEditor* editor = open();
  // The cancels are running totals, not counts per row: the double's record is not cleared, so the
  // confirming answer has to come last.
  const struct {
    const char* answer;  // null: the dialog is dismissed
    std::size_t cancels;
  } rows[] = {{nullptr, 0}, {"quillary-question-no", 0}, {"quillary-question-yes", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer ? row.answer : "dismissed");
    QCoro::Task<void> discard = editor->_discardText();
    host.settle();
    ASSERT_TRUE(shown(host.root.get(), "quillary-question"));
    EXPECT_EQ(labelText(host.root.get(), "quillary-question-title"), "Discard text changes?");
    if (row.answer) {
      tapKey(row.answer);
    } else {
      ASSERT_TRUE(host.back());
      host.settle();
    }
    EXPECT_EQ(find("quillary-question"), nullptr);
    EXPECT_EQ(host.sent("textAction").size(), row.cancels);
  }
  EXPECT_EQ(host.sent("textAction")[0].argument, word("cancel"));
}

TEST_F(ToolActionsTest, ARecalledFavouriteTakesItsToolAndStyleUnlessTextIsEdited) {
  QuillaryEditor* editor = open();
  QuillaryToolFavorite favorite{QuillaryTool::marker, quillaryDefaultToolStyle(QuillaryTool::marker)};
  favorite.style.color = 0xFFA3FF00;
  // Recalling during a text edit is dropped silently, so the tool stays Hand.
  host.pushState(withEntries(host.openState, {{"textEditing", V(true)}}));
  QCoro::Task<void> refused = editor->_recallFavorite(favorite);
  host.settle();
  EXPECT_EQ(editor->toolPreferences().tool(), QuillaryTool::hand);

  // Pushing the unchanged openState removes the textEditing entry again.
  host.pushState(host.openState);
  QCoro::Task<void> recalled = editor->_recallFavorite(favorite);
  host.settle();
  EXPECT_EQ(editor->toolPreferences().tool(), QuillaryTool::marker);
  EXPECT_EQ(editor->toolPreferences().styleFor(QuillaryTool::marker).color, 0xFFA3FF00u);
  EXPECT_EQ(toolsSent().back(), "marker");

  QCoro::Task<void> manage = editor->_manageFavorites();
  host.settle();
  EXPECT_NE(find("quillary-favorites-sheet"), nullptr);
}

TEST_F(ToolActionsTest, SelectionCommandsCarryTheTokenAndRefusalsShowAsCommandFailures) {
  QuillaryEditor* editor = open();
  // Editing text has an engine method of its own and does not travel as a general selection
  // action.
  QCoro::Task<void> edit = editor->_selectionAction(QuillarySelectionAction::editText);
  host.settle();
  EXPECT_EQ(host.sent("editSelectedText").size(), 1u);
  EXPECT_TRUE(host.sent("selectionAction").empty());

  QCoro::Task<void> style = editor->_changeSelectionStyle(QStringLiteral("sel-3"), QuillarySelectionStylePatch::noFill());
  host.settle();
  ASSERT_EQ(host.sent("selectionStyle").size(), 1u);
  const V sent = host.sent("selectionStyle")[0].argument;
  EXPECT_EQ(entry(sent, "token"), word("sel-3"));
  // Present but null means remove the fill. A missing key would look like a patch that leaves the
  // fill alone, so both checks are needed.
  EXPECT_TRUE(hasKey(sent, "fill"));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(entry(sent, "fill")));
  EXPECT_FALSE(editor->error());

  // The first two refusals come from the engine. The last has no method to fail, because an empty
  // token is refused before the engine is asked.
  const struct {
    const char* name;
    std::function<QCoro::Task<void>()> command;
    const char* method;
    const char* message;
  } rows[] = {
      {"action refused", [editor] { return editor->_selectionAction(QuillarySelectionAction::delete_); },
       "selectionAction", "No current desktop selection"},
      {"style refused", [editor] { return editor->_changeSelectionStyle(QStringLiteral("sel-3"), {.width = 4}); },
       "selectionStyle", "Selection changed"},
      {"no token", [editor] { return editor->_changeSelectionStyle(QString(), {.width = 4}); }, nullptr,
       "Missing selection token"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The error and the events of the previous row would satisfy the checks below, so both are
    // cleared first.
    editor->_clearError();
    host.events.clear();
    if (row.method) host.engine.fail(host.editorChannel(), row.method, "quillary_error", row.message);
    QCoro::Task<void> run = row.command();
    host.settle();
    ASSERT_TRUE(editor->error());
    EXPECT_EQ(failureText(editor->error()), row.message);
    EXPECT_TRUE(reported());
  }
}

TEST_F(ToolActionsTest, TheOverlayReadsFlippingFromImageEditingWhenTheEngineLeavesItOut) {
  open();
  // An unset flip leaves the key out of the state altogether, which is a different case from
  // sending false.
  const struct {
    std::optional<bool> flip;
    bool offered;
  } rows[] = {{std::nullopt, true}, {false, false}, {true, true}};
  for (const auto& row : rows) {
    vexa::EncodableMap state = withEntries(host.openState, {{"canEditSelectedImage", V(true)},
                                                            {"selectionCount", V(int32_t(1))}});
    if (row.flip) state = withEntries(state, {{"canFlipSelectedImage", V(*row.flip)}});
    host.pushState(state);
    const std::vector<QuillarySelectionAction> actions =
        quillaryOfferedSelectionActions(quillarySelectionFacts(host.editor()->engineState()));
    // Counting instead of searching also catches an action offered twice. Crop must be offered in
    // all three rows, since flipping does not affect it.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), QuillarySelectionAction::flipHorizontal), row.offered ? 1 : 0);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), QuillarySelectionAction::crop), 1);
  }
}

}  // namespace
}  // namespace quillary_vexa::testing
