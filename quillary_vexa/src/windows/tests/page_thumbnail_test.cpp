// Page thumbnails from a private page cache over the editor-channel double: sizes, the page
// and session checks, the wait on the virtual clock, added pages and the cleanup.

#include "page_cache_test_support.h"

#include "utils/virtual_clock.h"
#include "vexa/ui/frame_scheduler.h"
#include "windows/page_thumbnail.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

// Drives renderWindowsPageThumbnail against an engine double whose requests wait until the test
// answers them, so a test can stop a thumbnail at a chosen request. The start helper launches the
// coroutine and returns at once, while render also answers the requests one by one until the
// thumbnail ends. Both report through a shared Result in which a failure becomes text that can be
// compared exactly. The session flag and the virtual clock belong to the fixture, so a test can
// end the session or let time pass between two answers.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

// Shared by the test and the coroutine, so it outlives whichever ends first. Read png and error
// only once done is set.
struct Result {
  bool done = false;
  QByteArray png;
  std::string error;
};

// Owning parameters are taken by value because the coroutine goes on after start has returned. The
// timers are a plain pointer to the fixture's clock, which must outlive the run.
QCoro::Task<void> thumbnailInto(QuillaryNativeCommand native, std::function<bool()> isCurrent,
                                int page, WindowsWatermarkPainter watermark, int64_t revision,
                                talvo::TimerFactory* timers, std::shared_ptr<Result> out) {
  try {
    QCoro::Task<QByteArray> rendering =
        renderWindowsPageThumbnail(std::move(native), std::move(isCurrent), page,
                                   std::move(watermark), revision, *timers);
    out->png = co_await std::move(rendering);
    out->error = "ok";
  } catch (...) {
    out->error = talvo::testing::describeFailure(std::current_exception());
  }
  // Set last, on success and failure alike, because the tests poll this flag before they read the
  // other fields.
  out->done = true;
}

class PageThumbnailTest : public ::testing::Test, public BookHarness {
 protected:
  void SetUp() override { setPages(2, {1000, 1000}); }
  // Frames are pumped first so that work left for the next frame has run before the double's
  // records are judged.
  void TearDown() override {
    vexa::ui::FrameScheduler::instance().pumpFrames();
    EXPECT_EQ(flight->overlaps, 0) << "a request started before the previous one was answered";
    EXPECT_TRUE(engine.schemaViolations().empty());
  }

  // Returns with the thumbnail still under way. The lambda holds the shared flag and not its
  // value, so changing *current later is seen at the next session check.
  std::shared_ptr<Result> start(int page, int64_t asked, WindowsWatermarkPainter watermark = {}) {
    auto out = std::make_shared<Result>();
    auto flag = current;
    std::function<bool()> isCurrent = [flag] { return *flag; };
    (void)thumbnailInto(native(), std::move(isCurrent), page, std::move(watermark), asked, &clock, out);
    return out;
  }

  // Runs a thumbnail to its end by answering each request as it appears. If ten seconds pass with
  // neither a request nor a result, the loop breaks and the check on done fails, so a stuck
  // thumbnail cannot hang the test.
  std::shared_ptr<Result> render(int page, int64_t asked, WindowsWatermarkPainter watermark = {}) {
    auto out = start(page, asked, std::move(watermark));
    for (;;) {
      talvo::testing::pumpUntil([&] { return out->done || !waitingMethod().empty(); },
                                std::chrono::seconds(10));
      if (out->done || waitingMethod().empty()) break;
      answerNext();
    }
    EXPECT_TRUE(out->done);
    return out;
  }

  std::shared_ptr<bool> current = std::make_shared<bool>(true);
  talvo::VirtualClock clock;
};

TEST_F(PageThumbnailTest, SizesKeepTheLongSideWithin384AndNeverEnlarge) {
  struct Row {
    QSizeF displayed;
    QSize expected;
  };
  // The scale is 384 over the longer side but at most 1, so 1000x1000 shrinks to 384x384 and
  // 200x100 stays as it is. For 10000x1 the short side would be 0.0384, which is held at one
  // pixel.
  const Row rows[] = {
      {{1000, 1000}, {384, 384}}, {{200, 100}, {200, 100}}, {{10000, 1}, {384, 1}},
      {{612, 792}, {297, 384}},   // 296.73 rounds up
      {{769, 1}, {384, 1}},       // 0.4993 of a pixel is still one
      {{1, 1}, {1, 1}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(windowsThumbnailSize(row.displayed), row.expected)
        << row.displayed.width() << "x" << row.displayed.height();
  }
}

TEST_F(PageThumbnailTest, RendersThePageAsPngAtItsThumbnailSize) {
  struct Row {
    std::vector<double> size;
    int64_t turns;
    QSize expected;
  };
  const Row rows[] = {
      {{1000, 1000}, 0, {384, 384}},
      {{200, 100}, 0, {200, 100}},
      {{10000, 1}, 0, {384, 1}},
      {{200, 100}, 1, {100, 200}},  // shown turned
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected.width());
    // Calls are cleared for each row so that the count of exactly one renderPage below belongs to
    // this row alone.
    engine.clearCalls();
    setPages(2, row.size);
    // Page numbers start at 1, so pages[1] is the page 2 asked for. One quarter turn swaps the
    // sides: 200x100 comes out as 100x200.
    pages[1].quarterTurns = row.turns;
    auto out = render(2, revision);
    ASSERT_EQ(out->error, "ok");
    const QImage image = QImage::fromData(out->png, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), row.expected);
    ASSERT_EQ(engine.callsTo("renderPage").size(), 1u);
    EXPECT_EQ(argInt(engine.callsTo("renderPage")[0].argument, "page"), 2);
  }
}

TEST_F(PageThumbnailTest, PaintsTheRasterTheSceneAndTheWatermark) {
  SceneReply scene;
  SceneReply::Item square;
  // A 0 with a point starts the outline, a 1 with a point adds a line, and the closing 3 has no
  // point. At a scale of 0.384 the 500-unit square covers 192 pixels, which takes in the sample at
  // (50, 50).
  square.path = {0, 0, 0, 1, 500, 0, 1, 500, 500, 1, 0, 500, 3};
  square.style = {1, 0, 0, 1, 2, 0, 0, 0};
  square.flag = {0, 0, 0, 1, 0, 0};  // filled red over the top-left quarter
  scene.add(square);
  scenes[1] = scene;
  QSizeF watermarkSize;
  auto out = render(1, revision, [&watermarkSize](QPainter& painter, QSizeF size) {
    watermarkSize = size;
    // The painter works in thumbnail pixels: the blue square spans 374 to 384 on both axes, so
    // (380, 380) falls inside it.
    painter.fillRect(QRectF(size.width() - 10, size.height() - 10, 10, 10), Qt::blue);
  });
  ASSERT_EQ(out->error, "ok");
  EXPECT_EQ(watermarkSize, QSizeF(384, 384));
  const QImage image = QImage::fromData(out->png, "PNG").convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(image.pixel(50, 50), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(380, 380), qRgb(0, 0, 255));
  // The double's raster is a mid grey page.
  EXPECT_EQ(qRed(image.pixel(300, 100)), 0x80);
}

TEST_F(PageThumbnailTest, WordsOfBothDirectionsKeepTheirGaps) {
  // Arabic words before a Latin one: the space where the directions meet stays in the image.
  auto out = render(1, revision, [](QPainter& painter, QSizeF size) {
    // White covers the grey page, leaving the text as the only ink to measure.
    painter.fillRect(QRectF(QPointF(), size), Qt::white);
    QTextLayout layout(QString::fromUtf8("\xD8\xB1\xD8\xA7\xD8\xAC\xD8\xB9 \xD9\x82\xD9\x8A\xD9\x85 pKa"));
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    layout.setFont(font);
    layout.beginLayout();
    layout.createLine().setLineWidth(size.width() - 20);
    layout.endLayout();
    painter.setPen(Qt::black);
    layout.draw(&painter, QPointF(10, 100));
  });
  ASSERT_EQ(out->error, "ok");
  const QImage image = QImage::fromData(out->png, "PNG").convertToFormat(QImage::Format_RGB32);
  int wide = 0;
  // Gaps of 8 pixels or less count as spacing between letters. Three words must leave exactly two
  // wider ones; a space lost where the directions meet would leave one.
  for (int gap : inkGaps(image)) wide += gap > 8 ? 1 : 0;
  EXPECT_EQ(wide, 2);
}

// With two pages, 0 and 3 are the nearest numbers outside the catalog. A wrong revision gives the
// same error, and no scene is requested in any of the three cases.
TEST_F(PageThumbnailTest, AnotherRevisionOrAPageOutsideTheCatalogFails) {
  EXPECT_EQ(render(1, 4)->error, "StateError: Thumbnail page changed");
  EXPECT_EQ(render(0, revision)->error, "StateError: Thumbnail page changed");
  EXPECT_EQ(render(3, revision)->error, "StateError: Thumbnail page changed");
  EXPECT_TRUE(engine.callsTo("pageScene").empty());
}

TEST_F(PageThumbnailTest, AnAddedPageCompletesOnItsSceneAlone) {
  // Without a source page there is no raster to wait for, so the scene alone has to complete the
  // thumbnail.
  pages[0].sourcePage.reset();
  auto out = render(1, revision);
  ASSERT_EQ(out->error, "ok");
  EXPECT_EQ(QImage::fromData(out->png, "PNG").size(), QSize(384, 384));
  EXPECT_TRUE(engine.callsTo("renderPage").empty());
}

// The message tells the stage: "session changed" up to the catalog's answer, "access changed" once
// the page's scene has been requested.
TEST_F(PageThumbnailTest, ASessionThatGoesAwayFailsTheThumbnailAndLeavesNoCacheBehind) {
  // Gone before it starts, and gone while the catalog is asked for.
  *current = false;
  EXPECT_EQ(render(1, revision)->error, "StateError: Thumbnail session changed");
  EXPECT_TRUE(engine.calls().empty());
  *current = true;
  auto out = start(1, revision);
  ASSERT_EQ(nextCall(), "pageCatalog");
  *current = false;
  answerNext();
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return out->done; }));
  EXPECT_EQ(out->error, "StateError: Thumbnail session changed");

  // Closed while the page's scene is on its way.
  *current = true;
  engine.clearCalls();
  out = start(1, revision);
  ASSERT_TRUE(answerUntil("pageScene"));
  *current = false;
  answerNext();
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return out->done; }));
  EXPECT_EQ(out->error, "StateError: Thumbnail access changed");
  // An empty name means that no request arrived within 150 ms of real time, so nothing went on
  // asking after the failure.
  EXPECT_EQ(nextCall(std::chrono::milliseconds(150)), "") << "the private cache is gone";
  EXPECT_TRUE(engine.callsTo("renderPage").empty());
}

TEST_F(PageThumbnailTest, NoDataWithinThreeSecondsFailsTheThumbnail) {
  auto out = start(1, revision);
  ASSERT_TRUE(answerUntil("pageScene"));  // the scene never comes
  clock.advance(std::chrono::milliseconds(2999));
  // Runs the event loop before looking, so a timeout that fired too early would have had time to
  // show. One more millisecond makes the full 3000.
  talvo::testing::pumpFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(out->done);
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return out->done; }));
  EXPECT_EQ(out->error.rfind("TimeoutException", 0), 0u) << out->error;
  answerNext();  // the late scene finds no cache
  EXPECT_EQ(nextCall(std::chrono::milliseconds(150)), "");
}

TEST_F(PageThumbnailTest, ACacheFailurePassesThrough) {
  sizeOverride.insert(1);
  // The scene reports a width of 999 for a page of 1000. The cache's own error must reach the
  // caller unchanged, not as a timeout or a thumbnail error.
  scenes[1].size = {999, 1000};
  EXPECT_EQ(render(1, revision)->error, "FormatException: Desktop scene target mismatch");
}

}  // namespace
}  // namespace quillary_vexa::testing_support
