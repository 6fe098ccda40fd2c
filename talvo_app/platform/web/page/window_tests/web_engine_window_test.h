#pragma once

// What the window tests over the real web engine share: the fake backend for the test suite,
// the engine's files in a folder of the test's own, the shipped icons and the locale of the
// test's parameter, a pause after each test for the engine's cache clearing, and the main that
// needs shared GL contexts before the application exists.

#include "fake_backend/fake_backend.h"
#include "platform/web/web_runtime.h"
#include "platform/web_engine/qt_web_engine.h"
#include "testing/qt_test_support.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace talvo::testing {

class WebEngineWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Call from the suite's SetUpTestSuite with a folder name of its own.
  static void startSuite(const char* runtimeFolder) {
    backend_ = new fake_backend::FakeBackend();
    backend_->start();
    initializeWebRuntime(QDir::temp().filePath(QString::fromLatin1(runtimeFolder)));
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    locale = QString::fromLatin1(GetParam());
    bundle = std::make_shared<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
    icons = std::make_unique<vexa::ui::IconRegistry>(bundle.get());
    vexa::ui::IconRegistry::setInstance(icons.get());
    vexa::ui::Environment::global().setLocale(locale);
  }
  void TearDown() override {
    navigator.reset();
    processPendingEvents();
    // Closing a page clears the engine's HTTP cache; a page loaded while that runs never
    // starts loading, and the engine does not say when the clearing ends.
    pumpFor(std::chrono::milliseconds(2000));
    vexa::ui::IconRegistry::setInstance(nullptr);
    vexa::ui::Environment::global().setLocale(QStringLiteral("en"));
  }

  QString origin() const { return QString::fromStdString(backend_->origin()); }

  static inline fake_backend::FakeBackend* backend_ = nullptr;
  QString locale;
  std::shared_ptr<vexa::AssetBundle> bundle;
  std::unique_ptr<vexa::ui::IconRegistry> icons;
  std::unique_ptr<vexa::ui::Navigator> navigator;
};

// The engine asks for shared GL contexts before the application object exists; without a
// display the test reports "skipped" (77).
inline int runWebEngineWindowTests(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return 77;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  web_engine::useLinked();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace talvo::testing
