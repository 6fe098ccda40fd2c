// The text input session over the engine double: batches in order with one in flight, the
// acknowledgement checks, reconciling after a lost reply, the limits, and the platform side
// (input method events, keys, queries, geometry) on a bare host window.

#include "text_editing_test_support.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

// Drives a text input session against an engine double whose replies are held and released by
// hand. Edits arrive as deltas or as Qt events, change the local value at once and wait in
// batches; a batch leaves when the one before it is acknowledged, and the generation and
// acknowledged value follow. An acknowledgement that does not fit, or an error reply, stops the
// session with its queue kept until reconcile() settles where the engine stands. The platform side
// goes through the service reached by instance(), so a test that uses a host window sets it there
// before it attaches the session.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

class TextInputTest : public EngineFixture {
 public:
  // The service outlives the fixture, so the host is cleared here; otherwise the next test would
  // start with this one's. The session goes first, while the service still has its host setting.
  ~TextInputTest() override {
    if (session) session->dispose();
    WindowsTextInputService::instance().setHost(nullptr);
  }

  // Replaces the session without disposing of the old one, so tests that loop over rows dispose of
  // it at the end of each row. The generation is the one the first request will state.
  std::shared_ptr<WindowsTextInputSession> start(const WindowsTextEditingValue& value,
                                                 int64_t generation = 0) {
    session = WindowsTextInputSession::create(
        command(), generation, value, [this](WindowsTextInputAction) { ++actions; },
        [this](std::exception_ptr error) { failures.push_back(windowsFailureText(error)); });
    return session;
  }

  // The whole list is one call: it is taken or refused together, and a refusal comes back as text.
  std::string accept(const std::vector<WindowsTextDelta>& deltas) {
    return outcome([&] { session->acceptDeltas(deltas); });
  }

  std::shared_ptr<WindowsTextInputSession> session;
  // Holds the message alone; outcome() puts the error type in front of the same message.
  std::vector<QString> failures;
  int actions = 0;
};

TEST_F(TextInputTest, BatchesGoOutInQueueOrderWithOneInFlight) {
  // Replies to this method wait until the test releases them, which keeps the first batch in
  // flight.
  hold("desktopTextInput");
  start(textValue("ab", 2, 2));
  ASSERT_EQ(accept({insertion("ab", 2, "c")}), "ok");
  // The first argument of a delta is the text it applies to, so the second one must already name
  // "abcd".
  ASSERT_EQ(accept({insertion("abc", 3, "d"), insertion("abcd", 4, "e")}), "ok");
  settle();
  EXPECT_EQ(engine.callsTo("desktopTextInput").size(), 1u);  // the second waits for the first
  // The batch in flight still counts as queued; it leaves the queue when it is acknowledged.
  EXPECT_EQ(session->queuedBatches(), 2);
  EXPECT_EQ(session->localValue().text, "abcde");

  // Keys typed while the first is still out join the batches that wait, 64 edits to a batch,
  // so the queue never fills however far the engine falls behind.
  QString typed = QStringLiteral("abcde");
  for (int k = 0; k < 1000; ++k) {
    // The keys run from 'f' to 'y' and start over, with one line feed in the middle.
    const QString key = k == 500 ? QStringLiteral("\n") : QString(QChar(u'f' + k % 20));
    ASSERT_EQ(accept({insertion(typed, int(typed.size()), key)}), "ok") << "key " << k;
    typed += key;
  }
  // The last thing queued only moves the caret, so the final acknowledged selection must be 1 and
  // not the end of the text.
  ASSERT_EQ(accept({selectionUpdate(typed, 1, 1)}), "ok");
  // "d", "e" and 1000 keys are 1002 edits, or 16 batches of up to 64. With the one in flight that
  // makes 17, which is 2 + 1000 / 64 in whole numbers.
  EXPECT_LE(session->queuedBatches(), 2 + 1000 / 64);
  EXPECT_EQ(session->localValue().text, typed);

  // Each batch goes out once the one before it is acknowledged at its own selection.
  int64_t generation = 0;
  while (session->busy()) {
    ASSERT_TRUE(until([&] { return waiting("desktopTextInput") == 1 || !session->busy(); }));
    // The wait also ends when the session has nothing left to send, and then there is no reply to
    // release.
    if (!session->busy()) break;
    const V sent = arguments("desktopTextInput").back();
    const auto& selection =
        std::get<EncodableList>(std::get<EncodableMap>(sent).at(V("selection")));
    // The reply must be one generation further and repeat the selection the batch asked for;
    // anything else would count as a changed intent and stop the queue.
    ++generation;
    ASSERT_TRUE(
        releaseNext("desktopTextInput", editingState(generation, std::get<int64_t>(selection[0]),
                                                     std::get<int64_t>(selection[1]))));
    settle();
  }
  const std::vector<V> sent = arguments("desktopTextInput");
  // One request per generation: no batch was sent twice or skipped.
  ASSERT_EQ(sent.size(), std::size_t(generation));
  // An edit is a start, a length to replace and a text: at 2, replace nothing, insert "c". The
  // selection is a start and a length, here the caret at 3.
  EXPECT_TRUE(sameValue(sent[0], V(EncodableMap{{V("generation"), V(int64_t(0))},
                                                {V("edits"), V(EncodableList{edit(2, 0, "c")})},
                                                {V("selection"), range(3, 0)}})));
  // Each edit refers to the text the one before it left; the joined keys follow in order.
  const auto& joined = std::get<EncodableList>(std::get<EncodableMap>(sent[1]).at(V("edits")));
  // The first joined batch is full: "d", "e" and 62 of the typed keys.
  ASSERT_EQ(joined.size(), 64u);
  EXPECT_TRUE(sameValue(joined[0], edit(3, 0, "d")));
  EXPECT_TRUE(sameValue(joined[1], edit(4, 0, "e")));
  EXPECT_TRUE(sameValue(joined[2], edit(5, 0, "f")));
  ASSERT_TRUE(until([&] { return !session->busy(); }));
  EXPECT_EQ(session->generation(), generation);
  EXPECT_EQ(session->acknowledgedValue().text, typed);
  EXPECT_EQ(session->acknowledgedValue().selectionBase, 1);
  EXPECT_EQ(session->queuedBytes(), 0);
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(engine.schemaViolations().empty());
}

// The draft's own history of typing, kept while the engine has not yet answered any of it: a
// run of typed characters up to a space is one step, a run of deletions another, a caret move
// or a step back ends a run, and new typing forgets what could be stepped forward to.
TEST_F(TextInputTest, TypingStepsBackAndForthInWordsAndDeletionRuns) {
  // With both methods held, no acknowledgement arrives, so the steps below rest on the local draft
  // alone.
  hold("desktopTextInput");
  hold("desktopTextSelect");
  start(textValue("", 0, 0));
  // Sends one delta per character, as keys would, so the grouping into words is the session's work
  // and not the test's.
  const auto type = [this](const QString& text) {
    for (const QChar c : text) {
      const WindowsTextEditingValue& now = session->localValue();
      ASSERT_EQ(accept({insertion(now.text, now.selectionExtent, QString(c))}), "ok");
    }
  };
  // Removes the character before the caret, so the caret must not be at 0.
  const auto backspace = [this] {
    const WindowsTextEditingValue& now = session->localValue();
    ASSERT_EQ(accept({deletion(now.text, now.selectionExtent - 1, now.selectionExtent)}), "ok");
  };
  struct Row {
    const char* what;
    std::function<void()> act;
    QString text;
    int base, extent;
  };
  bool stepped = false;
  const auto undo = [&] { stepped = session->undoTyping(); };
  const auto redo = [&] { stepped = session->redoTyping(); };
  // The rows run in order on one session, each starting from the text the row before it left. A
  // space closes the word it follows: undoing "world" leaves "hello " with the caret at 6.
  const Row rows[] = {
      {"typed",
       [&] {
         type("hello world");
         backspace();
         backspace();
       },
       "hello wor", 9, 9},
      {"undo the deletions", undo, "hello world", 11, 11},
      {"undo the second word", undo, "hello ", 6, 6},
      {"undo the first word", undo, "", 0, 0},
      {"redo the first word", redo, "hello ", 6, 6},
      {"redo the second word", redo, "hello world", 11, 11},
      {"redo the deletions", redo, "hello wor", 9, 9},
      {"undo, then type",
       [&] {
         // Stepping back gives "hello world" again; the "!" then starts a new step and drops the
         // deletions from what can be redone.
         undo();
         type("!");
       },
       "hello world!", 12, 12},
      {"a caret move ends the run",
       [&] {
         // Without the caret move the new letters would join the run that ended in "!"; after it
         // they are a step of their own.
         session->select(0, 0);
         type("A ");
       },
       "A hello world!", 2, 2},
      {"undo at the caret's new place", undo, "hello world!", 0, 0},
      {"typing over a selection",
       [&] {
         // 6 to 11 is "world". The "t" that replaces it and the typed "here" form one step, so a
         // single undo brings back both the word and its selection.
         session->select(6, 11);
         session->replaceSelection("t");
         type("here");
       },
       "hello there!", 11, 11},
      {"undo gives the selection back", undo, "hello world!", 6, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Set before each row, because a row that only types does not touch it and must still pass the
    // check below.
    stepped = true;
    row.act();
    EXPECT_TRUE(stepped);
    EXPECT_EQ(session->localValue().text, row.text);
    EXPECT_EQ(session->localValue().selectionBase, row.base);
    EXPECT_EQ(session->localValue().selectionExtent, row.extent);
  }
  // Nothing to step forward to after new typing; the history ends at the draft's first text.
  EXPECT_TRUE(session->redoTyping());  // "there" again
  // "there" was the last step, so nothing is left to redo.
  EXPECT_FALSE(session->redoTyping());
  // Steps back until the session refuses, which must be at the text it started with.
  while (session->undoTyping()) {
  }
  EXPECT_EQ(session->localValue().text, "");
  EXPECT_TRUE(failures.empty());
  dropHeld("desktopTextInput");
  dropHeld("desktopTextSelect");
}

TEST_F(TextInputTest, SelectionOnlyChangesExpectTheGenerationTheirMoveImplies) {
  struct Row {
    const char* name;
    int fromBase, fromExtent, toBase, toExtent;
    int64_t expected;
  };
  // The session starts at generation 5. A changed range must be answered with 6, while 1 to 3
  // turned into 3 to 1 covers the same characters and must be answered with 5.
  const Row rows[] = {
      {"moved caret", 2, 2, 0, 0, 6},
      {"moved extent", 1, 3, 1, 4, 6},
      {"same range, reversed", 1, 3, 3, 1, 5},
  };
  for (const Row& row : rows) {
    // Each row runs twice, with the answer its move implies and with the other of 5 and 6, which
    // must be refused.
    for (const int64_t answered : {row.expected, row.expected == 5 ? int64_t(6) : int64_t(5)}) {
      SCOPED_TRACE(std::string(row.name) + " answered " + std::to_string(answered));
      engine.clearCalls();
      failures.clear();
      hold("desktopTextSelect");
      start(textValue("hello", row.fromBase, row.fromExtent), 5);
      session->select(row.toBase, row.toExtent);
      // The engine's range has a start and a length but no direction: 3 to 1 is sent as start 1,
      // length 2.
      const int start = std::min(row.toBase, row.toExtent);
      const int length = std::abs(row.toExtent - row.toBase);
      ASSERT_TRUE(releaseNext("desktopTextSelect", editingState(answered, start, length)));
      // Either end will do here, since a refused answer leaves the session failed and not idle.
      ASSERT_TRUE(until([&] { return !session->busy() || session->failure(); }));
      const std::vector<V> sent = arguments("desktopTextSelect");
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_TRUE(sameValue(sent[0], V(EncodableMap{{V("generation"), V(int64_t(5))},
                                                    {V("range"), range(start, length)}})));
      if (answered == row.expected) {
        EXPECT_TRUE(failures.empty());
        EXPECT_EQ(session->generation(), row.expected);
      } else {
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0], "Native text acknowledgement changed the input intent");
      }
      // The next start() only replaces the pointer, so this session is closed first, and its held
      // replies are dropped with it.
      session->dispose();
      dropHeld("desktopTextSelect");
    }
  }
}

TEST_F(TextInputTest, AnAcknowledgementOfAnotherSelectionFailsAndKeepsTheQueue) {
  hold("desktopTextInput");
  // No window is needed for this: a session can attach while the service has no host.
  WindowsTextInputService::instance().setHost(nullptr);
  start(textValue("ab", 2, 2));
  session->attach();
  ASSERT_TRUE(session->attached());
  ASSERT_EQ(accept({insertion("ab", 2, "c")}), "ok");
  ASSERT_EQ(accept({insertion("abc", 3, "d")}), "ok");
  // The generation is the right one, but the caret is at 0 where the batch asked for 3.
  ASSERT_TRUE(releaseNext("desktopTextInput", editingState(1, 0, 0)));
  ASSERT_TRUE(until([&] { return session->failure() != nullptr; }));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "Native text acknowledgement changed the input intent");
  // The failure also ends the platform connection, so the input method cannot go on typing into a
  // session that refuses edits.
  EXPECT_FALSE(session->attached());
  EXPECT_EQ(session->connection(), nullptr);
  // The batch that failed stays in the queue with the one behind it, ready for a retry.
  EXPECT_EQ(session->queuedBatches(), 2);
  EXPECT_EQ(session->generation(), 0);
  EXPECT_EQ(session->localValue().text, "abcd");  // nothing typed is lost
  EXPECT_EQ(accept({insertion("abcd", 4, "e")}), "StateError: Native text input unavailable");
  // Quiescing cannot finish with batches unsent, so it fails and passes on the reason the session
  // stopped.
  EXPECT_EQ(taskOutcome(session->quiesce()),
            "StateError: Native text input needs retry: "
            "Native text acknowledgement changed the input intent");
  settle();
  // After everything pending has run there is still one request: the second batch did not go out
  // past the failure.
  EXPECT_EQ(engine.callsTo("desktopTextInput").size(), 1u);
}

TEST_F(TextInputTest, ReconcileAcceptsOnlyWhatTheEngineCouldHaveApplied) {
  // The engine's generation and text are handed to reconcile(); queueAfter is the number of
  // batches that must still wait afterwards.
  struct Row {
    const char* name;
    int64_t generation;
    WindowsTextEditingValue value;
    const char* expected;
    int queueAfter;
  };
  // Of the two queued batches only "c" was sent, so the engine can be at "ab" with generation 0 or
  // at "abc" with generation 1. "abcd" is refused because "d" had not left yet. In the last row
  // the caret at 2 falls between the two UTF-16 units of one character.
  const Row rows[] = {
      {"first batch applied", 1, textValue("abc", 3, 3), "ok", 1},
      {"nothing applied", 0, textValue("ab", 2, 2), "ok", 2},
      {"another text", 1, textValue("abX", 3, 3), "StateError: Native draft changed outside this input intent", 2},
      {"generation skipped", 2, textValue("abc", 3, 3), "StateError: Native draft changed outside this input intent", 2},
      {"both batches", 2, textValue("abcd", 4, 4), "StateError: Native draft changed outside this input intent", 2},
      {"split pair", 1, textValue(QString::fromUtf16(u"a\U0001F600"), 2, 2),
       "FormatException: Native text selection splits a Unicode scalar", 2},
  };
  hold("desktopTextInput");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine.clearCalls();
    failures.clear();
    start(textValue("ab", 2, 2));
    // Typed while the first batch was out: the lost reply keeps both in the queue.
    ASSERT_EQ(accept({insertion("ab", 2, "c")}), "ok");
    // This edit gets a batch of its own, because the one with "c" is already in flight.
    ASSERT_EQ(accept({insertion("abc", 3, "d")}), "ok");
    // The error below answers a waiting request, so the first batch has to reach the engine first.
    ASSERT_TRUE(until([&] { return waiting("desktopTextInput") == 1; }));
    engine.release(name(), "desktopTextInput",
                   vexa::MethodReply::Error("quillary_error", "Document authorization changed"));
    ASSERT_TRUE(until([&] { return session->failure() != nullptr; }));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(outcome([&] { session->reconcile(row.generation, row.value); }), row.expected);
    EXPECT_EQ(session->queuedBatches(), row.queueAfter);
    if (std::string(row.expected) == "ok") {
      EXPECT_EQ(session->failure(), nullptr);
      EXPECT_EQ(session->generation(), row.generation);
      // The rest of the queue goes out again from the reconciled point.
      const int64_t start = row.queueAfter == 1 ? 3 : 2;
      ASSERT_TRUE(until([&] { return waiting("desktopTextInput") == 1; }));
      const std::vector<V> sent = arguments("desktopTextInput");
      // If "c" was applied, it leaves the queue and "d" goes out at 3. If nothing was applied, "c"
      // goes out again at 2, still without "d".
      EXPECT_TRUE(sameValue(sent.back(), V(EncodableMap{{V("generation"), V(row.generation)},
                                                        {V("edits"), V(EncodableList{edit(start, 0, start == 3 ? "d" : "c")})},
                                                        {V("selection"), range(start + 1, 0)}})));
    } else {
      // A refused reconcile changes nothing: the failure, the generation and both batches stay as
      // they were.
      EXPECT_NE(session->failure(), nullptr);
      EXPECT_EQ(session->generation(), 0);
    }
    EXPECT_EQ(session->localValue().text, "abcd");
    session->dispose();
    dropHeld("desktopTextInput");
  }
}

TEST_F(TextInputTest, LimitsAndBadInputFailBeforeAnythingIsQueued) {
  const QString big(1000000, QChar(u'x'));
  const QString pair = QString::fromUtf16(u"a\U0001F600b");
  // prepare may be empty. It runs after the session has started, and deltas is then given the text
  // as prepare left it.
  struct Row {
    const char* name;
    WindowsTextEditingValue value;
    std::function<void(TextInputTest&)> prepare;
    std::function<std::vector<WindowsTextDelta>(const QString&)> deltas;
    const char* expected;
  };
  // Each delta is built on the text the one before it leaves, so the list is valid as a whole and
  // only its length is tested.
  const auto many = [](int count) {
    return [count](const QString& text) {
      std::vector<WindowsTextDelta> deltas;
      QString current = text;
      for (int k = 0; k < count; ++k) {
        deltas.push_back(insertion(current, int(current.size()), "a"));
        current += "a";
      }
      return deltas;
    };
  };
  // Batches of 64 edits each: a later key cannot join a full batch.
  const auto fill = [many](int batches) {
    return [batches, many](TextInputTest& test) {
      for (int k = 0; k < batches; ++k) {
        ASSERT_EQ(test.accept(many(64)(test.session->localValue().text)), "ok");
      }
      ASSERT_EQ(test.session->queuedBatches(), batches);
    };
  };
  // Ignores the limits and builds a single insertion on whatever text the session has at that
  // moment.
  const auto insert = [](int offset, QString text) {
    return [offset, text](const QString& old) { return std::vector{insertion(old, offset, text)}; };
  };
  // The count rows sit on both sides of a limit: 64 edits in a call pass and 65 fail, 63 waiting
  // batches leave room and 64 do not. The row with the large text has only two batches waiting, so
  // its refusal comes from size and not from the count.
  const Row rows[] = {
      {"64 deltas", textValue("", 0, 0), {}, many(64), "ok"},
      {"65 deltas", textValue("", 0, 0), {}, many(65), "FormatException: Native delta batch exceeds limit"},
      {"64 full batches waiting", textValue("", 0, 0), fill(64), many(1),
       "StateError: Native text input capacity exceeded"},
      {"63 full batches waiting", textValue("", 0, 0), fill(63), many(1), "ok"},
      {"8 MiB queued", textValue(big, 1000000, 1000000), fill(2), many(1),
       "StateError: Native text input capacity exceeded"},
      {"1 MiB inserted in one call", textValue("", 0, 0), {},
       [](const QString& old) {
         // Each half is below 1 MiB (1048576), but together they insert 1200000 characters, so the
         // limit must apply to the whole call.
         const QString half(600000, QChar(u'y'));
         return std::vector{insertion(old, 0, half), insertion(half, 600000, half)};
       },
       "FormatException: Native delta input exceeds limit"},
      {"carriage return", textValue("ab", 1, 1), {}, insert(1, "\r"),
       "FormatException: Unsupported native text control"},
      {"paragraph separator", textValue("ab", 1, 1), {}, insert(1, QString(QChar(0x2029))),
       "FormatException: Unsupported native text control"},
      {"tab and line feed", textValue("ab", 1, 1), {}, insert(1, "\t\n"), "ok"},
      {"lone high surrogate", textValue("ab", 1, 1), {}, insert(1, QString(QChar(0xD83D))),
       "FormatException: Invalid native text surrogate"},
      {"lone low surrogate", textValue("ab", 1, 1), {}, insert(1, QString(QChar(0xDE00))),
       "FormatException: Invalid native text surrogate"},
      {"range splitting a pair", textValue(pair, 0, 0), {},
       [](const QString& old) { return std::vector{deletion(old, 2, 3)}; },
       "FormatException: Native text selection splits a Unicode scalar"},
      {"selection splitting a pair", textValue(pair, 0, 0), {},
       [](const QString& old) { return std::vector{selectionUpdate(old, 2, 2)}; },
       "FormatException: Native text selection splits a Unicode scalar"},
      {"stale text", textValue("ab", 1, 1), {}, [](const QString&) { return std::vector{insertion("ax", 1, "c")}; },
       "StateError: Native delta targets stale text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hold("desktopTextInput");
    start(row.value);
    if (row.prepare) row.prepare(*this);
    const WindowsTextEditingValue before = session->localValue();
    // Read after prepare has run, so that the comparison covers only the call under test.
    const int queued = session->queuedBatches();
    const int64_t revision = session->localRevision();
    EXPECT_EQ(accept(row.deltas(before.text)), row.expected);
    if (std::string(row.expected) != "ok") {
      // A refused call leaves no trace, even if some of its deltas were valid: text, queue and
      // revision are as before.
      EXPECT_EQ(session->localValue(), before);
      EXPECT_EQ(session->queuedBatches(), queued);
      EXPECT_EQ(session->localRevision(), revision);
    } else {
      // The accepted edits form a new batch, because the queue was either empty or made of full
      // batches that cannot be joined.
      EXPECT_EQ(session->queuedBatches(), queued + 1);
    }
    session->dispose();
    dropHeld("desktopTextInput");
  }
}

TEST_F(TextInputTest, APlatformDeltaThatFailsResetsThePlatformAndReportsTheFailure) {
  TextHostWindow host;
  WindowsTextInputService::instance().setHost(&host);
  // The caret stands between "a" and "b"; both refusals below must bring the platform back to
  // exactly this state.
  start(textValue("ab", 1, 1));
  session->attach();
  QInputMethodEvent commit;
  commit.setCommitString("\r");
  // The event comes in through the window, so no caller is there to catch the error; it is
  // reported through the failure callback.
  QCoreApplication::sendEvent(&host, &commit);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "Unsupported native text control");
  // The platform's copy is put back to the draft. Otherwise its next delta would start from text
  // the session does not have.
  EXPECT_EQ(session->connection()->editingState(), textValue("ab", 1, 1));
  EXPECT_EQ(session->queuedBatches(), 0);

  // A whole new value without deltas is refused even though "abc" could be reached by one
  // insertion.
  session->updateEditingValue(textValue("abc", 3, 3));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[1], "Native input did not supply granular text deltas");
  EXPECT_EQ(session->connection()->editingState(), textValue("ab", 1, 1));
  EXPECT_EQ(session->failure(), nullptr);  // refused input blocks nothing
}

// One input method event and the edit and value it must give, from the value before it.
struct ImeStep {
  const char* name;
  QString preedit;
  QString commit;
  // Qt counts this from the start of the composing text, or from the caret when there is none: -1
  // with a length of 1 is the character just before it.
  int replacementStart = 0;
  int replacementLength = 0;
  V edit;
  // The value includes the composing range, so a step also checks that the range is set or
  // cleared.
  WindowsTextEditingValue after;
};

TEST_F(TextInputTest, ACompositionReplacesItsComposingRangeUntilCommitted) {
  TextHostWindow host;
  WindowsTextInputService::instance().setHost(&host);
  hold("desktopTextInput");
  start(textValue("ab", 2, 2));
  session->attach();
  // Composing text goes to the engine as ordinary edits, each replacing the one before: "n" at 2
  // replaces nothing, "ni" replaces that one character, and the commit replaces both.
  const ImeStep steps[] = {
      {"preedit", "n", "", 0, 0, edit(2, 0, "n"), textValue("abn", 3, 3, 2, 3)},
      {"preedit grows", "ni", "", 0, 0, edit(2, 1, "ni"), textValue("abni", 4, 4, 2, 4)},
      {"commit", "", QString::fromUtf16(u"\u4f60"), 0, 0, edit(2, 2, "\xe4\xbd\xa0"),
       textValue(QString::fromUtf16(u"ab\u4f60"), 3, 3)},
      {"commit replacing the character before the caret", "", "B", -1, 1, edit(2, 1, "B"),
       textValue("abB", 3, 3)},
  };
  int64_t generation = 0;
  for (const ImeStep& step : steps) {
    SCOPED_TRACE(step.name);
    QList<QInputMethodEvent::Attribute> attributes;
    QInputMethodEvent event(step.preedit, attributes);
    event.setCommitString(step.commit, step.replacementStart, step.replacementLength);
    QCoreApplication::sendEvent(&host, &event);
    EXPECT_EQ(session->localValue(), step.after);
    EXPECT_EQ(session->composing(), !step.preedit.isEmpty());
    // Each step is acknowledged before the next event, so every event shows up as a request with a
    // single edit.
    ASSERT_TRUE(releaseNext("desktopTextInput",
                            editingState(++generation, step.after.selectionStart(), 0)));
    const std::vector<V> sent = arguments("desktopTextInput");
    ASSERT_EQ(sent.size(), std::size_t(generation));
    // The counter has already moved on, so the request stated one less than the generation that
    // answered it.
    EXPECT_TRUE(sameValue(sent.back(), V(EncodableMap{{V("generation"), V(generation - 1)},
                                                      {V("edits"), V(EncodableList{step.edit})},
                                                      {V("selection"), range(step.after.selectionStart(), 0)}})));
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(TextInputTest, TheHostAnswersQueriesWithoutThePreeditAndPassesKeysOn) {
  TextHostWindow host;
  WindowsTextInputService::instance().setHost(&host);
  hold("desktopTextInput");
  start(textValue("abcd", 1, 3));
  session->attach();
  ASSERT_TRUE(session->attached());

  QInputMethodEvent event(QStringLiteral("xy"), {});
  QCoreApplication::sendEvent(&host, &event);  // replaces the selection "bc"
  EXPECT_EQ(session->localValue(), textValue("axyd", 3, 3, 1, 3));
  QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImSurroundingText | Qt::ImCursorPosition |
                               Qt::ImAnchorPosition | Qt::ImHints | Qt::ImEnterKeyType);
  QCoreApplication::sendEvent(&host, &query);
  EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
  // Qt expects the surrounding text without the preedit: "axyd" minus "xy" is "ad", with the
  // cursor at 1, where the composition starts.
  EXPECT_EQ(query.value(Qt::ImSurroundingText).toString(), "ad");
  EXPECT_EQ(query.value(Qt::ImCursorPosition).toInt(), 1);
  EXPECT_EQ(query.value(Qt::ImAnchorPosition).toInt(), 1);
  const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
  EXPECT_TRUE(hints & Qt::ImhMultiLine);
  EXPECT_TRUE(hints & Qt::ImhNoAutoUppercase);
  EXPECT_FALSE(hints & Qt::ImhNoPredictiveText);
  EXPECT_EQ(query.value(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeyReturn));

  QInputMethodEvent done;
  // Commits the text already shown as preedit: the characters stay and only the composing range
  // goes away.
  done.setCommitString("xy");
  QCoreApplication::sendEvent(&host, &done);
  EXPECT_EQ(session->localValue(), textValue("axyd", 3, 3));

  QKeyEvent letter(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QKeyEvent shortcut(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier, "b");
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  // The letter becomes text at the caret. Ctrl+B and Left are passed on to the window, which
  // records them in ownKeys.
  for (QKeyEvent* key : {&letter, &enter, &shortcut, &left}) QCoreApplication::sendEvent(&host, key);
  EXPECT_EQ(session->localValue(), textValue("axyzd", 4, 4));
  EXPECT_EQ(actions, 1);  // Enter is the newline action, never text
  EXPECT_EQ(host.ownKeys, (std::vector<int>{Qt::Key_B, Qt::Key_Left}));

  session->pause();
  // The same letter event that inserted a "z" above must now leave the draft alone.
  QCoreApplication::sendEvent(&host, &letter);
  EXPECT_EQ(session->localValue().text, "axyzd");  // no connection while paused
  session->resume();
  EXPECT_TRUE(session->attached());
  EXPECT_TRUE(failures.empty());
}

TEST_F(TextInputTest, AnotherClientTakesTheConnectionAndPausesKeepTheirReattach) {
  start(textValue("ab", 0, 0));
  session->attach();
  auto other = WindowsTextInputSession::create(command(), 0, textValue("x", 0, 0), {}, {});
  other->attach();
  // Attaching another session takes the connection at once; the first one does not have to detach.
  EXPECT_FALSE(session->attached());
  EXPECT_EQ(session->connection(), nullptr);
  other->dispose();

  session->attach();
  session->pause();
  session->pause();  // a retry pauses again after a failed command
  EXPECT_FALSE(session->attached());
  // One resume is enough after two pauses. The second pause must not overwrite the fact that the
  // session was attached before the first.
  session->resume();
  EXPECT_TRUE(session->attached());
  session->detach();
  // After a detach there is no attachment for pause to remember, so resume must not bring one
  // back.
  session->pause();
  session->resume();
  EXPECT_FALSE(session->attached());
}

TEST_F(TextInputTest, GeometryIsCheckedAndReachesTheCurrentConnection) {
  TextHostWindow host;
  WindowsTextInputService::instance().setHost(&host);
  start(textValue("ab", 0, 0));
  session->attach();
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    QRectF caret;
    std::optional<QRectF> composing;
    QSizeF size;
    QTransform transform;
  };
  // Each row has one bad value among good ones. The flat transform has a determinant of 1 * 4 - 2
  // * 2 = 0, so it cannot be inverted to map window points back to the text.
  const Row bad[] = {
      {"zero width", QRectF(0, 0, 1, 10), {}, QSizeF(0, 10), QTransform()},
      {"infinite height", QRectF(0, 0, 1, 10), {}, QSizeF(10, inf), QTransform()},
      {"flat transform", QRectF(0, 0, 1, 10), {}, QSizeF(10, 10), QTransform(1, 2, 2, 4, 0, 0)},
      {"nan in transform", QRectF(0, 0, 1, 10), {}, QSizeF(10, 10), QTransform(1, 0, 0, 1, nan, 0)},
      {"negative caret", QRectF(0, 0, -1, 10), {}, QSizeF(10, 10), QTransform()},
      {"nan composing", QRectF(0, 0, 1, 10), QRectF(nan, 0, 1, 1), QSizeF(10, 10), QTransform()},
  };
  for (const Row& row : bad) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome([&] { session->setGeometry(row.caret, row.composing, row.size, row.transform); }),
              "FormatException: Invalid desktop native input geometry");
  }
  // The scale applies first and the translation after it: the caret's corner (5, 6) lands at (40 +
  // 10, 50 + 12) = (50, 62).
  const QTransform placed = QTransform::fromTranslate(40, 50).scale(2, 2);
  // A caret of zero width is valid; only a negative one is refused above.
  session->setGeometry(QRectF(5, 6, 0, 12), std::nullopt, QSizeF(300, 200), placed);
  const auto connection = session->connection();
  EXPECT_EQ(connection->editableSize(), QSizeF(300, 200));
  EXPECT_EQ(connection->editableTransform(), placed);
  EXPECT_EQ(connection->caretRect(), QRectF(5, 6, 0, 12));
  // Without a composing rectangle, the caret's rectangle takes its place.
  EXPECT_EQ(connection->composingRect(), QRectF(5, 6, 0, 12));
  // The input method gets the placement separately from the rectangles, which stay in the text's
  // own coordinates.
  EXPECT_EQ(QGuiApplication::inputMethod()->inputItemTransform(), placed);
  EXPECT_EQ(QGuiApplication::inputMethod()->inputItemRectangle(), QRectF(0, 0, 300, 200));
  QInputMethodQueryEvent query(Qt::ImCursorRectangle);
  QCoreApplication::sendEvent(&host, &query);
  // The window answers with the untransformed caret; with the transform already applied, Qt would
  // place it twice.
  EXPECT_EQ(query.value(Qt::ImCursorRectangle).toRectF(), QRectF(5, 6, 0, 12));
}

}  // namespace
}  // namespace quillary_vexa::testing_support
