/*
 * Checks what the two sanitisers let through, by feeding them hand-built events and comparing the
 * JSON that comes back. Event tests start mostly from eventWithTags, which holds one exception
 * with a private-looking text, and then add the part under test. The startup stage is shared by
 * the whole process and ends up in a tag, so the fixture resets it before each test. No client or
 * transport is started; the sanitisers are called directly.
 */
#include "monitoring/talvo_monitoring.h"
#include "monitoring/windows_startup_diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace talvo {
namespace {

// The exception value contains an address on purpose, as a sample of text that has to be replaced.
// Tests overwrite type and value where they need others.
Json eventWithTags(Json tags) {
  return Json{
      {"event_id", "0123456789abcdef0123456789abcdef"},
      {"tags", std::move(tags)},
      {"exception",
       {{"values", Json::array({{{"type", "FormatException"},
                                 {"value", "Unexpected character in 'alice@example.com'"}}})}}}};
}

// Returns a copy, so it may be used on the temporary result of a sanitiser call. The exception at
// that index must exist.
Json exceptionValue(const Json& event, size_t i = 0) { return event["exception"]["values"][i]; }

class EventSanitizerTest : public ::testing::Test {
 protected:
  // Without the reset, the stage set by one test would show up in the exact tag comparisons of
  // another. After it the tag reads "app_entered".
  void SetUp() override { WindowsStartupDiagnostics::resetForTesting(); }
};

// Two tags, the platform and the startup stage, are added by the sanitiser itself. Of the three
// tags given, just "talvo.component" is on the allow list.
TEST_F(EventSanitizerTest, KeepsOnlyAllowListedTagsAfterItsOwn) {
  const Json out = TalvoMonitoring::sanitizeEvent(
      eventWithTags({{"user.email", "a"}, {"talvo.component", "bootstrap"}, {"os", "linux"}}));
  EXPECT_EQ(out["tags"], (Json{{"app.platform", "windows"},
                               {"app.startup_stage", "app_entered"},
                               {"talvo.component", "bootstrap"}}));
  // An event with neither tags nor contexts still gets the sanitiser's two tags and an empty
  // contexts object.
  const Json noTags = TalvoMonitoring::sanitizeEvent(Json{{"event_id", "x"}});
  EXPECT_EQ(noTags["tags"].size(), 2u);
  EXPECT_EQ(noTags["contexts"], Json::object());
}

// Pins the limits of a tag value: 64 characters pass and 65 do not, and empty text, spaces and
// non-ASCII letters are refused. The case with a trailing newline matters because some pattern
// matchers let an end anchor match just before it.
TEST_F(EventSanitizerTest, TagValueRule) {
  const std::string sixtyFour(64, 'a');
  struct Case {
    std::string value;
    bool kept;
  };
  const Case cases[] = {
      {sixtyFour, true},      {sixtyFour + "a", false}, {"has space", false},   {"", false},
      {"ok_value-1.2", true}, {"line\n", false},        {"caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    const Json out = TalvoMonitoring::sanitizeEvent(eventWithTags({{"reader.phase", c.value}}));
    EXPECT_EQ(out["tags"].contains("reader.phase"), c.kept) << c.value;
  }
  // A number is dropped, not converted, so whoever sets a tag has to pass text.
  const Json notText = TalvoMonitoring::sanitizeEvent(eventWithTags({{"reader.phase", 3}}));
  EXPECT_FALSE(notText["tags"].contains("reader.phase"));
}

// The two tags are judged together. "render" goes with "ink_render" but not with "pdf_open", and a
// mismatch removes both tags, not just the stage. An operation without its stage is removed as
// well.
TEST_F(EventSanitizerTest, NativeOperationAndStageTravelOnlyAsAWhitelistedPair) {
  Json out = TalvoMonitoring::sanitizeEvent(eventWithTags(
      {{"reader.native_operation", "render"}, {"reader.native_stage", "ink_render"}}));
  EXPECT_EQ(out["tags"]["reader.native_operation"], "render");
  EXPECT_EQ(out["tags"]["reader.native_stage"], "ink_render");
  out = TalvoMonitoring::sanitizeEvent(
      eventWithTags({{"reader.native_operation", "render"}, {"reader.native_stage", "pdf_open"}}));
  EXPECT_FALSE(out["tags"].contains("reader.native_operation"));
  EXPECT_FALSE(out["tags"].contains("reader.native_stage"));
  out = TalvoMonitoring::sanitizeEvent(eventWithTags({{"reader.native_operation", "render"}}));
  EXPECT_FALSE(out["tags"].contains("reader.native_operation"));
}

// All five values have an acceptable shape, so what removes three of them is the rule of their own
// key. "presentation_fallback" is not a known code, 700 fails the transport status rule, and
// 2147483648 is one more than a signed 32-bit integer can hold. "unknown" stays because it is a
// valid diagnostic value.
TEST_F(EventSanitizerTest, ValueRulesOfReaderAndStartupTagsApply) {
  const Json out =
      TalvoMonitoring::sanitizeEvent(eventWithTags({{"reader.native_code", "presentation_fallback"},
                                                    {"reader.native_diagnostic", "unknown"},
                                                    {"reader.transport_status", "700"},
                                                    {"startup.build", "2147483648"},
                                                    {"startup.code", "c0000005"}}));
  EXPECT_EQ(out["tags"], (Json{{"app.platform", "windows"},
                               {"app.startup_stage", "app_entered"},
                               {"reader.native_diagnostic", "unknown"},
                               {"startup.code", "c0000005"}}));
}

// The tag is read when the event is sanitised, so it names the latest stage reported and not the
// one at program start.
TEST_F(EventSanitizerTest, StartupStageTagFollowsTheReportedStage) {
  WindowsStartupDiagnostics::stage(StartupStage::launchUi);
  EXPECT_EQ(TalvoMonitoring::sanitizeEvent(eventWithTags({}))["tags"]["app.startup_stage"],
            "launch_ui");
}

// The original exception text never survives. The replacement is built from the type, or from the
// signal tag together with tags that passed their own checks. Missing parts read "unknown".
TEST_F(EventSanitizerTest, ExceptionValuesAreFixedTexts) {
  struct Case {
    Json tags;
    std::string type;
    Json value;
    std::string expected;
  };
  const Case cases[] = {
      {Json::object(), "FormatException", "Unexpected 'secret'",
       "FormatException (details withheld for privacy)"},
      {{{"talvo.signal", "reader_failure"}, {"reader.phase", "open"}, {"reader.reason", "native"}},
       "TalvoReaderFailure",
       "TalvoReaderFailure",
       "Reader failure: open/native"},
      {{{"talvo.signal", "reader_failure"}},
       "TalvoReaderFailure",
       "x",
       "Reader failure: unknown/unknown"},
      // A phase that fails the tag rule must not reach the text either.
      {{{"talvo.signal", "reader_failure"}, {"reader.phase", "user typed this"}},
       "TalvoReaderFailure",
       "x",
       "Reader failure: unknown/unknown"},
      {{{"talvo.signal", "windows_previous_exit"}, {"startup.kind", "unclean_exit"}},
       "WindowsPreviousExit",
       "unclean_exit",
       "Previous Windows exit: unclean_exit"},
      {{{"talvo.signal", "windows_previous_exit"}},
       "WindowsPreviousExit",
       "x",
       "Previous Windows exit: unknown"},
      {{{"talvo.signal", "setup_verification"}},
       "WindowsStartupVerification",
       "none",
       "Talvo monitoring verification"},
      {Json::object(), "VexaError", 42, "VexaError (details withheld for privacy)"},
  };
  // Each case replaces the type and the value of the base event. The case with the number 42 shows
  // that a value that is not text is replaced in the same way.
  for (const Case& c : cases) {
    Json event = eventWithTags(c.tags);
    event["exception"]["values"][0]["type"] = c.type;
    event["exception"]["values"][0]["value"] = c.value;
    EXPECT_EQ(exceptionValue(TalvoMonitoring::sanitizeEvent(event))["value"], c.expected)
        << c.expected;
  }
  // Without a type, the text falls back to "Error".
  Json untyped = eventWithTags({});
  untyped["exception"]["values"][0].erase("type");
  EXPECT_EQ(exceptionValue(TalvoMonitoring::sanitizeEvent(untyped))["value"],
            "Error (details withheld for privacy)");
}

// One known layout message is recognised, and only its number and edge are kept. From the sample,
// 12.5 and "bottom" go into the text and the tags, while the second line with the widget path is
// lost. The spaces around the first line do not prevent the match.
TEST_F(EventSanitizerTest, RenderFlexOverflowIsNamedWithoutItsDetails) {
  Json event = eventWithTags({});
  event["exception"]["values"][0]["type"] = "VexaError";
  event["exception"]["values"][0]["value"] =
      "  A RenderFlex overflowed by 12.5 pixels on the bottom.  \nThe relevant widget: /home/u/x";
  Json out = TalvoMonitoring::sanitizeEvent(event);
  EXPECT_EQ(exceptionValue(out)["value"], "RenderFlex overflow: 12.5 pixels on bottom");
  EXPECT_EQ(out["tags"]["vexa.error_kind"], "render_flex_overflow");
  EXPECT_EQ(out["tags"]["vexa.overflow_pixels"], "12.5");
  EXPECT_EQ(out["tags"]["vexa.overflow_edge"], "bottom");

  // Near misses have to fall back to the withheld text: ten digits before the point, seven after
  // it, an edge that is not a real side, and a lower-case first letter.
  for (const char* line : {"A RenderFlex overflowed by 1234567890 pixels on the bottom.",
                           "A RenderFlex overflowed by 12.1234567 pixels on the left.",
                           "A RenderFlex overflowed by 12 pixels on the middle.",
                           "a RenderFlex overflowed by 12 pixels on the top."}) {
    event["exception"]["values"][0]["value"] = line;
    // The sanitiser takes its argument by value, so the event here stays unchanged and can be
    // reused for each line.
    out = TalvoMonitoring::sanitizeEvent(event);
    EXPECT_EQ(exceptionValue(out)["value"], "VexaError (details withheld for privacy)") << line;
    EXPECT_FALSE(out["tags"].contains("vexa.error_kind"));
  }
  // The same wording under another exception type is not recognised; the type has to be
  // "VexaError".
  event["exception"]["values"][0]["type"] = "StateError";
  event["exception"]["values"][0]["value"] = "A RenderFlex overflowed by 3 pixels on the top.";
  EXPECT_EQ(exceptionValue(TalvoMonitoring::sanitizeEvent(event))["value"],
            "StateError (details withheld for privacy)");
}

// Each of these keys is filled with text, and the test expects the key itself to be gone, not
// merely emptied.
TEST_F(EventSanitizerTest, RemovesFreeTextKeysAndForeignContexts) {
  Json event = eventWithTags({});
  for (const char* key : {"request", "user", "extra", "breadcrumbs", "message", "server_name",
                          "transaction", "culprit"}) {
    event[key] = "secret";
  }
  event["level"] = "error";
  // Covers three ways for a context to shrink: fields outside the fixed set go ("app_name", "raw",
  // the trace's "data"), a context that is not an object goes entirely, and so do whole contexts
  // such as device and culture.
  event["contexts"] = {
      {"app", {{"app_identifier", "Talvo"}, {"app_name", "Talvo"}, {"app_version", "2.2.8"}}},
      {"os", {{"name", "debian"}, {"kernel_version", "6.1"}, {"build", "x"}, {"raw", "y"}}},
      {"runtime", "not a map"},
      {"trace", {{"trace_id", "t"}, {"span_id", "s"}, {"data", {{"url", "https://x"}}}}},
      {"device", {{"name", "alice-laptop"}}},
      {"culture", {{"locale", "ar"}}},
  };
  // The mechanism keeps its type and its two flags, but loses "data", which could hold a path.
  event["exception"]["values"][0]["mechanism"] = {
      {"type", "generic"}, {"handled", true}, {"synthetic", false}, {"data", {{"path", "/home"}}}};
  const Json out = TalvoMonitoring::sanitizeEvent(event);
  for (const char* key : {"request", "user", "extra", "breadcrumbs", "message", "server_name",
                          "transaction", "culprit"}) {
    EXPECT_FALSE(out.contains(key)) << key;
  }
  EXPECT_EQ(out["level"], "error");
  // The id has to survive, because previousWindowsExit compares the id it sent with the one it
  // gets back.
  EXPECT_EQ(out["event_id"], event["event_id"]);
  EXPECT_EQ(out["contexts"],
            (Json{{"app", {{"app_identifier", "Talvo"}, {"app_version", "2.2.8"}}},
                  {"os", {{"name", "debian"}, {"kernel_version", "6.1"}, {"build", "x"}}},
                  {"trace", {{"trace_id", "t"}, {"span_id", "s"}}}}));
  EXPECT_EQ(exceptionValue(out)["mechanism"],
            (Json{{"type", "generic"}, {"handled", true}, {"synthetic", false}}));
}

// Paths are cut to their last part at either kind of slash, so user names in folders disappear.
// Paths starting with "package:" are kept whole, and a path ending in a slash leaves an empty
// text.
TEST_F(EventSanitizerTest, ScrubsFramesOfExceptionsAndThreads) {
  const Json frames = Json::array({
      {{"function", "main"},
       {"abs_path", "C:\\Users\\alice\\Talvo\\data\\app.so"},
       {"vars", {{"password", "x"}}},
       {"pre_context", {"a"}},
       {"post_context", {"b"}},
       {"context_line", "c"}},
      {{"abs_path", "/home/alice/.local/lib/libvexa_engine.so"}},
      {{"abs_path", "package:talvo/screens/home.dart"}},
      {{"abs_path", "/home/alice/folder/"}},
      {{"abs_path", 7}},
      "not a frame",
  });
  Json event = eventWithTags({});
  event["exception"]["values"][0]["stacktrace"] = {{"frames", frames}};
  event["threads"] = {{"values", Json::array({{{"id", 1}, {"stacktrace", {{"frames", frames}}}}})}};
  const Json out = TalvoMonitoring::sanitizeEvent(event);
  // The same frames sit under an exception and under a thread, so both places must give equal
  // results.
  for (const Json& scrubbed : {exceptionValue(out)["stacktrace"]["frames"],
                               out["threads"]["values"][0]["stacktrace"]["frames"]}) {
    // The function name stays, while variables and source lines are removed.
    EXPECT_EQ(scrubbed[0], (Json{{"function", "main"}, {"abs_path", "app.so"}}));
    EXPECT_EQ(scrubbed[1]["abs_path"], "libvexa_engine.so");
    EXPECT_EQ(scrubbed[2]["abs_path"], "package:talvo/screens/home.dart");
    EXPECT_EQ(scrubbed[3]["abs_path"], "");
    // A path that is not text and a frame that is not an object pass through unchanged, so odd
    // input does not make the sanitiser throw.
    EXPECT_EQ(scrubbed[4]["abs_path"], 7);
    EXPECT_EQ(scrubbed[5], "not a frame");
  }
}

// Transactions follow a stricter rule than events: even an allow-listed tag such as
// "talvo.component" is removed, and the name is replaced by a fixed one.
TEST_F(EventSanitizerTest, TransactionsLeaveNamedAndBare) {
  const Json transaction{
      {"event_id", "e"},
      {"type", "transaction"},
      {"transaction", "talvo.startup"},
      {"request", {{"url", "https://x"}}},
      {"user", {{"id", "1"}}},
      {"breadcrumbs", Json::array({{{"message", "m"}}})},
      {"extra", {{"k", "v"}}},
      {"tags", {{"talvo.component", "bootstrap"}}},
      {"spans", Json::array({{{"op", "db"}}})},
      {"contexts",
       {{"trace", {{"trace_id", "t"}, {"span_id", "s"}, {"op", "app.start"}, {"data", 1}}},
        {"os", {{"name", "debian"}}}}},
  };
  const Json out = TalvoMonitoring::sanitizeTransaction(transaction);
  EXPECT_EQ(out["transaction"], "talvo.operation");
  EXPECT_FALSE(out.contains("request"));
  EXPECT_FALSE(out.contains("user"));
  // Breadcrumbs, extra, tags and spans remain as empty containers, whereas request and user are
  // absent.
  EXPECT_EQ(out["breadcrumbs"], Json::array());
  EXPECT_EQ(out["extra"], Json::object());
  EXPECT_EQ(out["tags"], Json::object());
  EXPECT_EQ(out["spans"], Json::array());
  // Only the trace context is left. It keeps "op" here and loses "data".
  EXPECT_EQ(out["contexts"],
            (Json{{"trace", {{"trace_id", "t"}, {"span_id", "s"}, {"op", "app.start"}}}}));
  // A transaction without contexts still gets an empty trace object.
  const Json bare = TalvoMonitoring::sanitizeTransaction(Json{{"transaction", "x"}});
  EXPECT_EQ(bare["contexts"], (Json{{"trace", Json::object()}}));
}

}  // namespace
}  // namespace talvo
