// Journal storages over the real reader engine: the controller's own journal is written by
// compare-and-swap, the first write expecting no journal.

#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "testing/engine_host.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

using talvo::testing::runTask;

constexpr std::chrono::seconds kLimit(60);

template <typename T>
std::string outcomeOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task), kLimit);
    return "ok";
  } catch (const talvo::Exception& error) {
    return std::string(error.typeName()) + ": " + error.message().toStdString();
  }
}

class ControllerObjectsEngineTest : public ::testing::Test {
 protected:
  testing::QuillaryEngineHost host;
  const QByteArray pdf = testing::QuillaryEngineHost::makePdf(2);

  std::unique_ptr<QuillaryController> editor() {
    const int64_t id = host.createEditor(quillaryDesktopApplicationId().toStdString());
    return std::make_unique<QuillaryController>(host.messenger(), id);
  }
};

TEST_F(ControllerObjectsEngineTest, TheControllerJournalIsWrittenByCompareAndSwapFromNoJournal) {
  auto controller = editor();
  runTask(controller->open(pdf, "member-1", "book-1", "label", nullptr, std::nullopt, std::nullopt), kLimit);
  runTask(controller->setAccessSuspended(false), kLimit);
  QuillaryControllerSyncStorage first(*controller);
  QuillaryControllerSyncStorage second(*controller);
  EXPECT_EQ(outcomeOf(first.write("early")), "StateError: Read sync history before writing");
  EXPECT_EQ(runTask(first.read(), kLimit), std::nullopt);
  EXPECT_EQ(runTask(second.read(), kLimit), std::nullopt);
  EXPECT_EQ(outcomeOf(first.write("first")), "ok");
  EXPECT_EQ(outcomeOf(second.write("second")).rfind("PlatformException: ", 0), 0u);
  QuillaryControllerSyncStorage third(*controller);
  EXPECT_EQ(runTask(third.read(), kLimit), QByteArray("first"));
}

}  // namespace
}  // namespace quillary_vexa
