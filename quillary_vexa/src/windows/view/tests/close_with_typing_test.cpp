// Closing an editor whose text input still holds typing the engine never acknowledged: the
// engine's draft decides what is sent again before "close".

#include "windows/tests/text_editing_test_support.h"

#include "windows/view/close_records.h"

#include <QApplication>

// Runs _closeWindowsEditor against a scripted engine, with a text input session that already
// recorded a failure. The fixture makes that session by holding one typed batch and refusing it,
// then each test scripts the draft the engine answers with. Settling the session fails, so the
// close reads the draft and reconciles: a matching draft leads to a resend, "close" and "destroy",
// a differing one stops the close. The table of pending closes is process-wide, so the fixture
// empties it on both sides of a test.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing_support {
namespace {

const char* const kPage = "0123456789abcdef0123456789abcdef";
const char* const kTarget = "fedcba9876543210fedcba9876543210";

// The engine's draft of one box holding `text`, the caret at `caret`.
V draftOf(int64_t generation, const std::string& text, int64_t caret) {
  // Generation, text and caret are the inputs that vary; the rest of the box is fixed, so the
  // outcome of reconciling depends on those three.
  return V(EncodableMap{
      {V("generation"), V(generation)},
      {V("page"), V(int32_t(1))},
      {V("pageId"), V(kPage)},
      {V("targetId"), V(kTarget)},
      {V("archive"), V(engineArchive({engineParagraph(text)}))},
      {V("markers"), V(EncodableList{V("")})},
      {V("pageSize"), V(EncodableList{V(600.0), V(800.0)})},
      {V("corners"), V(EncodableList{V(EncodableList{V(0.1), V(0.1)}), V(EncodableList{V(0.6), V(0.1)}),
                                     V(EncodableList{V(0.6), V(0.4)}), V(EncodableList{V(0.1), V(0.4)})})},
      {V("selection"), V(EncodableList{V(caret), V(int64_t(0))})},
      {V("opacity"), V(1.0)},
  });
}

class CloseWithTyping : public EngineFixture {
 protected:
  CloseWithTyping() {
    WindowsRetainedClosures::instance().clear();
    // "destroy" travels on the windows channel and not on the editor's, so a close can finish only
    // if this channel answers too.
    engine.serve(Engine::kWindows);
    answer("desktopTextFont", fontReply(fontFile("DejaVuSans.ttf")));
  }
  ~CloseWithTyping() override {
    // A failed close leaves its record, and the session in it, in the static table; without this
    // it would reach the next test.
    WindowsRetainedClosures::instance().clear();
    WindowsTextInputService::instance().setHost(nullptr);
  }

  // "Hello" typed into "Hello!" whose batch the engine refused.
  std::shared_ptr<WindowsTextInputSession> refusedTyping() {
    // The hold must be in place before the typing, or the batch could be answered before the test
    // refuses it.
    hold("desktopTextInput");
    auto session = WindowsTextInputSession::create(command(), 0, textValue("Hello", 5, 5), {}, {});
    session->acceptDeltas({insertion("Hello", 5, "!")});
    // The refusal needs a request to answer, so the batch has to arrive at the engine first.
    EXPECT_TRUE(until([&] { return waiting("desktopTextInput") == 1; }));
    engine.release(name(), "desktopTextInput",
                   vexa::MethodReply::Error("quillary_error", "Document authorization changed"));
    EXPECT_TRUE(until([&] { return session->failure() != nullptr; }));
    return session;
  }

  std::vector<std::string> order() const {
    std::vector<std::string> methods;
    for (const Engine::Call& call : engine.calls()) {
      if (call.method != "desktopTextFont") methods.push_back(call.method);
    }
    return methods;
  }
};

TEST_F(CloseWithTyping, TypingTheEngineLostIsSentAgainBeforeTheClose) {
  const auto session = refusedTyping();
  // Drops the refused batch from the log, so the order checked below starts with the close itself.
  engine.clearCalls();
  answer("desktopTextDraft", draftOf(0, "Hello", 5));
  // The resend uses the method that was held and refused before, so it needs an answer of its own:
  // generation 1 with the caret at 6.
  answer("desktopTextInput", editingState(1, 6, 0));
  talvo::SharedTask<void> closing = _closeWindowsEditor(kEditor, channel, hub.appMessenger(), session);
  ASSERT_TRUE(until([&] { return closing.isDone(); }));
  EXPECT_FALSE(closing.hasError());
  EXPECT_EQ(order(), (std::vector<std::string>{"desktopTextDraft", "desktopTextInput", "close", "destroy"}));
  const std::vector<V> typed = arguments("desktopTextInput");
  ASSERT_EQ(typed.size(), 1u);
  // The draft has "Hello" at generation 0 and the client "Hello!", so the difference is one edit:
  // "!" at offset 5 replacing 0 units, with the caret moving to 6.
  EXPECT_TRUE(sameValue(typed[0], V(EncodableMap{{V("generation"), V(int64_t(0))},
                                                 {V("edits"), V(EncodableList{edit(5, 0, "!")})},
                                                 {V("selection"), range(6, 0)}})));
  EXPECT_TRUE(session->closed());
  EXPECT_TRUE(WindowsRetainedClosures::instance().empty());
}

TEST_F(CloseWithTyping, ADraftChangedElsewhereFailsTheCloseAndKeepsTheInput) {
  const auto session = refusedTyping();
  engine.clearCalls();
  // Neither the generation (1 against 0) nor the text ("Hellx") matches what the client typed
  // into, so reconcile throws and "close" is not reached.
  answer("desktopTextDraft", draftOf(1, "Hellx", 5));
  talvo::SharedTask<void> closing = _closeWindowsEditor(kEditor, channel, hub.appMessenger(), session);
  ASSERT_TRUE(until([&] { return closing.isDone(); }));
  EXPECT_TRUE(closing.hasError());
  EXPECT_EQ(order(), std::vector<std::string>{"desktopTextDraft"});
  const auto record = WindowsRetainedClosures::instance().find(kEditor);
  ASSERT_NE(record, nullptr);
  // A retry takes the input from the record, so the same session must still be there with its
  // typing.
  EXPECT_EQ(record->input, session);
  EXPECT_FALSE(session->closed());
}

}  // namespace
}  // namespace quillary_vexa::testing_support
