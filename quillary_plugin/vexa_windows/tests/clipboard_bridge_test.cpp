/*
 * Tests the bridge that puts drawing bytes on the system clipboard and reads them back. A written
 * payload must return unchanged and be the clipboard's sole format, while unsuitable owners, wrong
 * threads, empty payloads and malformed blocks must fail with set messages. The clipboard is
 * shared by the process, so the tests put their own content there first when they depend on it.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <functional>
#include <string>
#include <thread>

#include "desktop/error.h"
#include "desktop/tests/error_text.h"
#include "vexa_windows/clipboard_bridge.h"

namespace quillary::vexa_windows {
namespace {

using Bytes = std::vector<uint8_t>;

std::string errorOf(const std::function<void()>& action) {
  return ::quillary::test_support::errorOf(action, "(no error)");
}

class ClipboardBridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      // The application keeps referring to argc and argv after construction, so they are static
      // like the application itself. None is created when the test binary already has one.
      static int argc = 1;
      static char name[] = "clipboard_bridge_test";
      static char* argv[] = {name, nullptr};
      static QGuiApplication application(argc, argv);
    }
  }
  void SetUp() override {
    // An existing application without GUI support has no clipboard to offer, so the tests are
    // skipped instead of failing.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
      GTEST_SKIP() << "needs a GUI application";
    }
  }
  QClipboard* clipboard() { return QGuiApplication::clipboard(); }
  QObject view;
};

TEST_F(ClipboardBridgeTest, CopiedDrawingsReplaceTheClipboardAndPasteBack) {
  clipboard()->setText("earlier text");
  EXPECT_FALSE(readDrawingClipboard());

  const Bytes payload = {'Q', 'L', 'R', 'Y', 'C', 'L', 'I', 'P', 1, 2, 3};
  writeDrawingClipboard(&view, payload);
  EXPECT_EQ(readDrawingClipboard(), payload);
  const QMimeData* data = clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // Comparing the whole list shows that the earlier text is gone, not merely joined by a second
  // format.
  EXPECT_EQ(data->formats(), QStringList{"io.quillary.drawing.fragment.v1"});
  EXPECT_TRUE(clipboard()->text().isEmpty());
  const QByteArray block = data->data("io.quillary.drawing.fragment.v1");
  // The block starts with an eight-byte mark and then the payload length as eight little-endian
  // bytes: 8 letters and 3 numbers make 11, or 0x0b. The explicit size 16 is needed because the
  // literal contains zero bytes.
  EXPECT_EQ(block.left(16), QByteArray("QLRYWIN1\x0b\0\0\0\0\0\0\0", 16));
}

TEST_F(ClipboardBridgeTest, RefusesOwnersOffTheGuiThread) {
  const Bytes payload = {1};
  EXPECT_EQ(errorOf([&] { writeDrawingClipboard(nullptr, payload); }),
            "Clipboard owner unavailable");
  QThread worker;
  QObject elsewhere;
  // The thread is never started; moving the object to it is enough to give the object another
  // thread affinity.
  elsewhere.moveToThread(&worker);
  EXPECT_EQ(errorOf([&] { writeDrawingClipboard(&elsewhere, payload); }),
            "Clipboard owner unavailable");
  std::string fromWorker;
  // Here the owner is suitable but the calling thread is not. The error is caught inside the
  // thread, because an exception leaving a std::thread would end the process.
  std::thread([&] { fromWorker = errorOf([&] { writeDrawingClipboard(&view, payload); }); }).join();
  EXPECT_EQ(fromWorker, "Clipboard owner unavailable");
  EXPECT_EQ(errorOf([&] { writeDrawingClipboard(&view, Bytes{}); }),
            "Drawing clipboard exceeds limits");
}

TEST_F(ClipboardBridgeTest, ForeignBlocksUnderTheFormatAreRefused) {
  auto* data = new QMimeData;
  // The length field says 1 and one byte follows, so the block differs from a valid one just in
  // the last character of its mark.
  data->setData("io.quillary.drawing.fragment.v1", QByteArray("QLRYWIN2\x01\0\0\0\0\0\0\0x", 17));
  // The clipboard takes ownership of the data, so the second case needs a new object.
  clipboard()->setMimeData(data);
  EXPECT_EQ(errorOf([] { readDrawingClipboard(); }), "Invalid drawing clipboard format");
  data = new QMimeData;
  // The mark is right but the block ends before the length, which gives the size error instead of
  // the format error.
  data->setData("io.quillary.drawing.fragment.v1", QByteArray("QLRYWIN1", 8));
  clipboard()->setMimeData(data);
  EXPECT_EQ(errorOf([] { readDrawingClipboard(); }), "Drawing clipboard exceeds limits");
}

}  // namespace
}  // namespace quillary::vexa_windows
