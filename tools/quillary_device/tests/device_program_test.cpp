// The device program itself: it opens an object book over the fake backend, draws through
// the engine's stroke commands, checkpoints, and keeps its notes in its own data folder
// across a restart.

#include "device_fixture.h"

namespace quillary_device::testing {
namespace {

TEST_F(DeviceTest, DrawsChecksPointsAndKeepsItsNotesAcrossARestart) {
  const int book = objectBook();
  auto tablet = device("tablet", book);
  ASSERT_TRUE(tablet->start());
  const talvo::Json opened = tablet->send("open");
  ASSERT_TRUE(opened.value("ok", false)) << opened.dump();
  EXPECT_TRUE(opened.value("objects", false));
  EXPECT_TRUE(opened["localRoot"].is_null());

  const talvo::Json stroke = tablet->send("stroke 0.3");
  ASSERT_TRUE(stroke.value("ok", false)) << stroke.dump();
  EXPECT_TRUE(stroke.value("committed", false));
  const talvo::Json checkpoint = tablet->send("checkpoint");
  ASSERT_TRUE(checkpoint.value("ok", false)) << checkpoint.dump();
  ASSERT_TRUE(checkpoint["root"].is_object());
  EXPECT_EQ(checkpoint["root"]["kind"], 3);
  EXPECT_FALSE(tablet->send("unknown").value("ok", true));
  EXPECT_FALSE(tablet->send("stroke 2").value("ok", true));
  EXPECT_TRUE(tablet->send("close").value("ok", false));
  ASSERT_TRUE(tablet->quit());

  // The same folders again: the engine's store still holds that root.
  ASSERT_TRUE(tablet->start());
  const talvo::Json reopened = tablet->send("open");
  ASSERT_TRUE(reopened.value("ok", false)) << reopened.dump();
  EXPECT_EQ(reopened["localRoot"], checkpoint["root"]);
  ASSERT_TRUE(tablet->quit());
}

}  // namespace
}  // namespace quillary_device::testing
