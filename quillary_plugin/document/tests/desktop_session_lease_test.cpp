#include <gtest/gtest.h>
#include <sys/wait.h>

#include "document/tests/desktop_session_crash_harness.h"
#include "document/tests/desktop_session_test_support.h"

namespace quillary::desktop::testing {
namespace {

const std::string kLeaseHeld = "Cannot access private recovery storage";

using DesktopSessionLease = DesktopSessionTest;

std::string openedPens(DesktopSession& session) {
  DesktopDocument& document = session.document();
  const size_t pens = document.catalog().pages()[0]->drawings.size();
  return std::string(kRestoredFromWords[session.restoredFrom()]) + " " + std::to_string(pens) +
         (holdsSerialPens(document, static_cast<uint32_t>(pens)) ? "" : " (other drawings)");
}

TEST_F(DesktopSessionLease, OneSessionPerIdentityInThisProcessAndAnother) {
  // Forked before the first session exists: a child holding a copy of the parent's lease
  // descriptor would keep the lease after the parent closes.
  ForkedChild child([this](ChildChannel& channel) {
    channel.awaitRelease();
    channel.report(errorOf([&] { open(); }));
    channel.awaitRelease();
    auto session = open();
    channel.report(openedPens(*session));
  });

  auto first = open();
  ASSERT_TRUE(first->apply([](DesktopDocument& d) { return addSerialPen(d, 1); }));
  first->save();
  EXPECT_EQ(errorOf([&] { open(); }), kLeaseHeld);
  child.release();
  EXPECT_EQ(child.next(), kLeaseHeld);

  // Refused openings disturb nothing: the first session goes on saving.
  ASSERT_TRUE(first->apply([](DesktopDocument& d) { return addSerialPen(d, 2); }));
  first->close();
  child.release();
  EXPECT_EQ(child.next(), "local 2");
  const int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto again = open();
  EXPECT_EQ(openedPens(*again), "local 2");
}

}  // namespace
}  // namespace quillary::desktop::testing
