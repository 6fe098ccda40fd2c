/*
 * Drives StartupChannel through an engine's messenger with a real journal on disk behind it. A
 * call is encoded as the app would send it, the reply is awaited while Qt's event loop runs, and
 * the effect is then read from the journal's files. The journal is opened once for the whole
 * suite, so its state carries over between tests: a stage set by one is still there in the next,
 * and an acknowledged record is gone for good.
 */
#include "runner/startup_channel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "runner/startup_journal.h"
#include "vexa/app_channel.h"
#include "vexa/engine.h"
#include "vexa/method_codec.h"
#include "vexa/project.h"

namespace talvo::runner {
namespace {

using vexa::EncodableList;
using vexa::EncodableValue;
using vexa::MethodReply;

std::filesystem::path g_root;
std::filesystem::path Diagnostics() { return g_root / "Talvo" / "Diagnostics"; }

// Gives the same record on each call, so the bytes planted before the journal opens can be built
// again later as the expected reply.
WindowsStartupRecord KilledRun() {
  WindowsStartupRecord r;
  r.startedAtMicros = 1760000000000000ull;
  r.stage = 7;
  r.versionMajor = 2;
  r.versionMinor = 2;
  r.versionPatch = 8;
  r.build = 59;
  return r;
}

// Reads the file afresh each time, so the tests see what was written to disk and not what the
// journal holds in memory.
std::optional<WindowsStartupRecord> CurrentOnDisk() {
  std::ifstream in(Diagnostics() / kCurrentStartupFile, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return DecodeStartupRecord(bytes.data(), bytes.size());
}

// One journal per process: the fixture plants an earlier unclean run, opens the journal over
// it and serves the channel on an engine's messenger; calls come from the app side as bytes.
class StartupChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* base = std::getenv("TALVO_TEST_TMP");
    std::filesystem::path parent = base != nullptr ? base : "/tmp";
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / "startup-channel-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    g_root = pattern;
    std::filesystem::create_directories(Diagnostics());
    const StartupRecordBytes bytes = EncodeStartupRecord(KilledRun());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the journal opens.
    std::ofstream(Diagnostics() / kCurrentStartupFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ::setenv("XDG_DATA_HOME", g_root.c_str(), 1);
    // The data folder and the planted record must both be in place by now: opening promotes that
    // record to the previous one and starts a new current one.
    StartupJournal::Open();
    ASSERT_TRUE(StartupJournal::IsOpen());
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
  }

  void SetUp() override {
    engine_ =
        std::make_unique<vexa::VexaEngine>(vexa::VexaProject("assets", "icudtl.dat", "none.so"));
    channel_ = std::make_unique<StartupChannel>(engine_->messenger());
  }

  // Sends a call encoded by the app side's codec, or raw bytes, and waits for the reply.
  std::optional<MethodReply> CallBytes(std::vector<uint8_t> message) {
    // Optional, so that a reply of zero bytes still counts as one that arrived.
    std::optional<std::vector<uint8_t>> reply;
    engine_->appMessenger()->send(kStartupChannelName, std::move(message),
                                  [&](std::vector<uint8_t> bytes) { reply = std::move(bytes); });
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 5000)) return std::nullopt;
    return vexa::appMethodCodec().DecodeEnvelope(*reply);
  }

  std::optional<MethodReply> Call(const std::string& method, EncodableValue arguments = {}) {
    return CallBytes(vexa::appMethodCodec().EncodeMethodCall({method, std::move(arguments)}));
  }

  // Declared before channel_, so it is destroyed after it and its messenger outlives the channel
  // that was given it.
  std::unique_ptr<vexa::VexaEngine> engine_;
  std::unique_ptr<StartupChannel> channel_;
};

// Stages 3 to 13 are accepted and 2 and 14, just outside, are not. An ignored call still gets a
// success reply, so only the file shows the difference.
TEST_F(StartupChannelTest, StageAcceptsOnlyApp32BitStages) {
  ASSERT_EQ(Call("stage", int32_t{3}), MethodReply::Success());
  EXPECT_EQ(CurrentOnDisk()->stage, 3u);

  // The fives would be in range as a 32-bit integer, so they are turned down for their type alone.
  const EncodableValue ignored[] = {
      int32_t{2},
      int32_t{14},
      int32_t{-1},
      int64_t{5},
      EncodableValue("5"),
      EncodableValue(),
      EncodableValue(5.0),
      EncodableValue(std::vector<int32_t>{5}),
      EncodableValue(EncodableList{int32_t{5}}),
  };
  for (const EncodableValue& argument : ignored) {
    EXPECT_EQ(Call("stage", argument), MethodReply::Success());
    EXPECT_EQ(CurrentOnDisk()->stage, 3u);
  }
  // Shows that the channel still stores stages after the ignored calls, so the unchanged 3 did not
  // come from a channel that had stopped working.
  ASSERT_EQ(Call("stage", int32_t{13}), MethodReply::Success());
  EXPECT_EQ(CurrentOnDisk()->stage, 13u);
}

TEST_F(StartupChannelTest, ReadyMarksFirstFrame) {
  ASSERT_EQ(Call("ready", EncodableValue("anything")), MethodReply::Success());
  // In the order written, the stage was 13 before this test, so ready sets 12 even when that
  // lowers it.
  EXPECT_EQ(CurrentOnDisk()->stage, 12u);
  EXPECT_EQ(CurrentOnDisk()->state, 1u);
}

TEST_F(StartupChannelTest, PreviousUntilAcknowledgedExactly) {
  const StartupRecordBytes held = EncodeStartupRecord(KilledRun());
  const std::vector<uint8_t> heldBytes(held.begin(), held.end());
  const MethodReply expected = MethodReply::Success(EncodableValue(heldBytes));
  EXPECT_EQ(Call("previous"), expected);
  EXPECT_EQ(Call("previous", int32_t{1}), expected);

  std::vector<uint8_t> flipped = heldBytes;
  // One flipped bit with the length unchanged: comparing sizes alone would let this through.
  flipped[30] ^= 0x10;
  std::vector<uint8_t> shorter(heldBytes.begin(), heldBytes.end() - 1);
  std::vector<uint8_t> longer = heldBytes;
  longer.push_back(0);
  // The list and the 32-bit array below hold the same numbers as the record, but only a byte array
  // counts as an acknowledgement.
  EncodableList asList;
  for (uint8_t b : heldBytes) asList.push_back(int32_t{b});
  std::vector<int32_t> asInts(heldBytes.begin(), heldBytes.end());
  const EncodableValue refused[] = {EncodableValue(flipped), EncodableValue(shorter),
                                    EncodableValue(longer),  EncodableValue(asList),
                                    EncodableValue(asInts),  EncodableValue()};
  for (const EncodableValue& argument : refused) {
    EXPECT_EQ(Call("acknowledge", argument), MethodReply::Success());
    EXPECT_EQ(Call("previous"), expected);
    EXPECT_TRUE(std::filesystem::exists(Diagnostics() / kPreviousStartupFile));
  }

  EXPECT_EQ(Call("acknowledge", EncodableValue(heldBytes)), MethodReply::Success());
  // Success without a value means that no record is held.
  EXPECT_EQ(Call("previous"), MethodReply::Success());
  EXPECT_FALSE(std::filesystem::exists(Diagnostics() / kPreviousStartupFile));
}

TEST_F(StartupChannelTest, OtherNamesAndLetterCaseAreNotImplemented) {
  // The argument 4 is a valid stage, so "STAGE" is refused for its letter case and not for what it
  // carries.
  for (const char* method : {"Previous", "STAGE", "Ready", "acknowledge ", "reset", ""}) {
    EXPECT_EQ(Call(method, int32_t{4}), MethodReply::NotImplemented()) << method;
  }
  // Bytes that are not a method call at all.
  EXPECT_EQ(CallBytes({0xFF, 0x01}), MethodReply::NotImplemented());
}

TEST_F(StartupChannelTest, DroppedChannelServesNothing) {
  // Destroying the channel must also take its handler off the messenger, which outlives it here.
  channel_.reset();
  EXPECT_EQ(Call("previous"), MethodReply::NotImplemented());
}

}  // namespace
}  // namespace talvo::runner

int main(int argc, char** argv) {
  // Must exist before the tests run, because their waits turn its event loop.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
