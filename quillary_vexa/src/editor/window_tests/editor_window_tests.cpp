// The editor's opening cover and its opening failure in a real window under Xvfb, in English
// and Arabic; the screenshots land in the build folder for a person to look at.

#include "editor/editor.h"
#include "editor/testing/editor_test_host.h"
#include "model/loading.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

// Keeps the event loop turning for the whole time, in passes of up to 5 ms, so timers and repaints
// still run. A plain sleep would hold them back.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The folder is a string literal joined in at compile time. The locale in the name keeps the two
// runs apart: "reader_editor_failed" in Arabic ends in "reader_editor_failed_ar.png".
QString shotPath(const char* name, const QString& locale) {
  return QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR "/%1_%2.png").arg(QLatin1String(name), locale);
}

// The wait lets pending painting and short timers finish before the grab.
void expectShot(QWidget* root, const QString& path) {
  wait(150);
  const QImage image = vexa::ui::testing::screenshot(root, path);
  EXPECT_FALSE(image.isNull());
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

class EditorWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Skipping in SetUp keeps the test body from running, so a machine without a display reports
  // skipped tests and not failed ones.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  }
};

TEST_P(EditorWindowTest, OpeningCoverWithHostProgress) {
  const QString locale = QString::fromLatin1(GetParam());
  EditorTestHost host(EditorTestHost::Options{locale, QSize(1000, 680)});
  const QString label = locale == QLatin1String("ar") ? QStringLiteral("جارٍ تنزيل الكتاب")
                                                       : QStringLiteral("Downloading book");
  // 1572864 of 4194304 is 0.375, so the cover has a partial progress to show, neither empty nor
  // full.
  auto progress = std::make_shared<QuillaryProgressHolder>(
      QuillaryLoadingProgress{label, 1572864, 4194304});
  // This completer is never completed, so the task returned by onOpen stays pending and the editor
  // is still busy when the picture is taken. The lambda shares ownership, which keeps the
  // completer alive as long as the callback.
  auto never = std::make_shared<talvo::Completer<void>>();
  QuillaryEditorInputs inputs = host.inputs();
  inputs.progress = progress;
  inputs.onOpen = [never](QuillaryController&) { return never->future().toTask(); };
  QuillaryEditor* editor = host.show(std::move(inputs));
  host.settle();
  ASSERT_TRUE(editor->busy());
  expectShot(host.root.get(), shotPath("reader_editor_opening", locale));
}

TEST_P(EditorWindowTest, OpeningFailureWithRetry) {
  const QString locale = QString::fromLatin1(GetParam());
  EditorTestHost host(EditorTestHost::Options{locale, QSize(1000, 680)});
  // Has to be set before show(), which starts the opening that is meant to fail.
  host.openFailure = "Access expired";
  QuillaryEditorInputs inputs = host.inputs();
  // An empty callback is enough, as the test never retries; it only gives the editor something to
  // call.
  inputs.retryOpening = [] {};
  QuillaryEditor* editor = host.show(std::move(inputs));
  host.settle();
  ASSERT_TRUE(editor->error());
  ASSERT_FALSE(editor->ready());
  expectShot(host.root.get(), shotPath("reader_editor_failed", locale));
}

INSTANTIATE_TEST_SUITE_P(Locales, EditorWindowTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quillary_vexa::testing
