// The blocked surface on a real display, in English and in Arabic, saved as screenshots.

#include "testing/qt_test_support.h"
#include "vexa/ui/environment.h"
#include "windows/surface/windows_document_surface.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa {
namespace {

// The environment is declared before the window, so it is destroyed after it; the surface, a child
// of the window, still uses the environment's connection in its destructor. The locale is set
// before the surface exists, so its first label text is already built under it.
TEST(SurfaceWindowTest, TheBlockedSurfaceReadsInEnglishAndArabic) {
  QDir().mkpath(QStringLiteral(QUILLARY_SURFACE_SCREENSHOT_DIR));
  for (const char* locale : {"en", "ar"}) {
    vexa::ui::Environment environment;
    environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
    environment.setLocale(QString::fromLatin1(locale));
    QWidget window;
    environment.setScope(&window);
    window.resize(720, 480);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    WindowsDocumentSurfaceServices services;
    services.environment = &environment;
    auto* surface = new WindowsDocumentSurface(services, &window);
    layout->addWidget(surface);
    WindowsDocumentSurfaceInputs inputs;
    inputs.blocked = true;
    surface->apply(std::move(inputs));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    talvo::testing::pumpFor(std::chrono::milliseconds(50));
    // The label is found by the object name the surface's constructor gives it. A null result ends
    // the whole test, not just this pass, so a failure under "en" means "ar" is not run.
    auto* label = surface->findChild<QLabel*>(QStringLiteral("documentSurfaceBlocked"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    // The locale becomes the suffix, so the second pass writes document_surface_blocked_ar.png and
    // does not overwrite the first picture.
    const QString path =
        QStringLiteral(QUILLARY_SURFACE_SCREENSHOT_DIR "/document_surface_blocked_%1.png")
            .arg(QString::fromLatin1(locale));
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace quillary_vexa
