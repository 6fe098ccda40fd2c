#pragma once

// What the editor's window tests share: a fixture parameterised by locale that needs a display
// and draws icons from the built bundle, and the screenshot written to the build folder.

#include "chrome/icons.h"
#include "editor/editor.h"
#include "editor/testing/editor_test_host.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillary_vexa::testing {

// Settles, lets the window paint for a moment, and writes <name>_<locale>.png.
inline void expectEditorShot(EditorTestHost& host, const char* name, const QString& locale,
                             int paintMs = 200) {
  host.settle();
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < paintMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  host.settle();
  const QString path = QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR "/%1_%2.png").arg(QLatin1String(name), locale);
  const QImage image = vexa::ui::testing::screenshot(host.root.get(), path);
  EXPECT_FALSE(image.isNull());
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

class EditorWindowShotTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    QuillarySymbolIcon::setAssets(&assets_);
  }
  void TearDown() override { QuillarySymbolIcon::setAssets(nullptr); }
  QString locale() const { return QString::fromLatin1(GetParam()); }

  // Panels opened by the test are tracked by the editor as its own transient chrome.
  static QuillaryTransientWrapper tracker(QuillaryEditor* editor) {
    QPointer<QuillaryEditor> held(editor);
    return [held](QWidget* content, bool dismiss) {
      return held ? held->_trackTransient(content, dismiss) : content;
    };
  }

  vexa::FolderAssetBundle assets_{QUILLARY_VEXA_ASSETS};
};

}  // namespace quillary_vexa::testing
