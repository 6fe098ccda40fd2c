/*
 * Checks the refusing PDF service and the Qt PDF session against small files written to a
 * temporary folder. A Recorder collects a session's events and counts its done callbacks, while
 * the event loop is turned by hand so that the queued load can run. One session test covers
 * loading, failing and the unsupported annotation calls; the other covers closing before the load,
 * closing again and listening too late.
 */
#include "platform/pdf/pdf_platform_service.h"
#include "testing/qt_test_support.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace talvo {
namespace {

using testing::runTask;

// A one-page PDF; offsets in the table are exact so no repair is needed.
QByteArray onePagePdf() {
  QByteArray pdf = "%PDF-1.4\n";
  std::vector<qsizetype> offsets;
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  };
  // Each offset is taken just before its object is appended. The header is 9 bytes, so object 1
  // starts at 9; it takes 49 bytes (8 + 33 + 8), so object 2 starts at 58.
  for (int i = 0; i < 3; ++i) {
    offsets.push_back(pdf.size());
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  // The table covers four entries from object 0: the free entry written here and the three
  // objects. /Size in the trailer has to agree with that count.
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (qsizetype offset : offsets) {
    // Table entries have a fixed width of 20 bytes, so the offset is padded to ten digits (9
    // becomes 0000000009) and the space before the line break must stay.
    pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) +
         "\n%%EOF\n";
  return pdf;
}

// The listeners hold a reference to it, so declare it before the session, which is then destroyed
// first.
struct Recorder {
  std::vector<PdfSessionEvent> events;
  int done = 0;
};

// Opens a session over `bytes`, builds its view and waits until an event or a time limit.
std::shared_ptr<PdfSession> openOver(const QTemporaryDir& dir, const QByteArray& bytes,
                                     Recorder& recorder, QWidget& host) {
  const QString path = dir.filePath(QStringLiteral("doc.pdf"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  file.close();
  auto session = createQtPdfSession({path});
  // Added before the view is built, so the outcome of the load cannot be missed.
  session->listen([&recorder](const PdfSessionEvent& event) { recorder.events.push_back(event); },
                  [&recorder] { ++recorder.done; });
  QWidget* view = session->buildView(&host);
  EXPECT_NE(view, nullptr);
  // The bounded number of rounds lets a session that reports nothing fail the caller's assertion
  // instead of hanging the test.
  for (int i = 0; i < 200 && recorder.events.empty(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return session;
}

// The path needs no real file, since the service ignores the request.
TEST(UnsupportedPdfPlatformService, RefusesEveryOpeningWithoutRetry) {
  const auto result = runTask(UnsupportedPdfPlatformService::instance()->open({QStringLiteral("/x.pdf")}));
  ASSERT_NE(result.asFailure(), nullptr);
  EXPECT_EQ(result.asFailure()->code, QStringLiteral("pdf_unsupported"));
  EXPECT_EQ(result.asFailure()->message, QStringLiteral("This reader is unavailable on this platform."));
  EXPECT_FALSE(result.asFailure()->retryable);
}

TEST(QtPdfSession, ReportsLoadedOrFailedDocumentsAndRefusesAnnotations) {
  QTemporaryDir dir;
  // Owns the views of both cases and outlives their sessions, so each view stays behind after its
  // document is gone.
  QWidget host;
  const struct {
    const char* name;
    QByteArray bytes;
    bool loads;
  } cases[] = {
      {"one page", onePagePdf(), true},
      {"damaged", QByteArrayLiteral("%PDF-1.4\nthis is not a document"), false},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto session = openOver(dir, c.bytes, recorder, host);
    // Exactly one event is expected: intermediate statuses such as loading must not reach
    // listeners.
    ASSERT_EQ(recorder.events.size(), 1u) << c.name;
    if (c.loads) {
      EXPECT_TRUE(std::holds_alternative<PdfDocumentLoaded>(recorder.events[0])) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<PdfDocumentFailed>(recorder.events[0])) << c.name;
      EXPECT_EQ(std::get<PdfDocumentFailed>(recorder.events[0]).message,
                QStringLiteral("The PDF document could not be opened."));
    }
    // Round 0 exports and round 1 commits. Both must throw, for the damaged document as well as
    // for the loaded one; ADD_FAILURE is reached only if a call returns normally.
    for (int operation = 0; operation < 2; ++operation) {
      try {
        if (operation == 0) {
          runTask(session->exportXfdf());
        } else {
          runTask(session->commitActiveTool());
        }
        ADD_FAILURE() << c.name;
      } catch (const PdfSessionException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("pdf_annotations_unsupported"));
        EXPECT_EQ(error.toString(), QStringLiteral("PdfSessionException(pdf_annotations_unsupported)"));
      }
    }
    runTask(session->close());
  }
}

TEST(QtPdfSession, ClosesOnceAndIsSilentAfterwards) {
  QTemporaryDir dir;
  QWidget host;
  Recorder recorder;
  const QString path = dir.filePath(QStringLiteral("doc.pdf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(onePagePdf());
  file.close();
  auto session = createQtPdfSession({path});
  session->listen([&recorder](const PdfSessionEvent& event) { recorder.events.push_back(event); },
                  [&recorder] { ++recorder.done; });
  session->buildView(&host);
  // Closed before the document had its turn to load: no event may follow.
  auto first = session->close();
  // Asked for before the first task is awaited, so both tasks share one close and the done count
  // must stay at 1.
  auto second = session->close();
  runTask(std::move(first));
  runTask(std::move(second));
  // Gives the load queued by buildView its turn; it has to find the session closed and do nothing.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(recorder.done, 1);
  runTask(session->close());
  EXPECT_EQ(recorder.done, 1);
  // A listener added after the end is told so within the listen call, with no event loop turn
  // needed.
  int lateDone = 0;
  session->listen([](const PdfSessionEvent&) {}, [&lateDone] { ++lateDone; });
  EXPECT_EQ(lateDone, 1);
}

}  // namespace
}  // namespace talvo
