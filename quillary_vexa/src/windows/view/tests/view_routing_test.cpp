// Command routing: the authorization epoch, the commands the view answers itself, what it adds
// to the others, the current page, the crop editor, shortcuts and searches.

#include "view_test_support.h"

#include "windows/image_crop.h"

#include "vexa/ui/toasts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

// Drives a reader page view against a double of the engine's channel and checks what each command
// sends, what the view answers by itself and which outcome the caller gets. A test shapes the
// state with push(), scripts the engine's reply, runs a controller command or a view hook, then
// reads the recorded calls and the view's own fields. The order counts: a reply has to be scripted
// before the command that uses it, a pushed state has to settle before the view reads it, and
// recorded calls are cleared before a step that is counted.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;

// Gives each test an open three-page book on page 1 at revision 4 with access granted. The
// expectedRevision of 4 in later expectations comes from this state.
class Routing : public ViewFixture {
 protected:
  void SetUp() override {
    makeView();
    // controller() dereferences this pointer, so a view whose creation did not finish must stop
    // the test here.
    ASSERT_NE(view->controller(), nullptr);
    push(openState());
    ASSERT_TRUE(controller().value().isOpen);
    // Creating the view talks to the engine too. Dropping those calls lets a test treat whatever
    // is recorded afterwards as its own.
    engine.clearCalls();
  }
};

TEST_F(Routing, AReplyOvertakenBySuspensionIsRefused) {
  engine.hold(editor(), "save");
  // The save runs while the test goes on; waiting for it here would never end, because its reply
  // is held.
  talvo::SharedTask<void> saving(controller().save());
  // The save must have left under the old epoch before access changes, or its reply would not be a
  // late one.
  ASSERT_TRUE(waitUntilHeld(editor(), "save"));
  const int64_t epoch = view->authorizationEpoch();
  engine.answerValue(editor(), "accessSuspended", openState({{"accessSuspended", V(true)}}));
  EXPECT_EQ(outcomeOf(controller().setAccessSuspended(true)), "ok");
  EXPECT_EQ(view->authorizationEpoch(), epoch + 1);
  EXPECT_TRUE(view->_blocked());
  // The engine saved, but the answer belongs to the time before the suspension.
  engine.release(editor(), "save", vexa::MethodReply::Success(openState({{"saveState", V("saved")}})));
  EXPECT_EQ(outcomeOf(saving.toTask()), "StateError: Desktop authorization changed");
  // The late reply carries accessSuspended false, openState's default. Still reading true shows
  // that the refused reply's state was dropped along with its result.
  EXPECT_TRUE(controller().value().accessSuspended);
}

// Even a request to grant access blocks the view when it fails. The block is the view's own and
// separate from the state's flag: here the state still says access is granted while the view stays
// blocked, until a later request succeeds.
TEST_F(Routing, AFailedSuspensionKeepsTheViewBlocked) {
  engine.fail(editor(), "accessSuspended", "quillary_error", "Desktop access refused");
  EXPECT_EQ(outcomeOf(controller().setAccessSuspended(false)), "PlatformException: Desktop access refused");
  EXPECT_TRUE(view->_blocked());
  EXPECT_FALSE(controller().value().accessSuspended);
  engine.answerValue(editor(), "accessSuspended", openState());
  EXPECT_EQ(outcomeOf(controller().setAccessSuspended(false)), "ok");
  EXPECT_FALSE(view->_blocked());
}

TEST_F(Routing, TheFiveLocalCommandsNeverReachTheEngine) {
  // The list is top then bottom: 12 and 40 land in viewportTop and viewportBottom.
  EXPECT_EQ(outcomeOf(controller().command("viewportInsets", V(EncodableList{V(12.0), V(40.0)}))), "ok");
  EXPECT_EQ(view->viewportTop(), 12);
  EXPECT_EQ(view->viewportBottom(), 40);
  // Page 3 differs from the page 1 of the fixture, so the target below can only have come from the
  // current state.
  push(openState({{"page", V(3)}}));
  const int64_t layout = view->layoutGeneration();
  EXPECT_EQ(outcomeOf(controller().fitPage()), "ok");
  EXPECT_EQ(view->targetPage(), 3);
  // Fitting also counts as a new layout, which is why the generation moves by exactly one.
  EXPECT_EQ(view->layoutGeneration(), layout + 1);
  EXPECT_EQ(outcomeOf(controller().pasteText()), "StateError: Text paste is unavailable");
  EXPECT_EQ(outcomeOf(controller().imageCropAction(QuillaryImageCropAction::apply)),
            "StateError: No current desktop image crop");
  push(openState({{"textEditing", V(true)}, {"desktopDraftGeneration", V(1)}}));
  EXPECT_EQ(outcomeOf(controller().command("thumbnail", V(1))),
            "StateError: Thumbnail unavailable during editing");
  // Nothing has been cleared since SetUp, so the empty lists cover the whole test, the refused
  // commands as well as the accepted ones.
  for (const char* method : {"viewportInsets", "fit", "pasteText", "imageCropAction", "thumbnail"}) {
    EXPECT_TRUE(sent(method).empty()) << method;
  }
}

// Each row runs one command under a given state and compares the argument that reaches the engine.
// The view completes arguments from its state: edits that place something on a page get the
// revision, selection commands the selection's token, and text commands the draft generation.
TEST_F(Routing, CommandsCarryWhatOnlyTheViewKnows) {
  struct Row {
    const char* name;
    std::string method;
    V argument;
    V state;
    V expected;  // the argument the engine sees; null when nothing is sent
    std::string outcome;
  };
  const V token = map({{"token", V("sel-1")}});
  const V selected = openState({{"page", V(2)}, {"selectionStyle", token}});
  const V drafting = openState({{"page", V(2)}, {"desktopDraftGeneration", V(3)}});
  const V paper = map({{"kind", V("blank")}});
  const V point = V(EncodableList{V(0.5), V(0.5)});
  // With page 2 and revision 4 in the state, a sticky note without a page goes out with page 2 and
  // expectedRevision 4. One that names page 7 keeps it, so the state's page is a default and not
  // an override. A draft generation of -1 counts as no draft, just like a missing one.
  const std::vector<Row> rows = {
      {"text box", "textBox", map({{"page", V(1)}, {"point", point}}), selected,
       map({{"page", V(1)}, {"point", point}, {"expectedRevision", V(4)}}), "ok"},
      {"image", "insertImage", map({{"bytes", V(std::vector<uint8_t>{1, 2})}, {"page", V(2)}}), selected,
       map({{"bytes", V(std::vector<uint8_t>{1, 2})}, {"page", V(2)}, {"expectedRevision", V(4)}}), "ok"},
      {"sticky note without a page", "stickyNote", map({{"paper", paper}}), selected,
       map({{"paper", paper}, {"page", V(2)}, {"expectedRevision", V(4)}}), "ok"},
      {"sticky note on page 7", "stickyNote", map({{"paper", paper}, {"page", V(7)}}), selected,
       map({{"paper", paper}, {"page", V(7)}, {"expectedRevision", V(4)}}), "ok"},
      {"paste", "pasteSelection", V(), selected, map({{"page", V(2)}, {"expectedRevision", V(4)}}), "ok"},
      {"copy", "selectionAction", V("copy"), selected, map({{"action", V("copy")}, {"token", V("sel-1")}}), "ok"},
      {"copy without a selection", "selectionAction", V("copy"), openState(), V(),
       "StateError: No current desktop selection"},
      {"edit text", "editSelectedText", V(), selected, map({{"token", V("sel-1")}}), "ok"},
      {"edit text without a selection", "editSelectedText", V(), openState(), V(),
       "StateError: No current desktop text selection"},
      {"done", "textAction", V("done"), drafting, map({{"action", V("done")}, {"generation", V(3)}}), "ok"},
      {"done without a draft", "textAction", V("done"), openState(), V(),
       "StateError: No current desktop text editor"},
      {"done with a draft generation of -1", "textAction", V("done"),
       openState({{"desktopDraftGeneration", V(-1)}}), V(), "StateError: No current desktop text editor"},
      {"bold", "textStyle", map({{"bold", V(true)}}), drafting, map({{"bold", V(true)}, {"generation", V(3)}}),
       "ok"},
      {"undo as sent", "undo", V(), selected, V(), "ok"},
  };
  engine.setSchemaChecked(false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    push(row.state);
    // Cleared after the push, so that a call caused by the new state is not counted as the row's.
    engine.clearCalls();
    EXPECT_EQ(outcomeOf(controller().command(row.method, row.argument)), row.outcome);
    const auto calls = sent(row.method);
    // The outcome decides whether a call is expected, not a null argument: undo is sent and its
    // argument is null.
    if (row.outcome != "ok") {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    // Exactly one call, checked before it is indexed below.
    ASSERT_EQ(calls.size(), 1u);
    // Equal numbers whatever their width: the view sends 64-bit revisions.
    EXPECT_TRUE(sameNativeValue(calls[0].argument, row.expected));
  }
  // Refused and accepted rows alike must give back the interaction they took; one left pending
  // would show here after the whole table.
  EXPECT_EQ(view->pendingInteractions(), 0);
}

// Follows the view's tool class through a chain of commands, each step starting from the class the
// last one left. The class changes once the engine has accepted a command, not when the command is
// made.
TEST_F(Routing, ToolsDecideTheToolClass) {
  engine.setSchemaChecked(false);
  EXPECT_EQ(view->toolClass(), QuillaryTool::hand);
  EXPECT_EQ(outcomeOf(controller().command("tool", map({{"tool", V("pen")}}))), "ok");
  EXPECT_EQ(view->toolClass(), QuillaryTool::pen);
  EXPECT_EQ(outcomeOf(controller().command("tool", map({{"tool", V("eraser")}}))), "ok");
  EXPECT_NE(view->toolClass(), QuillaryTool::hand);
  EXPECT_NE(view->toolClass(), QuillaryTool::pen);
  // Kept to compare with after the sticky note, since the eraser's class is only pinned down above
  // as neither hand nor pen.
  const QuillaryTool eraser = view->toolClass();
  // A sticky note leaves the page with the tool the dock shows.
  push(openState({{"page", V(2)}}));
  EXPECT_EQ(outcomeOf(controller().command("stickyNote", map({{"paper", map({})}}))), "ok");
  EXPECT_EQ(view->toolClass(), eraser);
  // Unlike the sticky note, an inserted image switches the class to select, which also gives the
  // failing command below something to leave unchanged.
  EXPECT_EQ(outcomeOf(controller().command("insertImage", map({}))), "ok");
  EXPECT_EQ(view->toolClass(), QuillaryTool::select);
  // A failed command changes nothing of the view's and releases its interaction.
  engine.fail(editor(), "tool", "quillary_error", "Unknown tool");
  EXPECT_EQ(outcomeOf(controller().command("tool", map({{"tool", V("hand")}}))), "PlatformException: Unknown tool");
  EXPECT_EQ(view->toolClass(), QuillaryTool::select);
  EXPECT_EQ(view->pendingInteractions(), 0);
}

// While one page request is in flight the view remembers only the latest page wanted. Page 3 is
// sent and held, 5 and then 6 become visible, and once 3 is answered the next request is for 6;
// page 5 is never sent.
TEST_F(Routing, OnePageRequestAtATimeAndTheNewestWins) {
  engine.hold(editor(), "page");
  view->_visible({3, 4}, 1.0, 3);
  ASSERT_TRUE(waitUntilHeld(editor(), "page"));
  view->_visible({5, 6}, 1.0, 5);
  view->_visible({6}, 1.0, 6);
  settle();
  // Two further pages were reported, yet still only the request for page 3 is waiting.
  EXPECT_EQ(engine.waiting(editor(), "page"), 1u);
  engine.release(editor(), "page", vexa::MethodReply::Success(openState({{"page", V(3)}})));
  // The answer to the first request is what lets the second one out, and the hold catches that one
  // too.
  ASSERT_TRUE(waitUntilHeld(editor(), "page"));
  engine.release(editor(), "page", vexa::MethodReply::Success(openState({{"page", V(6)}})));
  settle();
  std::vector<V> pages;
  for (const Engine::Call& call : sent("page")) pages.push_back(call.argument);
  // The 64-bit integers are spelled out because this compares the values directly, without
  // sameNativeValue's tolerance for width.
  EXPECT_EQ(pages, (std::vector<V>{V(int64_t(3)), V(int64_t(6))}));
  EXPECT_EQ(controller().value().page, 6);
  // The state's own page is not sent again.
  view->_visible({6, 7}, 1.0, 6);
  settle();
  EXPECT_EQ(sent("page").size(), 2u);
}

// Walks one crop from opening through a failed apply to a successful retry. A failure keeps the
// editor open and marks it as needing a save, so the retry saves first and only then sends the
// crop again.
TEST_F(Routing, AFailedCropApplySavesBeforeTheNextApply) {
  const std::string token(64, 'c');
  // The state's selection and the crop reply below carry the same token, and that token is what
  // the apply sends back.
  push(openState({{"selectionStyle", map({{"token", V(token)}})}}));
  const V corners = V(EncodableList{V(EncodableList{V(0.2), V(0.1)}), V(EncodableList{V(0.6), V(0.1)}),
                                    V(EncodableList{V(0.6), V(0.5)}), V(EncodableList{V(0.2), V(0.5)})});
  engine.answerValue(editor(), "desktopImageCrop",
                     map({{"page", V(1)}, {"corners", corners}, {"token", V(token)},
                          {"pageId", V(std::string(32, 'a'))}, {"targetId", V(std::string(32, 'b'))}}));
  // Opening the crop goes through desktopImageCrop instead of selectionAction, so the latter must
  // not appear among the calls.
  EXPECT_EQ(outcomeOf(controller().selectionAction(QuillarySelectionAction::crop)), "ok");
  ASSERT_NE(view->crop(), nullptr);
  EXPECT_TRUE(sent("selectionAction").empty());
  // The state now says so too.
  EXPECT_TRUE(controller().value().imageCropping);

  engine.fail(editor(), "cropSelectedImage", "quillary_error", "Desktop crop failed");
  EXPECT_EQ(outcomeOf(controller().imageCropAction(QuillaryImageCropAction::apply)),
            "PlatformException: Desktop crop failed");
  ASSERT_NE(view->crop(), nullptr);
  // This mark is what puts the save in front of the next apply; a successful apply clears it.
  EXPECT_TRUE(view->cropNeedsSave());

  engine.answerValue(editor(), "cropSelectedImage", V());
  engine.clearCalls();
  EXPECT_EQ(outcomeOf(controller().imageCropAction(QuillaryImageCropAction::apply)), "ok");
  std::vector<std::string> order;
  for (const Engine::Call& call : engine.calls()) order.push_back(call.method);
  // The whole list is compared, so both the order and the absence of other calls are checked: save
  // first, then the crop, then the gesture is cancelled.
  EXPECT_EQ(order, (std::vector<std::string>{"save", "cropSelectedImage", "cancelGesture"}));
  // The crop is relative to the image and not to the page: the untouched editor sends 0, 0, 1, 1
  // although the image's corners run from 0.2, 0.1 to 0.6, 0.5 on the page.
  EXPECT_TRUE(sameNativeValue(sent("cropSelectedImage")[0].argument,
                              map({{"token", V(token)}, {"crop", V(EncodableList{V(0.0), V(0.0), V(1.0), V(1.0)})}})));
  EXPECT_EQ(view->crop(), nullptr);
  EXPECT_FALSE(view->cropNeedsSave());
  EXPECT_FALSE(controller().value().imageCropping);
}

TEST_F(Routing, ShortcutsNeedControlAloneAndTheStateCapability) {
  struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool handled;
    std::string method;
  };
  // Copy and cut share one method, so these rows tell them from paste but not from each other.
  const std::vector<Row> rows = {
      {"Control+C", Qt::Key_C, Qt::ControlModifier, true, "selectionAction"},
      {"Control+X", Qt::Key_X, Qt::ControlModifier, true, "selectionAction"},
      {"Control+V", Qt::Key_V, Qt::ControlModifier, true, "pasteSelection"},
      {"Control+Shift+C", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false, ""},
      {"Control+Alt+C", Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, false, ""},
      {"C alone", Qt::Key_C, Qt::NoModifier, false, ""},
  };
  engine.setSchemaChecked(false);
  const V able = openState({{"selectionStyle", map({{"token", V("sel-1")}})},
                            {"canCopySelection", V(true)},
                            {"canCutSelection", V(true)},
                            {"canPasteSelection", V(true)}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    push(able);
    engine.clearCalls();
    QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers);
    // The return value says at once whether the key was taken. The command itself runs later,
    // hence the settle before the calls are counted.
    EXPECT_EQ(view->_shortcut(event), row.handled);
    settle();
    // Counts calls of every method, so a handled key may send its one command and nothing more,
    // and an unhandled key nothing.
    EXPECT_EQ(engine.calls().size(), row.handled ? 1u : 0u);
    if (row.handled) EXPECT_EQ(engine.calls()[0].method, row.method);
  }
  // Without the capability the key is left to others.
  push(openState({{"selectionStyle", map({{"token", V("sel-1")}})}}));
  engine.clearCalls();
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(view->_shortcut(copy));
  settle();
  EXPECT_TRUE(engine.calls().empty());
}

TEST_F(Routing, AFailedShortcutShowsTheClipboardSnackBar) {
  push(openState({{"selectionStyle", map({{"token", V("sel-1")}})}, {"canCopySelection", V(true)}}));
  engine.fail(editor(), "selectionAction", "quillary_error", "Clipboard busy");
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  // The key counts as handled even though the command goes on to fail; the failure comes back
  // later and only as a snack bar.
  EXPECT_TRUE(view->_shortcut(copy));
  settle();
  QWidget* bar = vexa::ui::ToastHost::of(view.get()).currentSnackBar();
  ASSERT_NE(bar, nullptr);
  const auto texts = bar->findChildren<QLabel*>();
  ASSERT_FALSE(texts.isEmpty());
  // The bar shows a fixed text, not the engine's own reason "Clipboard busy".
  EXPECT_EQ(texts.front()->text(), QStringLiteral("Could not use clipboard. Try again."));
}

// A quillary_error is shown as a snack bar and leaves viewError empty, while another kind of
// exception is stored as the view's error and brings up the failure card.
TEST_F(Routing, AnEditTheEngineRefusedShowsItsReasonAndLeavesThePageOpen) {
  environment.setScope(view.get());
  const QString budget = QStringLiteral("Desktop annotations exceed the shared editing budget");
  struct Row {
    const char* locale;
    QString reason;
    QString shown;
  };
  // A known reason gets its own text in both languages. An unknown one is shown as it came in
  // English, but in Arabic it gives way to a general sentence, so that English text does not reach
  // an Arabic reader.
  const Row rows[] = {
      {"en", budget, QStringLiteral("This book's notes are full on this device: erase some marks, or write in a notebook")},
      {"ar", budget, QStringLiteral("امتلأت ملاحظات هذا الكتاب على هذا الجهاز: امسح بعض العلامات، أو اكتب في دفتر")},
      {"en", QStringLiteral("Some new refusal"), QStringLiteral("Some new refusal")},
      {"ar", QStringLiteral("Some new refusal"), QStringLiteral("تعذّر إكمال هذه العملية.")},
  };
  vexa::ui::ToastHost& toasts = vexa::ui::ToastHost::of(view.get());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale + (" " + row.reason.toStdString()));
    environment.setLocale(QString::fromLatin1(row.locale));
    // Without this the bar of the previous row could still be the current one and be read in place
    // of this row's.
    toasts.clearSnackBars();
    settle();
    view->_inputFailed(std::make_exception_ptr(talvo::PlatformException(QStringLiteral("quillary_error"), row.reason)));
    settle();
    // Here "ok" means that the view holds no error.
    EXPECT_EQ(describeFailure(view->viewError()), "ok");
    ASSERT_NE(view->failureCard(), nullptr);
    EXPECT_FALSE(view->failureCard()->isVisibleTo(view.get()));
    QWidget* bar = toasts.currentSnackBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(bar->findChildren<QLabel*>().front()->text(), row.shown);
  }
  // A failed stroke reports its refusal from the gesture and again from its finish: one bar.
  toasts.clearSnackBars();
  settle();
  const std::exception_ptr twice =
      std::make_exception_ptr(talvo::PlatformException(QStringLiteral("quillary_error"), budget));
  view->_inputFailed(twice);
  view->_inputFailed(twice);
  settle();
  EXPECT_NE(toasts.currentSnackBar(), nullptr);
  // The current bar is not part of the queue, so a count of 0 means the second, identical refusal
  // added nothing.
  EXPECT_EQ(toasts.queuedSnackBars(), 0);
  // A failure that is no refusal of the engine's leaves the page in doubt: the card offers the
  // retry.
  view->_inputFailed(std::make_exception_ptr(talvo::FormatException("Desktop preview target mismatch")));
  settle();
  EXPECT_EQ(describeFailure(view->viewError()), "FormatException: Desktop preview target mismatch");
  EXPECT_TRUE(view->failureCard()->isVisibleTo(view.get()));
}

// Both searches are in flight before either is answered, and both receive the same reply. Only the
// order in which they were started can therefore explain why the first fails and the second
// succeeds.
TEST_F(Routing, ANewerSearchFailsTheOlderOne) {
  engine.hold(editor(), "search");
  talvo::SharedTask<QuillarySearchResults> older(controller().search(QStringLiteral("cell")));
  ASSERT_TRUE(waitUntilHeld(editor(), "search"));
  talvo::SharedTask<QuillarySearchResults> newer(controller().search(QStringLiteral("cells")));
  // Waits for two held calls: the newer search is sent at once and does not wait for the older to
  // finish.
  ASSERT_TRUE(waitUntilHeld(editor(), "search", 2));
  const V results = map({{"token", V("s-1")}, {"matches", V(EncodableList{map({{"page", V(2)}, {"excerpt", V("cells")}})})}});
  engine.release(editor(), "search", vexa::MethodReply::Success(results));
  engine.release(editor(), "search", vexa::MethodReply::Success(results));
  EXPECT_EQ(outcomeOf(older.toTask()), "StateError: Desktop search changed");
  EXPECT_EQ(outcomeOf(newer.toTask()), "ok");
  // Suspended access refuses a search without sending it.
  engine.answerValue(editor(), "accessSuspended", openState({{"accessSuspended", V(true)}}));
  EXPECT_EQ(outcomeOf(controller().setAccessSuspended(true)), "ok");
  engine.clearCalls();
  EXPECT_EQ(outcomeOf(controller().search(QStringLiteral("cell"))), "StateError: Desktop access suspended");
  EXPECT_TRUE(sent("search").empty());
}

TEST_F(Routing, OpeningResetsTheLayoutAndBlocksUntilAccessIsGranted) {
  // Moves the target to page 3 first; otherwise the reset to page 1 on opening could not be told
  // from the starting value.
  push(openState({{"page", V(3)}}));
  EXPECT_EQ(outcomeOf(controller().fitPage()), "ok");
  ASSERT_EQ(view->targetPage(), 3);
  const int64_t layout = view->layoutGeneration();
  // Opening succeeds but its state is still suspended, so the view must stay blocked and keep the
  // watermark hidden although a label is already set.
  engine.answerValue(editor(), "open", openState({{"accessSuspended", V(true)}, {"watermarkLabel", V("Talvo")}}));
  EXPECT_EQ(outcomeOf(controller().open(QByteArray("%PDF-1.7"), QStringLiteral("member-1"),
                                        QStringLiteral("biology-101"), QStringLiteral("Talvo"), nullptr,
                                        std::nullopt, std::nullopt)),
            "ok");
  EXPECT_EQ(view->targetPage(), 1);
  EXPECT_EQ(view->layoutGeneration(), layout + 1);
  EXPECT_TRUE(view->_blocked());
  EXPECT_FALSE(view->watermarkLayer()->isVisibleTo(view.get()));
  engine.answerValue(editor(), "accessSuspended", openState({{"watermarkLabel", V("Talvo")}}));
  EXPECT_EQ(outcomeOf(controller().setAccessSuspended(false)), "ok");
  EXPECT_FALSE(view->_blocked());
  EXPECT_TRUE(view->watermarkLayer()->isVisibleTo(view.get()));
}

TEST_F(Routing, WritingConfigurationSetsTheHoldAndWaitsForAnUnblockedView) {
  engine.setSchemaChecked(false);
  EXPECT_EQ(outcomeOf(controller().command("writingConfiguration", map({{"shapeHoldSeconds", V(0.4)}}))), "ok");
  // The setting is given in seconds and held in microseconds: 0.4 becomes 400000.
  EXPECT_EQ(view->holdDuration(), std::chrono::microseconds(400000));
  engine.answerValue(editor(), "accessSuspended", openState({{"accessSuspended", V(true)}}));
  EXPECT_EQ(outcomeOf(controller().setAccessSuspended(true)), "ok");
  engine.clearCalls();
  // The refusal comes from the view before anything is sent, as the empty call list below
  // confirms.
  EXPECT_EQ(outcomeOf(controller().command("inputConfiguration", map({{"stylusOnly", V(true)}}))),
            "StateError: Finish the current interaction first");
  EXPECT_TRUE(engine.calls().empty());
}

TEST_F(Routing, TheCardsTryAgainCancelsTheGestureAndClearsTheFailure) {
  engine.fail(editor(), "page", "quillary_error", "Desktop page unavailable");
  // Page 2 differs from the state's page 1, so this sends a page request, and its failure becomes
  // the view's error.
  view->_visible({2}, 1.0, 2);
  settle();
  EXPECT_EQ(describeFailure(view->viewError()), "PlatformException: Desktop page unavailable");
  ASSERT_NE(view->failureCard(), nullptr);
  EXPECT_TRUE(view->failureCard()->isVisibleTo(view.get()));
  auto* retry = view->failureCard()->findChild<QPushButton*>();
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(view->failureCard()->findChild<QLabel*>()->text(), QStringLiteral("Could not open this book. Try again."));
  // In Arabic once the view's scope says so.
  environment.setScope(view.get());
  environment.setLocale(QStringLiteral("ar"));
  // Rebuilding makes the card take its texts from the new locale.
  view->build();
  EXPECT_EQ(view->failureCard()->findChild<QLabel*>()->text(), QStringLiteral("تعذّر فتح هذا الكتاب. حاول مرة أخرى."));
  // The button found before the rebuild has the new text, so the card is updated in place and the
  // pointer stays usable for the click below.
  EXPECT_EQ(retry->text(), QStringLiteral("حاول مرة أخرى"));
  engine.clearCalls();
  retry->click();
  settle();
  EXPECT_EQ(sent("cancelGesture").size(), 1u);
  EXPECT_EQ(describeFailure(view->viewError()), "ok");
  EXPECT_FALSE(view->failureCard()->isVisibleTo(view.get()));
}

TEST_F(Routing, TheMeasuredSelectionBoundsReplaceTheEngines) {
  // The bounds go straight into the controller's state, and the engine is not told.
  view->_selectionBounds(QRectF(10, 20, 30, 40));
  ASSERT_TRUE(controller().value().selectionRect.has_value());
  EXPECT_EQ(*controller().value().selectionRect, QRectF(10, 20, 30, 40));
  EXPECT_TRUE(sent("selectionRect").empty());
  engine.answerValue(editor(), "accessSuspended", openState({{"accessSuspended", V(true)}}));
  EXPECT_EQ(outcomeOf(controller().setAccessSuspended(true)), "ok");
  // While blocked nothing is on screen, whatever the engine last said.
  push(openState({{"accessSuspended", V(true)},
                  {"selectionRect", V(EncodableList{V(1.0), V(2.0), V(3.0), V(4.0)})}}));
  // Confirms that the pushed rectangle did arrive, so its absence below is the work of the blocked
  // view and not of a state that never had one.
  ASSERT_TRUE(controller().value().selectionRect.has_value());
  view->_selectionBounds(QRectF(10, 20, 30, 40));
  EXPECT_FALSE(controller().value().selectionRect.has_value());
}

}  // namespace
}  // namespace quillary_vexa::testing_support
