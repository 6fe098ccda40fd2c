/*
 * Checks what happens once a command has finished: which session state follows, how a state map is
 * rewritten for a suspended session, and what the caller is answered. The functions take plain
 * values, so the tests need neither an editor nor a worker. The answer test hands over a method
 * result whose callbacks write into an Answer, which is then compared with the row.
 */
#include <gtest/gtest.h>

#include <optional>

#include "vexa/method_result.h"
#include "vexa_windows/command_completion.h"

namespace quillary::vexa_windows {
namespace {

using vexa::EncodableMap;
using vexa::EncodableValue;

TEST(CommandCompletion, SessionStateSettlesOnlyFromTheStateItsCommandLeft) {
  // The flags go by position: the first marks an open, the second a close and the fourth a
  // preparation. The third stays false in each of these commands.
  const CompletedCommand open{true, false, false, false};
  const CompletedCommand close{false, true, false, false};
  const CompletedCommand prepare{false, false, false, true};
  const CompletedCommand other{};
  // An open settles the state opening, and a preparation settles storagePreparing. A close settles
  // closing and, as the row ending in none shows, open as well. In the remaining rows the current
  // state comes back untouched, so a late completion cannot overwrite a newer state.
  struct Case {
    SessionState current;
    CompletedCommand command;
    // These two say what remains after the command. When the state is settled, a document gives
    // open, storage without a document gives storageOpen, and neither gives none.
    bool document;
    bool storage;
    SessionState after;
  } cases[] = {
      {SessionState::opening, open, true, false, SessionState::open},
      {SessionState::opening, open, false, true, SessionState::storageOpen},
      {SessionState::opening, open, false, false, SessionState::none},
      // A close admitted while the open ran decides the final state.
      {SessionState::closing, open, true, false, SessionState::closing},
      {SessionState::closing, close, false, true, SessionState::storageOpen},
      {SessionState::open, close, false, false, SessionState::none},
      {SessionState::storagePreparing, prepare, false, true, SessionState::storageOpen},
      {SessionState::opening, prepare, false, true, SessionState::opening},
      {SessionState::open, other, false, false, SessionState::open},
  };
  for (const Case& c : cases) {
    // The trace shows the state before as the tens and the state after as the units, which stays
    // readable while the enum values are below ten.
    SCOPED_TRACE(static_cast<int>(c.current) * 10 + static_cast<int>(c.after));
    EXPECT_EQ(sessionStateAfter(c.current, c.command, c.document, c.storage), c.after);
  }
}

TEST(CommandCompletion, SuspendedStateDropsTextDetailAndDisablesEditing) {
  // Holds two text details to be dropped, one capability to be switched off, and
  // canReorderSelection, which is left alone.
  EncodableMap state{
      {EncodableValue("isOpen"), EncodableValue(true)},
      {EncodableValue("accessSuspended"), EncodableValue(false)},
      {EncodableValue("textStyle"), EncodableValue(EncodableMap{})},
      {EncodableValue("desktopDraftSelection"), EncodableValue(int32_t{3})},
      {EncodableValue("canUndo"), EncodableValue(true)},
      {EncodableValue("canReorderSelection"), EncodableValue(true)},
  };
  rewriteSuspendedState(state);
  EXPECT_EQ(state.at(EncodableValue("accessSuspended")), EncodableValue(true));
  EXPECT_EQ(state.count(EncodableValue("textStyle")), 0u);
  EXPECT_EQ(state.count(EncodableValue("desktopDraftSelection")), 0u);
  int disabled = 0;
  for (const auto& [key, value] : state) {
    const std::string& name = std::get<std::string>(key);
    if (name.rfind("can", 0) == 0 || name == "textEditing") {
      if (value == EncodableValue(false)) ++disabled;
    }
  }
  // The input held just one of these keys, canUndo. The other twelve are added by the rewrite, so
  // a capability that was absent is written out as false.
  EXPECT_EQ(disabled, 13);
  // Not on the completion's list: kept as it was.
  EXPECT_EQ(state.at(EncodableValue("canReorderSelection")), EncodableValue(true));
  EXPECT_EQ(state.at(EncodableValue("isOpen")), EncodableValue(true));
}

// What one method result received. success stays empty after an error, so an error can be told
// from a successful answer of null.
struct Answer {
  std::optional<EncodableValue> success;
  std::string code;
  std::string message;
};

TEST(CommandCompletion, AnswersTheReplyTheLastStateOrTheError) {
  const EncodableValue lastState = EncodableMap{{EncodableValue("isOpen"), EncodableValue(true)},
                                                {EncodableValue("page"), EncodableValue(2)}};
  const EncodableValue openReply = EncodableMap{{EncodableValue("isOpen"), EncodableValue(true)}};
  const EncodableValue plainReply = EncodableMap{{EncodableValue("pages"), EncodableValue(4)}};
  // The reply with isOpen is replaced by lastState, which is why that row expects the page as
  // well. A reply without isOpen, null included, goes out as it is. A failure without text gets a
  // general message.
  struct Case {
    bool failed;
    EncodableValue reply;
    std::string error;
    std::optional<EncodableValue> success;
    std::string message;
  } cases[] = {
      {false, openReply, "", lastState, ""},
      {false, plainReply, "", plainReply, ""},
      {false, EncodableValue(), "", EncodableValue(), ""},
      {true, EncodableValue(), "Invalid Quillary search query", std::nullopt,
       "Invalid Quillary search query"},
      {true, EncodableValue(), "", std::nullopt, "Desktop command failed"},
  };
  for (const Case& c : cases) {
    Answer answer;
    vexa::MethodResultFunctions result(
        [&](const EncodableValue& value) { answer.success = value; },
        [&](const std::string& code, const std::string& message, const EncodableValue&) {
          answer.code = code;
          answer.message = message;
        },
        nullptr);
    answerCompletedCommand(result, c.failed, vexa::EncodableValue(c.reply), lastState, c.error);
    EXPECT_EQ(answer.success, c.success);
    EXPECT_EQ(answer.code, c.failed ? "quillary_error" : "");
    EXPECT_EQ(answer.message, c.message);
  }
  Answer changed;
  // Takes errors alone: the call below is given nothing but the result and answers with a fixed
  // code and message.
  vexa::MethodResultFunctions result(
      nullptr,
      [&](const std::string& code, const std::string& message, const EncodableValue&) {
        changed.code = code;
        changed.message = message;
      },
      nullptr);
  answerSessionChanged(result);
  EXPECT_EQ(changed.code, "session_changed");
  EXPECT_EQ(changed.message, "Document authorization changed");
}

}  // namespace
}  // namespace quillary::vexa_windows
