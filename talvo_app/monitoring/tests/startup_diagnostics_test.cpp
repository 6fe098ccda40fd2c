/*
 * Drives the reporting of how the previous run ended, over the "talvo/startup" channel, with a
 * monitoring sink that counts what is sent. A report asks the native side for the previous record,
 * sends an event unless the exit was clean, and acknowledges the record once it is dealt with. The
 * first fixture scripts the native side and uses a virtual clock for timeouts and retries; the
 * second runs the real channel handler and journal on disk. WindowsStartupDiagnostics is static,
 * so each fixture attaches it in SetUp and must detach it before the message hub goes away.
 */
#include "monitoring/windows_startup_diagnostics.h"

#include "monitoring/windows_startup_record.h"
#include "monitoring_test_support.h"
#include "runner/startup_channel.h"
#include "runner/startup_journal.h"
#include "runner/startup_record.h"
#include "utils/virtual_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "vexa/message_hub.h"
#include "vexa/method_channel.h"
#include "vexa/method_codec.h"

namespace talvo {
namespace {

using testing::MonitoringSinkTest;
using testing::pumpUntil;
using testing::recordBytes;
using testing::RecordFields;
using vexa::EncodableValue;

// The channel carries byte lists as std::vector<uint8_t>, while the record helpers produce
// QByteArray.
std::vector<uint8_t> toVector(const QByteArray& bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The native side of "talvo/startup" as a scriptable double: it records every call and
// answers "previous" as the test says.
class StartupChannelDouble {
 public:
  // The four ways a call can end: a result, no handler for the method, an error, or no reply at
  // all.
  enum class Answer { value, notImplemented, error, never };

  // The handler captures this, so the double must stay at one address for as long as the handler
  // is registered.
  explicit StartupChannelDouble(vexa::BinaryMessenger* messenger)
      : channel_(messenger, WindowsStartupDiagnostics::kChannel,
                 &vexa::StandardMethodCodec::GetInstance()) {
    channel_.SetMethodCallHandler(
        [this](const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result) {
          // Recorded before any answer, so even a call that is never answered is counted.
          calls.push_back(call);
          // Stage, ready and acknowledge calls succeed at once. Only "previous" follows the
          // script.
          if (call.method_name != "previous") {
            result->Success();
            return;
          }
          switch (answer) {
            case Answer::value:
              result->Success(previous);
              break;
            case Answer::notImplemented:
              result->NotImplemented();
              break;
            case Answer::error:
              result->Error("journal_failed", "Cannot read");
              break;
            case Answer::never:
              // Holding on to the result keeps the call pending without an answer, which is what
              // the timeout test needs.
              held.push_back(std::move(result));
              break;
          }
        });
  }
  // Unregisters the handler before calls and held are destroyed, because it writes to both through
  // this.
  ~StartupChannelDouble() { channel_.SetMethodCallHandler(nullptr); }

  int count(const std::string& method) const {
    int n = 0;
    for (const auto& call : calls) n += call.method_name == method ? 1 : 0;
    return n;
  }

  Answer answer = Answer::value;
  // A default EncodableValue is null, which stands for "there is no previous record".
  EncodableValue previous;
  std::vector<vexa::MethodCall> calls;
  std::vector<std::unique_ptr<vexa::MethodResult>> held;

 private:
  vexa::MethodChannel channel_;
};

// Joins both ends of one in-memory hub: the double listens on the native messenger and the
// diagnostics talk through the app messenger.
class StartupDiagnosticsTest : public MonitoringSinkTest {
 protected:
  void SetUp() override {
    MonitoringSinkTest::SetUp();
    hub_ = std::make_unique<vexa::MessageHub>();
    // The double is listening before the diagnostics attach, so no early call can miss it.
    native_ = std::make_unique<StartupChannelDouble>(hub_->nativeMessenger());
    WindowsStartupDiagnostics::attach(hub_->appMessenger());
    WindowsStartupDiagnostics::setTimerFactory(&clock_);
  }
  void TearDown() override {
    // The diagnostics hold on to the messenger and the clock beyond a single call, so both are
    // withdrawn before the hub and the fixture's clock are destroyed.
    WindowsStartupDiagnostics::attach(nullptr);
    WindowsStartupDiagnostics::setTimerFactory(nullptr);
    native_.reset();
    hub_.reset();
    MonitoringSinkTest::TearDown();
  }

  // Lets channel traffic flow, then moves virtual time on.
  void settle() { testing::pumpFor(std::chrono::milliseconds(30)); }
  // The first settle lets pending replies arrive and start their timers, since a timer created
  // after the jump would miss it. The second lets work released by the timers finish before the
  // caller checks.
  void advance(std::chrono::milliseconds by) {
    settle();
    clock_.advance(by);
    settle();
  }

  VirtualClock clock_;
  std::unique_ptr<vexa::MessageHub> hub_;
  std::unique_ptr<StartupChannelDouble> native_;
};

// ready() moves the stage to firstFrame by itself and sends "ready" without arguments, not a
// second "stage" call.
TEST_F(StartupDiagnosticsTest, StagesAndReadyReachTheNativeSide) {
  EXPECT_EQ(WindowsStartupDiagnostics::currentStage(), StartupStage::appEntered);
  WindowsStartupDiagnostics::stage(StartupStage::localStorage);
  EXPECT_EQ(WindowsStartupDiagnostics::currentStage(), StartupStage::localStorage);
  WindowsStartupDiagnostics::ready();
  EXPECT_EQ(WindowsStartupDiagnostics::currentStage(), StartupStage::firstFrame);
  ASSERT_TRUE(pumpUntil([&] { return native_->calls.size() == 2; }));
  EXPECT_EQ(native_->calls[0].method_name, "stage");
  // Stages travel as their int32 position, and localStorage is 7. Reordering the enum would change
  // what the native side stores.
  EXPECT_EQ(native_->calls[0].arguments, EncodableValue(int32_t{7}));
  EXPECT_EQ(native_->calls[1].method_name, "ready");
  EXPECT_TRUE(native_->calls[1].arguments.IsNull());
}

// 1999 ms leaves the report waiting and one more completes it at 2000 ms. It ends without an
// error, so startup code awaiting it does not have to handle a failure.
TEST_F(StartupDiagnosticsTest, ASilentNativeSideCostsTwoSecondsAndNothingElse) {
  native_->answer = StartupChannelDouble::Answer::never;
  SharedTask<void> report(WindowsStartupDiagnostics::reportPrevious());
  ASSERT_TRUE(pumpUntil([&] { return native_->held.size() == 1; }));
  advance(std::chrono::milliseconds(1999));
  EXPECT_FALSE(report.isDone());
  advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(report.isDone());
  EXPECT_FALSE(report.hasError());
  EXPECT_EQ(native_->count("acknowledge"), 0);
  EXPECT_EQ(sink_->attempts(), 0);
}

// Six answers that yield no usable record. Each must end the report without an event and without
// an acknowledgement.
TEST_F(StartupDiagnosticsTest, NoRecordNotImplementedErrorsAndBadBytesStopQuietly) {
  RecordFields stage14;
  stage14.stage = 14;
  const std::vector<uint8_t> good = toVector(recordBytes(RecordFields{}));
  // Same numbers as the valid record but typed as a list of int32, so it is refused for its type
  // rather than its content.
  std::vector<int32_t> asInts(good.begin(), good.end());
  struct Case {
    const char* what;
    StartupChannelDouble::Answer answer;
    EncodableValue previous;
  };
  const Case cases[] = {
      {"no record", StartupChannelDouble::Answer::value, EncodableValue()},
      {"not implemented", StartupChannelDouble::Answer::notImplemented, EncodableValue()},
      {"error", StartupChannelDouble::Answer::error, EncodableValue()},
      {"51 bytes", StartupChannelDouble::Answer::value,
       EncodableValue(std::vector<uint8_t>(good.begin(), good.end() - 1))},
      {"stage 14", StartupChannelDouble::Answer::value,
       EncodableValue(toVector(recordBytes(stage14)))},
      {"an int list", StartupChannelDouble::Answer::value, EncodableValue(asInts)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The double lives through all the cases, so its log is cleared to let the counts below start
    // from zero.
    native_->calls.clear();
    native_->answer = c.answer;
    native_->previous = c.previous;
    SharedTask<void> report(WindowsStartupDiagnostics::reportPrevious());
    // Each report must finish before the next case starts, because a report begun while another is
    // running does nothing.
    ASSERT_TRUE(pumpUntil([&] { return report.isDone(); }));
    EXPECT_FALSE(report.hasError());
    EXPECT_EQ(native_->count("previous"), 1);
    EXPECT_EQ(native_->count("acknowledge"), 0);
    EXPECT_EQ(sink_->attempts(), 0);
  }
  WindowsStartupDiagnostics::attach(nullptr);
  SharedTask<void> detached(WindowsStartupDiagnostics::reportPrevious());
  EXPECT_TRUE(pumpUntil([&] { return detached.isDone(); }));
}

// State 2 marks a clean exit. There is nothing to send, but the record is still acknowledged so
// that it is not offered again.
TEST_F(StartupDiagnosticsTest, ACleanExitIsAcknowledgedWithoutAnEvent) {
  RecordFields clean;
  clean.state = 2;
  clean.code = 0;
  native_->previous = EncodableValue(toVector(recordBytes(clean)));
  SharedTask<void> report(WindowsStartupDiagnostics::reportPrevious());
  ASSERT_TRUE(pumpUntil([&] { return report.isDone() && native_->count("acknowledge") == 1; }));
  EXPECT_EQ(native_->calls.back().arguments, native_->previous);
  EXPECT_EQ(sink_->attempts(), 0);
}

TEST_F(StartupDiagnosticsTest, AnUncleanExitIsReportedThenAcknowledged) {
  native_->previous = EncodableValue(toVector(recordBytes(RecordFields{})));
  SharedTask<void> report(WindowsStartupDiagnostics::reportPrevious());
  ASSERT_TRUE(pumpUntil([&] { return report.isDone(); }));
  // Checked without further pumping: the send is over by the time the report is done.
  ASSERT_EQ(sink_->attempts(), 1);
  // The id is the start of the SHA-256 of the record's bytes, so the default record gives the same
  // id on each run.
  EXPECT_EQ(onlyEvent()["event_id"], "d82ed160729e0068aa595665733bba2e");
  ASSERT_EQ(native_->count("acknowledge"), 1);
  EXPECT_EQ(native_->calls.back().arguments, native_->previous);
}

// Attempts fall at 0, 30 and 150 seconds: 29 + 1 reaches the second and 119 + 1 the third. The
// steps one second short show that no retry comes early.
TEST_F(StartupDiagnosticsTest, AnUnreachableServiceIsTriedThreeTimesThenLeftForNextStart) {
  sink_->setAccepting(false);
  native_->previous = EncodableValue(toVector(recordBytes(RecordFields{})));
  SharedTask<void> report(WindowsStartupDiagnostics::reportPrevious());
  const auto attempts = [this](int n) { return pumpUntil([&] { return sink_->attempts() == n; }); };
  ASSERT_TRUE(attempts(1));
  // A second report while this one waits does nothing.
  SharedTask<void> second(WindowsStartupDiagnostics::reportPrevious());
  // Holds without pumping, so the guard turns the second report away before any channel call.
  EXPECT_TRUE(second.isDone());
  advance(std::chrono::seconds(29));
  EXPECT_EQ(sink_->attempts(), 1);
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(attempts(2));
  advance(std::chrono::seconds(119));
  EXPECT_EQ(sink_->attempts(), 2);
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(attempts(3));
  ASSERT_TRUE(pumpUntil([&] { return report.isDone(); }));
  // The record is read again for each attempt rather than kept between them, and the rejected
  // second report adds no read.
  EXPECT_EQ(native_->count("previous"), 3);
  // Leaving it unacknowledged is what lets a later start find the record again.
  EXPECT_EQ(native_->count("acknowledge"), 0);
  // Every attempt sent the same event id.
  for (const Json& event : sink_->events())
    EXPECT_EQ(event["event_id"], sink_->events()[0]["event_id"]);

  // The guard is released: the next start offers the record again.
  sink_->setAccepting(true);
  SharedTask<void> nextStart(WindowsStartupDiagnostics::reportPrevious());
  ASSERT_TRUE(pumpUntil([&] { return nextStart.isDone(); }));
  EXPECT_EQ(native_->count("acknowledge"), 1);
}

// Against Talvo's own channel handler and journal (one journal per process).
class StartupJournalEndToEndTest : public MonitoringSinkTest {
 protected:
  // The order matters: the killed run's record and XDG_DATA_HOME must be in place before Open(),
  // which looks for the journal there and sets the old record aside as the previous one.
  static void SetUpTestSuite() {
    const char* base = std::getenv("TALVO_TEST_TMP");
    std::filesystem::path parent = base != nullptr ? base : "/tmp";
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / "monitoring-journal-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, so root_ is taken from pattern only
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(diagnostics());
    const QByteArray killed = recordBytes(RecordFields{});
    std::ofstream(diagnostics() / runner::kCurrentStartupFile, std::ios::binary)
        .write(killed.constData(), killed.size());
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    runner::StartupJournal::Open();
    ASSERT_TRUE(runner::StartupJournal::IsOpen());
  }
  static void TearDownTestSuite() {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  static std::filesystem::path diagnostics() { return root_ / "Talvo" / "Diagnostics"; }

  // Reads the file afresh on each call, and gives nothing when the bytes do not decode. Callers
  // poll it, because the journal is written after the channel call returns.
  std::optional<runner::WindowsStartupRecord> currentOnDisk() {
    std::ifstream in(diagnostics() / runner::kCurrentStartupFile, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return runner::DecodeStartupRecord(bytes.data(), bytes.size());
  }

  void SetUp() override {
    MonitoringSinkTest::SetUp();
    hub_ = std::make_unique<vexa::MessageHub>();
    channel_ = std::make_unique<runner::StartupChannel>(hub_->nativeMessenger());
    WindowsStartupDiagnostics::attach(hub_->appMessenger());
  }
  void TearDown() override {
    WindowsStartupDiagnostics::attach(nullptr);
    channel_.reset();
    hub_.reset();
    MonitoringSinkTest::TearDown();
  }

  // Static because the journal is opened once for the whole suite and keeps using this directory.
  static inline std::filesystem::path root_;
  std::unique_ptr<vexa::MessageHub> hub_;
  std::unique_ptr<runner::StartupChannel> channel_;
};

// The steps build on each other: the previous record must still exist before the first report and
// be gone before the second.
TEST_F(StartupJournalEndToEndTest, StagesReachTheJournalAndThePreviousRunIsReportedOnce) {
  WindowsStartupDiagnostics::stage(StartupStage::localStorage);
  ASSERT_TRUE(pumpUntil([&] {
    const auto record = currentOnDisk();
    // 7 is localStorage, now written for the current run. The previous run's record also has stage
    // 7, so the check after this one confirms that it was moved aside.
    return record && record->stage == 7;
  }));

  ASSERT_TRUE(std::filesystem::exists(diagnostics() / runner::kPreviousStartupFile));
  SharedTask<void> report(WindowsStartupDiagnostics::reportPrevious());
  ASSERT_TRUE(pumpUntil([&] { return report.isDone(); }));
  const Json& event = onlyEvent();
  EXPECT_EQ(event["event_id"], "d82ed160729e0068aa595665733bba2e");
  EXPECT_EQ(event["tags"]["startup.kind"], "native_exception");
  EXPECT_EQ(event["tags"]["app.startup_stage"], "local_storage");
  // The file disappears through the acknowledgement, which may still be in flight when the report
  // is done.
  ASSERT_TRUE(pumpUntil(
      [&] { return !std::filesystem::exists(diagnostics() / runner::kPreviousStartupFile); }));

  // Acknowledged: the next report finds nothing and sends nothing.
  SharedTask<void> again(WindowsStartupDiagnostics::reportPrevious());
  ASSERT_TRUE(pumpUntil([&] { return again.isDone(); }));
  EXPECT_EQ(sink_->attempts(), 1);

  WindowsStartupDiagnostics::ready();
  ASSERT_TRUE(pumpUntil([&] {
    const auto record = currentOnDisk();
    // ready() stores stage 12 and state 1. A run that dies from here on reads back as
    // "unclean_exit", not "startup_incomplete", which is state 0.
    return record && record->stage == 12 && record->state == 1;
  }));
}

}  // namespace
}  // namespace talvo
