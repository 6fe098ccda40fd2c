#include <gtest/gtest.h>

#include "document/tests/desktop_session_test_support.h"

namespace quillary::desktop::testing {
namespace {

const std::string kAllowed = "no error";
const std::string kClosed = "Desktop session closed";
const std::string kSuspended = "Document access suspended";
const std::string kClosing = "Desktop session closing";
const std::string kReadOnly = "Revision preview is read-only";

enum class SessionState { kClosed, kSuspended, kClosing, kPreview };

using Operation = std::function<void(DesktopSession&)>;

const Operation kDocument = [](DesktopSession& s) { s.document(); };
const Operation kApply = [](DesktopSession& s) { s.apply([](DesktopDocument&) { return false; }); };
const Operation kCheckpoint = [](DesktopSession& s) { s.checkpoint(); };
const Operation kSave = [](DesktopSession& s) { s.save(); };
const Operation kClose = [](DesktopSession& s) { s.close(); };
const Operation kCancelGesture = [](DesktopSession& s) { s.cancelGesture(); };
const Operation kReadJournal = [](DesktopSession& s) { s.readSyncJournal(); };
const Operation kWriteJournal = [](DesktopSession& s) {
  s.writeSyncJournal(Bytes{'j'}, std::nullopt);
};
const Operation kSuspend = [](DesktopSession& s) { s.setAccessSuspended(true); };

struct Cell {
  const char* operation;
  const Operation* run;
  SessionState state;
  std::string expected;
};

using DesktopSessionRefusals = DesktopSessionTest;

TEST_F(DesktopSessionRefusals, OneRowPerCellOfTheTable) {
  using S = SessionState;
  const std::vector<Cell> cells = {
      {"document", &kDocument, S::kClosed, kClosed},
      {"document", &kDocument, S::kSuspended, kSuspended},
      {"document", &kDocument, S::kClosing, kClosing},
      {"document", &kDocument, S::kPreview, kAllowed},
      {"apply", &kApply, S::kClosed, kClosed},
      {"apply", &kApply, S::kSuspended, kSuspended},
      {"apply", &kApply, S::kClosing, kClosing},
      {"apply", &kApply, S::kPreview, kReadOnly},
      {"checkpoint", &kCheckpoint, S::kClosed, kClosed},
      {"checkpoint", &kCheckpoint, S::kSuspended, kSuspended},
      {"checkpoint", &kCheckpoint, S::kClosing, kClosing},
      {"checkpoint", &kCheckpoint, S::kPreview, kReadOnly},
      {"save", &kSave, S::kClosed, kClosed},
      {"save", &kSave, S::kSuspended, kAllowed},
      {"save", &kSave, S::kClosing, kAllowed},
      {"save", &kSave, S::kPreview, kReadOnly},
      {"close", &kClose, S::kClosed, kAllowed},
      {"close", &kClose, S::kSuspended, kAllowed},
      {"close", &kClose, S::kClosing, kClosing},
      {"close", &kClose, S::kPreview, kAllowed},
      {"cancelGesture", &kCancelGesture, S::kClosed, kClosed},
      {"cancelGesture", &kCancelGesture, S::kSuspended, kAllowed},
      {"cancelGesture", &kCancelGesture, S::kClosing, kAllowed},
      {"cancelGesture", &kCancelGesture, S::kPreview, kAllowed},
      {"readSyncJournal", &kReadJournal, S::kClosed, kClosed},
      {"readSyncJournal", &kReadJournal, S::kSuspended, kSuspended},
      {"readSyncJournal", &kReadJournal, S::kClosing, kClosing},
      {"readSyncJournal", &kReadJournal, S::kPreview, kReadOnly},
      {"writeSyncJournal", &kWriteJournal, S::kClosed, kClosed},
      {"writeSyncJournal", &kWriteJournal, S::kSuspended, kSuspended},
      {"writeSyncJournal", &kWriteJournal, S::kClosing, kClosing},
      {"writeSyncJournal", &kWriteJournal, S::kPreview, kReadOnly},
      {"setAccessSuspended", &kSuspend, S::kClosed, kClosed},
      {"setAccessSuspended", &kSuspend, S::kSuspended, kAllowed},
      {"setAccessSuspended", &kSuspend, S::kClosing, kClosing},
      {"setAccessSuspended", &kSuspend, S::kPreview, kAllowed},
  };
  const char* stateNames[] = {"closed", "suspended", "closing", "preview"};
  for (const Cell& cell : cells) {
    SCOPED_TRACE(std::string(cell.operation) + " when " + stateNames[static_cast<int>(cell.state)]);
    clearRecovery();
    std::unique_ptr<DesktopSession> session =
        open({}, cell.state == S::kPreview, cell.state == S::kSuspended);
    std::string error = "not run";
    if (cell.state == S::kClosing) {
      // The session is closing only inside its final save of a change: the store runs the
      // operation.
      session->save();
      ASSERT_TRUE(session->apply([](DesktopDocument& d) { return addSerialPen(d, 1); }));
      script->duringWrite = [&] { error = errorOf([&] { (*cell.run)(*session); }); };
      // A save run inside the store changes what the final save expects; closing again finds
      // nothing new to write.
      if (errorOf([&] { session->close(); }) != "no error") session->close();
      EXPECT_FALSE(session->isOpen());
    } else {
      if (cell.state == S::kClosed) session->close();
      error = errorOf([&] { (*cell.run)(*session); });
    }
    EXPECT_EQ(error, cell.expected);
  }
}

TEST_F(DesktopSessionRefusals, ChecksComeInOrder) {
  // A suspended preview is refused as suspended first; a closed one as closed.
  auto preview = open({}, true, true);
  EXPECT_EQ(errorOf([&] { kApply(*preview); }), kSuspended);
  EXPECT_EQ(errorOf([&] { kReadJournal(*preview); }), kSuspended);
  EXPECT_EQ(errorOf([&] { kSave(*preview); }), kReadOnly);
  preview->close();
  EXPECT_EQ(errorOf([&] { kSave(*preview); }), kClosed);
  // Refusals leave the save state alone.
  auto session = open();
  ASSERT_TRUE(session->apply([](DesktopDocument& d) { return addSerialPen(d, 1); }));
  session->setAccessSuspended(true);
  EXPECT_EQ(errorOf([&] { kCheckpoint(*session); }), kSuspended);
  EXPECT_EQ(session->saveState(), kSaveStatePending);
}

}  // namespace
}  // namespace quillary::desktop::testing
