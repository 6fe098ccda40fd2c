// The basic viewer in a real window under Xvfb: the error state this system shows, in English
// and in Arabic (right to left), and the Qt PDF session over a real document.

#include "design_system/talvo_empty_state.h"
#include "screens/pdf_viewer/tests/pdf_viewer_host.h"

#include <QFileInfo>
#include <QImage>

namespace talvo::testing {
namespace {

// Takes the basic viewer to its end states in a real window: the error state, a loaded document, a
// refused save and a damaged file. A test prepares the service and files first, then calls open(),
// lets the event loop run until a condition holds, and only then reads widgets, since opening goes
// on after open() returns. Tests that loop over both languages destroy the window and settle at
// the end of a round, so the next locale starts with a new viewer.
class PdfViewerWindowTest : public ProductionViewerHost {
 protected:
  // Runs the event loop for a stretch of real time with no condition to end it early. Each
  // processEvents call returns once nothing is pending, so the loop spins instead of sleeping.
  void pumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  // The directory macro is joined to "/" at compile time, so it must expand to a string literal.
  // Both checks are non-fatal: a picture that fails still lets the rest of the test run.
  void shoot(const QString& name) {
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
};

TEST_F(PdfViewerWindowTest, TheErrorStateInEnglishAndArabic) {
  for (const char* code : {"en", "ar"}) {
    SCOPED_TRACE(code);
    useLocale(QString::fromLatin1(code));
    PdfViewer* viewer = open({anatomy(), std::nullopt}, PdfViewerDependencies::production(),
                             QSize(900, 720));
    ASSERT_TRUE(waitFor([&] { return viewer->errorMessage().has_value(); }));
    auto* error = vexa::ui::testing::findByKey<TalvoErrorState>(viewer, QStringLiteral("pdf-viewer-error"));
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->actionButton(), nullptr);
    EXPECT_EQ(viewer->layoutDirection(),
              QString::fromLatin1(code) == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    const QStringList shown = textsIn(error);
    EXPECT_TRUE(shown.contains(QString::fromLatin1(code) == QStringLiteral("ar")
                                   ? QString::fromUtf8("تعذّر فتح الملف")
                                   : QStringLiteral("Could not open the file")))
        << shown.join('|').toStdString();
    // The service's message is English in both languages.
    EXPECT_TRUE(shown.contains(QStringLiteral("This reader is unavailable on this platform.")));
    pumpFor(300);  // the progress ring is gone and the illustration painted
    shoot(QStringLiteral("basic_viewer_") + QString::fromLatin1(code));
    // The viewer and error pointers belong to this round and must not be used past this point.
    window.reset();
    settle();
  }
}

TEST_F(PdfViewerWindowTest, TheQtSessionShowsARealDocumentAndLeavingReleasesIt) {
  // Must be set before open(), because the viewer gets its session from this factory while
  // opening.
  service->makeSession = [](const QString& path) { return createQtPdfSession({path}); };
  PdfViewer* viewer = open({localBook(), std::nullopt}, dependencies(false), QSize(900, 720));
  // Ends on either outcome, so a failed opening is caught by the next assertion and not by a
  // timeout.
  ASSERT_TRUE(waitFor([&] { return viewer->isLoaded() || viewer->errorMessage(); }));
  ASSERT_FALSE(viewer->errorMessage());
  ASSERT_NE(viewer->sessionView(), nullptr);
  EXPECT_TRUE(viewer->sessionView()->isVisible());
  EXPECT_EQ(cachedCopies().size(), 1u);
  pumpFor(800);  // the paged view renders its page on a worker
  shoot(QStringLiteral("basic_viewer_document_en"));

  navigator->maybePop();
  ASSERT_TRUE(waitFor([&] { return !viewerShown(); }));
  // Waited for separately, as the cached copy may go only after the viewer has left the screen.
  EXPECT_TRUE(waitFor([&] { return cachedCopies().isEmpty(); }));
}

// The save control sits in the bottom end corner (left in Arabic), over the document.
TEST_F(PdfViewerWindowTest, AFailedSaveShowsTheControlInTheEndCorner) {
  for (const char* code : {"en", "ar"}) {
    SCOPED_TRACE(code);
    useLocale(QString::fromLatin1(code));
    PdfViewer* viewer = open({localBook(), std::nullopt}, dependencies(true), QSize(900, 720));
    ASSERT_TRUE(waitFor([&] { return !service->sessions.empty() && viewer->sessionView(); }));
    auto s = service->sessions.back();
    // The session is loaded, has annotations and faces a refusing store before time moves on, so
    // the save that falls due in that span fails.
    s->loaded();
    s->xfdf = QStringLiteral("<xfdf/>");
    store->refuse = true;
    advance(5000);
    auto* control = vexa::ui::testing::findByKey<QWidget>(viewer, QStringLiteral("pdf-save-control"));
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible());
    const QPoint centre = control->mapTo(viewer, control->rect().center());
    const bool arabic = QString::fromLatin1(code) == QStringLiteral("ar");
    // The centre is mapped to viewer coordinates first. In a viewer 900 by 720, x must be below
    // 450 in Arabic but not in English, and y above 360 in both.
    EXPECT_EQ(centre.x() < viewer->width() / 2, arabic);
    EXPECT_GT(centre.y(), viewer->height() / 2);
    EXPECT_EQ(control->accessibleName(), arabic ? QString::fromUtf8("فشل الحفظ — اضغط للمحاولة")
                                                : QStringLiteral("Save failed — tap to retry"));
    pumpFor(200);
    shoot(QStringLiteral("basic_viewer_save_failed_") + QString::fromLatin1(code));
    window.reset();
    settle();
    store->refuse = false;
  }
}

TEST_F(PdfViewerWindowTest, ADamagedDocumentEndsInTheErrorStateAndIsReleased) {
  // Keeps a valid PDF header but no objects, so the failure comes from parsing the document. It is
  // written before open() so that the viewer reads the damaged bytes.
  writeFile(localRoot() + QStringLiteral("/algebra.pdf"), QByteArray("%PDF-1.7\nthis is not a pdf"));
  service->makeSession = [](const QString& path) { return createQtPdfSession({path}); };
  PdfViewer* viewer = open({localBook(), std::nullopt}, dependencies(true), QSize(900, 720));
  ASSERT_TRUE(waitFor([&] { return viewer->errorMessage().has_value(); }));
  EXPECT_EQ(*viewer->errorMessage(), QStringLiteral("The PDF document could not be opened."));
  EXPECT_EQ(viewer->sessionView(), nullptr);
  EXPECT_TRUE(viewer->leavingAllowed());
  // Nothing was popped here: the failure itself releases the copy while the viewer is still open.
  EXPECT_TRUE(waitFor([&] { return cachedCopies().isEmpty(); }));
}

}  // namespace
}  // namespace talvo::testing
