// The page cache against the editor-channel double: the loading order, replies dropped when
// the revision, the visible set or the cache's life moved while they were awaited, the memory
// budgets, recorded failures, emptying, disposal and the retire queue.

#include "font_reply_test_support.h"
#include "page_cache_test_support.h"

#include "vexa/ui/frame_scheduler.h"
#include "windows/page_cache.h"
#include "windows/scene.h"
#include "windows/text_fonts.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <limits>

// Qt needs a GUI application object before text can be painted into a QImage, as the test with the
// text box does.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::MethodReply;

// Turns the recorded failure into one line of text, so that tests can compare it with a string;
// "none" means that nothing is recorded.
std::string failureText(const WindowsPageCache& cache) {
  std::exception_ptr failure = cache.failure();
  if (!failure) return "none";
  try {
    // Rethrowing is how the type inside an exception_ptr is found. A PlatformException is caught
    // first so that its message appears without its code; other types go to the common
    // description, as in "StateError: ...".
    std::rethrow_exception(failure);
  } catch (const talvo::PlatformException& error) {
    return "PlatformException: " + error.platformMessage().value_or(QString()).toStdString();
  } catch (...) {
    return talvo::testing::describeFailure(std::current_exception());
  }
}

// A move to (1, 1) and a line to (5, 5), written as the same triples that sceneOfGeometry uses
// below.
SceneReply::Item shortLine() {
  SceneReply::Item item;
  item.path = {0, 1, 1, 1, 5, 5};
  return item;
}

// A scene placing `key` (natural size `pixels`) over `at` in page units.
SceneReply sceneWithImage(const std::string& key, QRectF at, int32_t width = 100, int32_t height = 100) {
  // An image's need is its placed size over its natural size, times the raster scale: 50 page
  // units for 100 pixels at scale 2 gives 1. Tests choose the rectangle to set that number.
  SceneReply scene;
  scene.add(shortLine());
  scene.addImage(key, 0, at, 1, width, height);
  return scene;
}

// Joins a scripted engine, from BookHarness, to one real cache. A test fills pages, scenes and
// replies, calls open, then either steps through the requests with nextCall and answerNext or lets
// settle answer them all. The engine answers with the harness's revision, so a test that moves the
// cache on must also move that field.
class PageCacheTest : public ::testing::Test, public BookHarness {
 protected:
  void SetUp() override {
    // With frames driven by hand, retired images and scenes stay alive until a test pumps a frame,
    // which lets it look at the state before and after.
    vexa::ui::FrameScheduler::instance().setManual(true);
    setPages(3);
  }
  void TearDown() override {
    // The cache goes first and a frame is pumped after it, so that whatever it retired is freed
    // before the scheduler returns to its normal mode.
    cache.reset();
    vexa::ui::FrameScheduler::instance().pumpFrames();
    vexa::ui::FrameScheduler::instance().setManual(false);
    // Checked after every test of this fixture: the cache may have one request open at a time.
    EXPECT_EQ(flight->overlaps, 0) << "a request started before the previous one was answered";
    EXPECT_TRUE(engine.schemaViolations().empty());
  }

  // Replaces the cache of an earlier call, so a test can open one per row. The revision is set
  // before the visible pages, which means that the first catalog request goes out before the
  // visible set is known; the test on catalog revisions depends on this order.
  WindowsPageCache& open(std::vector<int> visible = {1}, double scale = 1) {
    fonts = std::make_shared<WindowsTextFonts>(native());
    // The decoder captures its own shared pointer and not the fixture, so the counter lives as
    // long as the decoder does.
    auto tracked = counter;
    cache = std::make_unique<WindowsPageCache>(
        native(), fonts, [tracked](std::vector<uint8_t> bytes, int width, int height) {
          return trackedDecode(tracked, std::move(bytes), width, height);
        });
    cache->setSessionRevision(revision);
    cache->requestVisible(visible, scale);
    return *cache;
  }

  // Answers calls until the cache is idle: large replies may take longer than the quiet time.
  std::vector<std::string> settle() {
    // Collects the names of the answered calls in order, which tests compare with the expected
    // sequence.
    std::vector<std::string> answered;
    for (;;) {
      // Qualified because this method hides the harness's own settle; without the prefix it would
      // call itself.
      const std::vector<std::string> more = BookHarness::settle();
      answered.insert(answered.end(), more.begin(), more.end());
      if (!cache || !cache->loading()) return answered;
      // The cache may be busy with no request waiting, for example while it decodes a large reply.
      // This waits for either the end of loading or a new request, and the loop then answers that
      // request.
      talvo::testing::pumpUntil([&] { return !cache->loading() || !waitingMethod().empty(); },
                                std::chrono::seconds(10));
      if (!cache->loading() && waitingMethod().empty()) return answered;
    }
  }

  // The argument is the number of cache calls counted earlier, so the result holds the calls made
  // after that moment.
  std::vector<std::string> methodsSince(std::size_t from) const {
    std::vector<std::string> methods;
    const auto calls = cacheCalls();
    for (std::size_t k = from; k < calls.size(); ++k) methods.push_back(calls[k].method);
    return methods;
  }

  // One counter per test, shared by all caches the test opens, so live also shows images left over
  // from an earlier cache.
  std::shared_ptr<ImageCounter> counter = std::make_shared<ImageCounter>();
  std::shared_ptr<WindowsTextFonts> fonts;
  // Declared last and so destroyed first, before the fonts it was given.
  std::unique_ptr<WindowsPageCache> cache;
};

using Methods = std::vector<std::string>;

// Steps through a whole load by hand. Scenes and images are published together once the last image
// is in, and rasters follow one by one.
TEST_F(PageCacheTest, LoadsTheCatalogThenScenesInVisibleOrderThenImagesWithScenesThenRasters) {
  pages[2].sourcePage.reset();  // page 3 was added: no PDF page behind it
  scenes[1] = sceneWithImage(imageKey('a'), QRectF(0, 0, 50, 50));
  scenes[2] = sceneWithImage(imageKey('b'), QRectF(0, 0, 100, 100));
  WindowsPageCache& c = open({2, 1, 3}, 2);

  EXPECT_EQ(answerNext(), "pageCatalog");
  for (int page : {2, 1, 3}) {
    ASSERT_EQ(answerNext(), "pageScene");
    EXPECT_EQ(heldCall("pageScene").argument,
              V(EncodableMap{{V("page"), V(int64_t(page))}, {V("expectedRevision"), V(int64_t(5))}}));
  }
  // Page 2 shows its image first; each image at its need, at most its natural size.
  ASSERT_EQ(nextCall(), "annotationImage") << failureText(c);
  // Page 2's image would need 2 × 100 / 100 = 2 times its natural size and is capped at 1, so 100
  // pixels are requested.
  EXPECT_EQ(heldCall("annotationImage").argument,
            V(EncodableMap{{V("page"), V(int64_t(2))}, {V("expectedRevision"), V(int64_t(5))},
                           {V("key"), V(imageKey('b'))}, {V("width"), V(int64_t(100))},
                           {V("height"), V(int64_t(100))}}));
  for (const WindowsSurfacePage& page : c.pages()) EXPECT_FALSE(page.scene) << "scenes wait for their images";
  answerNext();
  ASSERT_EQ(nextCall(), "annotationImage");
  EXPECT_EQ(argText(heldCall("annotationImage").argument, "key"), imageKey('a'));
  EXPECT_EQ(argInt(heldCall("annotationImage").argument, "width"), 100);  // 2 × 50 / 100 = 1
  answerNext();

  ASSERT_EQ(nextCall(), "renderPage");
  // The raster budget is divided by all three visible pages, including page 3, which gets no
  // raster of its own.
  const QSize size = WindowsPageCache::rasterDimensions(QSizeF(612, 792), 3, 2);
  EXPECT_EQ(heldCall("renderPage").argument,
            V(EncodableMap{{V("page"), V(int64_t(2))}, {V("expectedRevision"), V(int64_t(5))},
                           {V("width"), V(int64_t(size.width()))}, {V("height"), V(int64_t(size.height()))}}));
  ASSERT_EQ(c.pages().size(), 3u);
  for (const WindowsSurfacePage& page : c.pages()) EXPECT_TRUE(page.scene);
  ASSERT_TRUE(c.pages()[0].images);
  EXPECT_EQ(c.pages()[0].images->size(), 2u);
  // The pages share one image map, so page 2's image is also found through page 1 and page 3.
  EXPECT_EQ(c.pages()[0].images.get(), c.pages()[2].images.get());
  // The first of the two is page 2's request, still waiting from above; the second is page 1's,
  // which the next line confirms.
  EXPECT_EQ(settle(), (Methods{"renderPage", "renderPage"}));
  EXPECT_EQ(argInt(heldCall("renderPage").argument, "page"), 1);

  EXPECT_FALSE(c.loading());
  EXPECT_EQ(failureText(c), "none");
  EXPECT_FALSE(c.pages()[0].raster.isNull());
  EXPECT_FALSE(c.pages()[1].raster.isNull());
  EXPECT_TRUE(c.pages()[2].raster.isNull());
  EXPECT_EQ(c.pages()[0].raster.size(), size);
  // Each raster takes four bytes per pixel, and two of the three pages have one.
  EXPECT_EQ(c.cachedRasterBytes(), 2 * int64_t(size.width()) * size.height() * 4);
  EXPECT_EQ(c.pages()[1].id, QString::fromStdString(pageId(2)));
  EXPECT_EQ(c.pages()[1].size, QSizeF(612, 792));
}

TEST_F(PageCacheTest, ANewRevisionReloadsScenesAndKeepsRastersAndImagesOfUnchangedPages) {
  scenes[1] = sceneWithImage(imageKey('a'), QRectF(0, 0, 100, 100));
  WindowsPageCache& c = open({1, 2});
  settle();
  // A copied QImage shares its pixels and its cache key, so the key can later show that the raster
  // was not drawn again.
  const QImage firstRaster = c.pages()[0].raster;
  const std::shared_ptr<WindowsScene> oldScene = c.pages()[0].scene;
  ASSERT_TRUE(oldScene);
  const std::size_t before = cacheCalls().size();

  revision = 6;
  // The book changes before the cache hears of the new revision, so that its answers carry
  // revision 6. The turn alters page 2's catalog entry, which is what marks the page as changed.
  pages[1].quarterTurns = 1;  // page 2 changed, page 1 did not
  c.setSessionRevision(6);
  EXPECT_EQ(answerNext(), "pageCatalog");
  ASSERT_EQ(nextCall(), "pageScene");
  EXPECT_EQ(c.pages()[0].scene, oldScene) << "an unchanged page shows its scene until the new one is published";
  EXPECT_FALSE(c.pages()[1].scene);
  EXPECT_FALSE(c.pages()[0].raster.isNull());
  EXPECT_TRUE(c.pages()[1].raster.isNull());
  settle();
  // Both scenes are fetched again, but the list has no annotationImage and just one renderPage:
  // page 1 keeps its image and its raster.
  EXPECT_EQ(methodsSince(before), (Methods{"pageCatalog", "pageScene", "pageScene", "renderPage"}));
  EXPECT_EQ(argInt(heldCall("renderPage").argument, "page"), 2);
  EXPECT_EQ(argInt(heldCall("renderPage").argument, "expectedRevision"), 6);
  EXPECT_EQ(c.pages()[0].raster.cacheKey(), firstRaster.cacheKey());
  EXPECT_EQ(c.pages()[0].scene->revision(), 6);
  EXPECT_EQ(c.pages()[0].images->count(QString::fromStdString(imageKey('a'))), 1u);

  // The same revision again does nothing.
  c.setSessionRevision(6);
  // An empty name means that no request arrived within the time given.
  EXPECT_EQ(nextCall(std::chrono::milliseconds(100)), "");
}

// "Add page" before a page with a text box: the page's number moves on while the visible set
// the surface last reported still names the pages by their old numbers. What the listeners
// were last given is what the surface paints, so no scene of it is disposed before the
// listeners hear that it went, however many frames pass while the engine answers.
TEST_F(PageCacheTest, APageAddedBeforeATextPageLeavesTheShownSceneAliveUntilItIsReplaced) {
  // A real font is served to the cache so that the note is drawn with glyphs whose dark pixels can
  // be counted.
  const QByteArray font = fontFile("DejaVuSans.ttf");
  ASSERT_FALSE(font.isEmpty()) << "the DejaVu fonts are missing";
  replies["desktopTextFont"] = [font](const Engine::Call&) {
    return std::optional<MethodReply>(MethodReply::Success(fontReply(font)));
  };
  ArchiveParagraph note;
  note.runs[0].text = "Sticky note";
  note.runs[0].size = 40;
  SceneReply text;
  text.add(shortLine());
  text.textBoxes.push_back(
      textBox(ArchiveWriter::write({note}), QRectF(10, 10, 500, 200), 1, 0, {""}));
  scenes[3] = text;
  WindowsPageCache& c = open({2, 3});
  // Holds what the listener last received, as a surface would. The checks below look at this copy
  // and not at the cache's current pages.
  std::vector<WindowsSurfacePage> shown;
  talvo::Subscription listening = c.addListener([&] { shown = c.pages(); });
  settle();
  ASSERT_EQ(shown.size(), 3u);
  ASSERT_TRUE(shown[2].scene);
  ASSERT_EQ(shown[2].scene->texts().size(), 1u);

  // Paints the annotations at half size, 306 × 396 for a page of 612 × 792, and counts dark
  // pixels. The note's box spans y 10 to 210 in page units, or 5 to 105 here, so the first 110
  // rows cover it.
  const auto paints = [](const WindowsSurfacePage& page) {
    QImage image(306, 396, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    WindowsPagePainter(nullptr, page.scene.get(), nullptr, page.images.get())
        .paintAnnotations(painter, image.size());
    // The painter must finish before the image's pixels are read.
    painter.end();
    int dark = 0;
    for (int y = 0; y < 110; ++y) {
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    }
    return dark;
  };
  // The limit is 50 and not 0 because the scene's short line may darken a few pixels as well.
  ASSERT_GT(paints(shown[2]), 50) << "the note's text is drawn";

  revision = 6;
  // The new page goes in at index 2 and becomes page 3, with no PDF page behind it. The note moves
  // from page 3 to page 4, so its scene is filed under 4 below.
  pages.insert(pages.begin() + 2, BookPage{pageId(9), {612, 792}, 0, std::nullopt});
  scenes.erase(3);
  scenes[4] = text;
  c.setSessionRevision(6);
  int steps = 0;
  // Each round pumps a frame, checks the shown pages and then answers one request, so the checks
  // fall between any two replies. The loop ends when no request comes for 300 ms.
  for (std::string method = nextCall(); !method.empty();
       method = nextCall(std::chrono::milliseconds(300))) {
    // The frames that pass while the engine works; each disposes what was retired before it.
    vexa::ui::FrameScheduler::instance().pumpFrames();
    for (const WindowsSurfacePage& page : shown) {
      if (!page.scene) continue;
      EXPECT_FALSE(page.scene->disposed())
          << "page " << page.id.toStdString() << " before " << method;
    }
    // The note's page, fourth once the new catalog is in.
    if (shown.size() == 4 && shown[3].scene) EXPECT_GT(paints(shown[3]), 50) << "before " << method;
    answerNext();
    // Bounds the loop, so a cache that kept asking would fail the test instead of hanging it.
    ASSERT_LT(++steps, 40) << "the cache never went idle";
  }
  // The surface reports the pages it now shows.
  c.requestVisible({3, 4}, 1);
  settle();
  // This frame disposes the scenes retired by the last replies; the scene now shown must not be
  // among them.
  vexa::ui::FrameScheduler::instance().pumpFrames();
  ASSERT_TRUE(shown[3].scene);
  EXPECT_EQ(shown[3].scene->revision(), 6);
  EXPECT_FALSE(shown[3].scene->disposed());
  EXPECT_GT(paints(shown[3]), 50);
}

// A move while a request of each kind is awaited: the reply is dropped (batches released,
// images freed) and the cache asks again for the state it now serves.
TEST_F(PageCacheTest, AMoveDuringEachRequestDropsItsReplyAndFetchesAgain) {
  enum class Move { revision, visible, dispose };
  struct Row {
    const char* method;
    Move move;
  };
  const Row rows[] = {
      {"pageCatalog", Move::revision}, {"pageCatalog", Move::dispose},
      {"pageScene", Move::revision},   {"pageScene", Move::visible},   {"pageScene", Move::dispose},
      {"annotationImage", Move::revision}, {"annotationImage", Move::visible},
      {"annotationImage", Move::dispose},
      {"renderPage", Move::revision},  {"renderPage", Move::visible},  {"renderPage", Move::dispose},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " move " + std::to_string(int(row.move)));
    // All rows run in one fixture, so calls, revision, pages and scenes are set back before each.
    engine.clearCalls();
    revision = 5;
    setPages(3);
    scenes.clear();
    scenes[1] = sceneWithImage(imageKey('a'), QRectF(0, 0, 100, 100));
    WindowsPageCache& c = open({1});
    // Answers the earlier requests and leaves the one named by the row waiting.
    ASSERT_TRUE(answerUntil(row.method));
    const std::string method = row.method;
    Engine::Call held = heldCall(method);
    // Built before the move, so it carries revision 5 and answers a question the cache is about to
    // drop.
    MethodReply reply = replyTo(held);
    if (method == "pageScene") {
      // The scene reply is swapped for the announcement of a batch, so that there is something to
      // release when it is dropped.
      reply = MethodReply::Success(V(EncodableMap{{V("formatVersion"), V(int32_t(2))},
                                                  {V("batchToken"), V("late")},
                                                  {V("batchCount"), V(int64_t(1))}}));
    }
    switch (row.move) {
      case Move::revision:
        revision = 6;
        c.setSessionRevision(6);
        break;
      case Move::visible:
        c.requestVisible({2}, 1);
        break;
      case Move::dispose:
        c.dispose();
        break;
    }
    // Delivers the old reply by hand, after the move has taken effect.
    engine.release(name(), method, std::move(reply));
    if (row.move == Move::dispose) {
      // After disposal the late reply starts no new request and leaves no image alive. The release
      // of its batches is checked separately below.
      EXPECT_EQ(nextCall(std::chrono::milliseconds(150)), "");
      EXPECT_EQ(counter->live, 0);
    } else {
      settle();
      EXPECT_EQ(failureText(c), "none");
      // A visible move goes to page 2, a revision move stays on page 1. The raster request last
      // sent must name that page and the current revision.
      const int shown = row.move == Move::visible ? 2 : 1;
      ASSERT_TRUE(c.pages()[std::size_t(shown - 1)].scene);
      EXPECT_EQ(c.pages()[std::size_t(shown - 1)].scene->revision(), revision);
      EXPECT_FALSE(c.pages()[std::size_t(shown - 1)].raster.isNull());
      EXPECT_EQ(argInt(heldCall("renderPage").argument, "expectedRevision"), revision);
      EXPECT_EQ(argInt(heldCall("renderPage").argument, "page"), shown);
    }
    if (method == "pageScene") {
      // The release is waited for, since it need not have been sent by the time the cache is idle.
      // It is expected after disposal too, or the engine would go on holding the batch.
      ASSERT_TRUE(talvo::testing::pumpUntil([&] { return !engine.callsTo("releaseSceneBatches").empty(); }));
      EXPECT_EQ(engine.callsTo("releaseSceneBatches")[0].argument, V(EncodableMap{{V("token"), V("late")}}));
    }
    cache.reset();
    vexa::ui::FrameScheduler::instance().pumpFrames();
    // Holds for each row once the cache is gone and a frame has passed, whatever the move was.
    EXPECT_EQ(counter->live, 0);
  }
}

// A page answered in two batches under the token "s<revision>"; when the cache names the
// previous revision's token, the announcement says the first batch is unchanged.
TEST_F(PageCacheTest, ABatchedPageNamesTheBatchesItHoldsAndFetchesOnlyTheOthers) {
  replies["pageScene"] = [this](const Engine::Call& call) -> std::optional<MethodReply> {
    EncodableMap map{{V("formatVersion"), V(int32_t(2))},
                     {V("batchToken"), V("s" + std::to_string(revision))},
                     {V("batchCount"), V(int64_t(2))}};
    const auto& argument = std::get<EncodableMap>(call.argument);
    // Reuse is offered for the token of the revision just before: at revision 6 the cache must
    // name "s5". A request without a token, or with another one, gets an announcement of two new
    // batches.
    if (argument.count(V("reuseToken")) && argument.at(V("reuseToken")) == V("s" + std::to_string(revision - 1))) {
      map[V("reuse")] = V(EncodableMap{{V("token"), argument.at(V("reuseToken"))},
                                       {V("revision"), V(revision)},
                                       {V("ranges"), V(std::vector<int32_t>{0, 0, 1})}});
    }
    return MethodReply::Success(V(std::move(map)));
  };
  // Each batch contains page 1's scene again and echoes the token and index asked for, so that the
  // reply matches its request.
  replies["sceneBatch"] = [this](const Engine::Call& call) -> std::optional<MethodReply> {
    SceneReply scene = sceneOf(1);
    V value = scene.value();
    auto& map = std::get<EncodableMap>(value);
    map[V("batchToken")] = V(argText(call.argument, "token"));
    map[V("batchIndex")] = V(argInt(call.argument, "index"));
    map[V("joinPrevious")] = V(false);
    return MethodReply::Success(std::move(value));
  };
  // Leaves out catalog, image and raster calls, so the expected lists show the scene traffic
  // alone.
  const auto sceneCalls = [&](std::size_t from) {
    std::vector<V> arguments;
    const auto calls = cacheCalls();
    for (std::size_t k = from; k < calls.size(); ++k) {
      if (calls[k].method == "pageScene" || calls[k].method == "sceneBatch") arguments.push_back(calls[k].argument);
    }
    return arguments;
  };
  // The first request names no reuse token, because the cache holds no batches yet.
  const V first = V(EncodableMap{{V("page"), V(int64_t(1))}, {V("expectedRevision"), V(int64_t(5))}});
  const auto fetch = [](const char* token, int64_t index) {
    return V(EncodableMap{{V("token"), V(token)}, {V("index"), V(index)}});
  };
  WindowsPageCache& c = open({1});
  settle();
  EXPECT_EQ(sceneCalls(0), (std::vector<V>{first, fetch("s5", 0), fetch("s5", 1)}));

  std::size_t before = cacheCalls().size();
  revision = 6;
  c.setSessionRevision(6);
  settle();
  // The request names the held token s5, and index 1 alone is fetched under s6; batch 0 is taken
  // from what the cache already has.
  EXPECT_EQ(sceneCalls(before),
            (std::vector<V>{V(EncodableMap{{V("page"), V(int64_t(1))}, {V("expectedRevision"), V(int64_t(6))},
                                           {V("reuseToken"), V("s5")}}),
                            fetch("s6", 1)}));
  ASSERT_TRUE(c.pages()[0].scene);
  EXPECT_EQ(c.pages()[0].scene->revision(), 6);
  // One path comes from the reused batch and one from the fetched batch, so the new scene is
  // complete.
  EXPECT_EQ(c.pages()[0].scene->paths().size(), 2u);
  EXPECT_EQ(failureText(c), "none");

  // A page that left the visible set gave up its batches.
  c.requestVisible({2}, 1);
  settle();
  before = cacheCalls().size();
  c.requestVisible({1}, 1);
  settle();
  const std::vector<V> again = sceneCalls(before);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0], V(EncodableMap{{V("page"), V(int64_t(1))}, {V("expectedRevision"), V(int64_t(6))}}));
  // One announcement and both batches: with nothing held, the request has no reuse token and no
  // batch is skipped.
  EXPECT_EQ(again.size(), 3u);
}

// Moves the visible set while a reply is being decoded, after the engine has answered, once for an
// image and once for a raster.
TEST_F(PageCacheTest, AnImageDecodedAfterTheVisibleSetMovedIsDroppedAtOnce) {
  for (const char* method : {"annotationImage", "renderPage"}) {
    SCOPED_TRACE(method);
    engine.clearCalls();
    scenes[1] = sceneWithImage(imageKey('a'), QRectF(0, 0, 100, 100));
    WindowsPageCache& c = open({1});
    ASSERT_TRUE(answerUntil(method));
    const int made = counter->made;
    // The gate holds back the decoder's result. The counter of made images still rises, which
    // tells the test that the image exists but has not reached the cache.
    counter->gate = talvo::Completer<void>();
    answerNext();
    ASSERT_TRUE(talvo::testing::pumpUntil([&] { return counter->made == made + 1; }));
    c.requestVisible({2}, 1);
    // The gate is copied and cleared before it is completed, so that the later decode of page 2's
    // raster is not held up.
    talvo::Completer<void> gate = *counter->gate;
    counter->gate.reset();
    gate.complete();
    settle();
    vexa::ui::FrameScheduler::instance().pumpFrames();
    EXPECT_EQ(failureText(c), "none");
    EXPECT_TRUE(c.pages()[0].raster.isNull());
    EXPECT_FALSE(c.pages()[1].raster.isNull());
    EXPECT_TRUE(c.pages()[1].images->empty());
    EXPECT_EQ(counter->live, 1) << "only page 2's raster is held";
  }
}

TEST_F(PageCacheTest, ACatalogOfAnotherRevisionIsRecordedOnlyWhenNothingMoved) {
  WindowsPageCache& c = open({1});
  // Set after open but before the first answer, so both catalog replies carry revision 4 while the
  // cache expects 5.
  revision = 4;  // the engine answers an older revision
  // The first answer was asked for before the visible pages were set: it is ignored.
  ASSERT_EQ(answerNext(), "pageCatalog");
  EXPECT_EQ(failureText(c), "none");
  ASSERT_EQ(answerNext(), "pageCatalog");
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return !c.loading(); }));
  // The second request was made with revision and visible set in place and nothing moved while it
  // was awaited, so the mismatch is a true failure. No further request follows it.
  EXPECT_EQ(failureText(c), "StateError: Desktop catalog revision changed");
  EXPECT_EQ(nextCall(std::chrono::milliseconds(100)), "");

  // The view moves to 7 while the stale answer is on its way: it is ignored and asked again.
  revision = 5;
  c.setSessionRevision(6);
  ASSERT_EQ(nextCall(), "pageCatalog");
  // Carries revision 5, which fits neither 6 nor 7. It arrives after the move to 7, so it is
  // dropped without being recorded.
  MethodReply stale = replyTo(heldCall("pageCatalog"));
  c.setSessionRevision(7);
  engine.release(name(), "pageCatalog", std::move(stale));
  revision = 7;
  ASSERT_EQ(answerNext(), "pageCatalog");
  settle();
  EXPECT_EQ(failureText(c), "none");
  EXPECT_EQ(c.catalog()->revision, 7);
}

TEST(PageCacheSizes, RasterAndImageSizesFollowTheBudgets) {
  struct RasterRow {
    QSizeF displayed;
    int visible;
    double scale;
    QSize expected;
  };
  // The scale is the least of the one requested, 2048 over the long edge, and the root of the
  // pixel share over the page area; sides are rounded down. For one page of 612 × 792 the share is
  // 2,097,152 pixels: √(2,097,152 / 484,704) ≈ 2.080, which gives 1272 × 1647.
  const RasterRow rasters[] = {
      {{612, 792}, 1, 4, {1272, 1647}},  // the pixel budget binds
      {{612, 792}, 2, 4, {1272, 1647}},  // 16,777,216 ÷ 2 is still above 2,097,152
      {{612, 792}, 40, 4, {569, 736}},   // 419,430 pixels each
      {{612, 792}, 64, 4, {450, 582}},
      {{612, 792}, 1, 1, {612, 792}},    // never above the requested scale
      {{10000, 100}, 1, 1, {2048, 20}},  // the long edge
      {{65536, 0.5}, 1, 1, {2048, 1}},   // at least one pixel
  };
  for (const RasterRow& row : rasters) {
    const QSize size = WindowsPageCache::rasterDimensions(row.displayed, row.visible, row.scale);
    EXPECT_EQ(size, row.expected) << row.displayed.width() << "x" << row.displayed.height() << " n " << row.visible;
    // Checks the limit itself beside the listed sizes: an equal part of 16,777,216 pixels, but at
    // most 2,097,152 for one page.
    EXPECT_LE(int64_t(size.width()) * size.height(),
              std::min<int64_t>(16777216 / std::max(row.visible, 1), 2097152));
  }
  struct ImageRow {
    QSize natural;
    double need;
    int keys;
    QSize expected;
  };
  // At need 1 the 4000 × 3000 image is held to about 2,097,152 pixels: √(2,097,152 / 12,000,000) ≈
  // 0.418, which gives 1672 × 1254. At need 0.25 it takes 750,000 pixels, so the need decides. A
  // side of 1000 × 0.0001 = 0.1 is raised to one pixel.
  const ImageRow images[] = {
      {{4000, 3000}, 1.0, 3, {1672, 1254}},
      {{4000, 3000}, 0.25, 3, {1000, 750}},
      {{100, 50}, 3.0, 1, {100, 50}},        // never above the natural size
      {{4096, 16}, 1.0, 1, {2048, 8}},       // the long edge
      {{1000, 1000}, 1.0, 2000, {64, 64}},   // 4,194 pixels each
      {{1000, 1000}, 0.0001, 1, {1, 1}},
  };
  for (const ImageRow& row : images) {
    EXPECT_EQ(WindowsPageCache::imageDimensions(row.natural, row.need, row.keys), row.expected)
        << row.natural.width() << "x" << row.natural.height() << " need " << row.need;
  }
}

TEST_F(PageCacheTest, FortyVisiblePagesShareTheRasterBudget) {
  setPages(40);
  std::vector<int> visible;
  for (int k = 1; k <= 40; ++k) visible.push_back(k);
  WindowsPageCache& c = open(visible, 4);
  ASSERT_TRUE(answerUntil("renderPage"));
  EXPECT_EQ(argInt(heldCall("renderPage").argument, "width"), 569);
  EXPECT_EQ(argInt(heldCall("renderPage").argument, "height"), 736);
  settle();
  EXPECT_EQ(engine.callsTo("renderPage").size(), 40u);
  // 40 × 569 × 736 × 4 is 67,005,440 bytes, just under the 67,108,864 of the raster budget, so all
  // forty can be held together.
  EXPECT_EQ(c.cachedRasterBytes(), 40 * int64_t(569 * 736 * 4));
}

TEST_F(PageCacheTest, AnInvalidViewportIsRecordedAndEmptiesTheVisiblePages) {
  std::vector<int> many;
  // Sixty-five distinct, valid numbers, so that the count alone is at fault.
  for (int k = 1; k <= 65; ++k) many.push_back(k);
  struct Row {
    const char* name;
    std::vector<int> pages;
    double scale;
  };
  const Row rows[] = {
      {"65 pages", many, 1},
      {"page 0", {1, 0}, 1},
      {"page 10001", {10001}, 1},
      {"duplicate", {1, 2, 1}, 1},
      {"scale 0", {1}, 0},
      {"scale NaN", {1}, std::numeric_limits<double>::quiet_NaN()},
      {"scale infinite", {1}, std::numeric_limits<double>::infinity()},
  };
  WindowsPageCache& c = open({1});
  settle();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t before = cacheCalls().size();
    // A bad viewport does not throw: the failure is recorded during the call, which is why it can
    // be read on the next line without waiting.
    c.requestVisible(row.pages, row.scale);
    EXPECT_EQ(failureText(c), "StateError: Desktop viewport exceeds cache limits");
    EXPECT_TRUE(c.visiblePages().empty());
    EXPECT_EQ(nextCall(std::chrono::milliseconds(50)), "");
    // Nothing is sent to the engine for a refused viewport.
    EXPECT_EQ(cacheCalls().size(), before);
    c.requestVisible({1}, 1);  // a valid set clears it
    EXPECT_EQ(failureText(c), "none");
    // Lets the valid load finish, so the next row counts its calls from an idle cache.
    settle();
  }
  // Sixty-four distinct pages are within the limits.
  many.pop_back();
  c.requestVisible(many, 1);
  EXPECT_EQ(failureText(c), "none");
  // The limit concerns the request alone: the book has three pages, yet all 64 numbers are kept.
  EXPECT_EQ(c.visiblePages().size(), 64u);
}

TEST_F(PageCacheTest, AScaleChangeUnderOneHundredthLoadsNothing) {
  WindowsPageCache& c = open({1, 2}, 2);
  settle();
  const std::size_t before = cacheCalls().size();
  c.requestVisible({1, 2}, 2.005);
  c.requestVisible({1, 2}, 1.995);
  EXPECT_FALSE(c.loading());
  EXPECT_EQ(nextCall(std::chrono::milliseconds(100)), "");
  // The scale in use stays at 2, and both requests are measured against it: each is 0.005 away.
  EXPECT_EQ(c.rasterScale(), 2);
  c.requestVisible({1, 2}, 2.02);
  settle();
  // At 0.02 away the rasters are drawn again, but scenes are not fetched, since they do not depend
  // on the scale.
  EXPECT_EQ(methodsSince(before), (Methods{"renderPage", "renderPage"}));
  EXPECT_EQ(cacheCalls().size(), before + 2);
}

TEST_F(PageCacheTest, ImageKeysAreCheckedAcrossTheVisiblePages) {
  struct Row {
    const char* name;
    std::function<void(BookHarness&)> book;
    std::string expected;
  };
  const Row rows[] = {
      {"2001 distinct images",
       [](BookHarness& b) {
         // Page 1 brings 2000 keys and page 2 one more, so neither page exceeds the limit alone;
         // the sum does.
         SceneReply many;
         many.add(shortLine());
         for (int k = 0; k < 2000; ++k) {
           // Sixty-four hex digits and the closing zero.
           char key[65];
           std::snprintf(key, sizeof key, "%064x", k + 1);
           many.addImage(key, 0, QRectF(0, 0, 10, 10));
         }
         b.scenes[1] = many;
         b.scenes[2] = sceneWithImage(imageKey('f'), QRectF(0, 0, 10, 10));
       },
       "StateError: Visible image asset count exceeds limits"},
      {"one key with two natural sizes",
       [](BookHarness& b) {
         b.scenes[1] = sceneWithImage(imageKey('a'), QRectF(0, 0, 10, 10), 100, 100);
         b.scenes[2] = sceneWithImage(imageKey('a'), QRectF(0, 0, 10, 10), 100, 101);
       },
       "FormatException: Image identity dimensions changed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine.clearCalls();
    scenes.clear();
    row.book(*this);
    WindowsPageCache& c = open({1, 2});
    settle();
    EXPECT_EQ(failureText(c), row.expected);
    // Keys are checked over all visible scenes before the first image is requested, so a bad set
    // costs no image transfer.
    EXPECT_TRUE(engine.callsTo("annotationImage").empty());
    EXPECT_FALSE(c.pages()[0].scene) << "nothing of the failed set is published";
  }
}

TEST_F(PageCacheTest, AnImageOnTwoPagesIsRequestedOnceAtTheLargerNeed) {
  scenes[1] = sceneWithImage(imageKey('c'), QRectF(0, 0, 10, 10), 100, 100);   // need 0.1 × 3
  scenes[2] = sceneWithImage(imageKey('c'), QRectF(0, 0, 25, 25), 100, 100);   // need 0.25 × 3
  // Both orders are tried, so that the larger need must win whether it is met first or last: 0.25
  // × 3 = 0.75 of 100 pixels is 75, against 30 for page 1.
  for (const std::vector<int>& visible : {std::vector<int>{1, 2}, std::vector<int>{2, 1}}) {
    engine.clearCalls();
    WindowsPageCache& c = open(visible, 3);
    settle();
    ASSERT_EQ(engine.callsTo("annotationImage").size(), 1u);
    const V argument = engine.callsTo("annotationImage")[0].argument;
    EXPECT_EQ(argInt(argument, "width"), 75);
    EXPECT_EQ(argInt(argument, "height"), 75);
    EXPECT_EQ(argInt(argument, "page"), visible.back()) << "the last visible page that shows it";
    // Page 1 gets the same 75-pixel image, although 30 would do for it.
    EXPECT_EQ(c.pages()[0].images->at(QString::fromStdString(imageKey('c'))).size(), QSize(75, 75));
  }
}

TEST_F(PageCacheTest, AScenePublishesOnlyWhenItIsTheCatalogPagesScene) {
  struct Row {
    const char* name;
    std::function<void(SceneReply&)> change;
    bool ownSize;
    std::string expected;
  };
  // The size must match the catalog's exactly, as even a millionth is refused. A scene for the
  // cache may not replace annotations or carry a selection; false and null count as absent.
  const Row rows[] = {
      {"one unit wider", [](SceneReply& s) { s.size = {613, 792}; }, true,
       "FormatException: Desktop scene target mismatch"},
      {"a millionth taller", [](SceneReply& s) { s.size = {612, 792.000001}; }, true,
       "FormatException: Desktop scene target mismatch"},
      {"replacing annotations", [](SceneReply& s) { s.replaceAnnotations = true; }, false,
       "FormatException: Desktop scene target mismatch"},
      {"with a selection",
       [](SceneReply& s) {
         // Well formed by the rules the overlay test checks, so it is refused for being there and
         // not for its content.
         s.selection = V(EncodableMap{{V("page"), V(int64_t(1))}, {V("count"), V(int64_t(1))},
                                      {V("active"), V(true)}, {V("locked"), V(false)},
                                      {V("canRotate"), V(false)}, {V("frame"), V(EncodableList{})},
                                      {V("lasso"), V(EncodableList{})}});
       },
       false, "FormatException: Desktop scene target mismatch"},
      {"with a null selection", [](SceneReply& s) { s.selection = V(); }, false, "none"},
      {"replaceAnnotations false", [](SceneReply& s) { s.replaceAnnotations = false; }, false, "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine.clearCalls();
    scenes.clear();
    sizeOverride.clear();
    SceneReply scene;
    row.change(scene);
    scenes[1] = scene;
    // Set for just the two rows that give the scene a size of its own.
    if (row.ownSize) sizeOverride.insert(1);
    WindowsPageCache& c = open({1});
    settle();
    EXPECT_EQ(failureText(c), row.expected);
    EXPECT_EQ(bool(c.pages()[0].scene), row.expected == "none");
  }
}

// Geometry of `values` numbers: one move, then lines.
SceneReply sceneOfGeometry(int values) {
  // Numbers come in triples, a command and a point, so the count asked for should be a multiple of
  // three: 1,048,563 is 3 × 349,521.
  SceneReply scene;
  SceneReply::Item item;
  item.path = {0, 0, 0};
  for (int k = 3; k < values; k += 3) item.path.insert(item.path.end(), {1, double(k % 500), 1});
  scene.add(item);
  return scene;
}

// Four scenes of 8 × 1,048,563 + 104 = 8,388,608 bytes make 33,554,432, exactly 32 MiB. One more
// line in the last scene adds 24 bytes and goes over.
TEST_F(PageCacheTest, StagedScenesStayWithinThirtyTwoMebibytes) {
  // Each scene's footprint is 8 × values + 104 bytes; four of 1,048,563 values fill the
  // budget to the byte.
  for (const auto& [last, expected] : {std::pair{1048563, "none"},
                                       std::pair{1048566, "StateError: Visible desktop scene capacity exceeded"}}) {
    SCOPED_TRACE(last);
    engine.clearCalls();
    setPages(4);
    for (int page = 1; page <= 3; ++page) scenes[page] = sceneOfGeometry(1048563);
    scenes[4] = sceneOfGeometry(last);
    WindowsPageCache& c = open({1, 2, 3, 4});
    settle();
    EXPECT_EQ(failureText(c), expected);
    EXPECT_EQ(bool(c.pages()[3].scene), std::string(expected) == "none");
  }
}

// Each pass records the same failure and then clears it in one of three ways, after which loading
// must run to its end.
TEST_F(PageCacheTest, ARecordedFailureStopsLoadingUntilItIsCleared) {
  enum class Clear { retry, revision, visibleSet };
  for (Clear clear : {Clear::retry, Clear::revision, Clear::visibleSet}) {
    SCOPED_TRACE(int(clear));
    engine.clearCalls();
    revision = 5;
    replies["renderPage"] = [](const Engine::Call&) -> std::optional<MethodReply> {
      return MethodReply::Error("quillary_error", std::string("Document access suspended"));
    };
    WindowsPageCache& c = open({1, 2});
    settle();
    EXPECT_EQ(failureText(c), "PlatformException: Document access suspended");
    // Two pages are visible but one raster was requested: the first failure stops the rest of the
    // load.
    EXPECT_EQ(engine.callsTo("renderPage").size(), 1u);
    c.requestVisible({1, 2}, 1.001);  // the same set: still stopped
    EXPECT_EQ(nextCall(std::chrono::milliseconds(100)), "");

    // The book's normal answers must be back before the failure is cleared, or the new load would
    // fail again.
    replies.clear();
    switch (clear) {
      case Clear::retry:
        c.retry();
        break;
      case Clear::revision:
        revision = 6;
        c.setSessionRevision(6);
        break;
      case Clear::visibleSet:
        // The same two pages in another order count as a new visible set.
        c.requestVisible({2, 1}, 1);
        break;
    }
    settle();
    EXPECT_EQ(failureText(c), "none");
    EXPECT_FALSE(c.pages()[0].raster.isNull());
    EXPECT_FALSE(c.pages()[1].raster.isNull());
  }
}

TEST_F(PageCacheTest, RepliesThatDoNotAnswerTheRequestAreRefused) {
  struct Row {
    const char* name;
    const char* method;
    std::function<void(EncodableMap&)> change;
    int shrink;
    std::string expected;
  };
  // A reply must repeat the key and revision asked for, and its bytes must match the size exactly:
  // one too few and one too many are both refused. In the two shrink rows the reply is right and
  // the decoded image is not.
  const Row rows[] = {
      {"raster of another revision", "renderPage", [](EncodableMap& m) { m[V("revision")] = V(int64_t(4)); }, 0,
       "FormatException: Invalid desktop raster reply"},
      {"raster narrower", "renderPage",
       [](EncodableMap& m) { m[V("width")] = V(m.at(V("width")).LongValue() - 1); }, 0,
       "FormatException: Invalid desktop raster reply"},
      {"raster one byte short", "renderPage",
       [](EncodableMap& m) { std::get<std::vector<uint8_t>>(m[V("bgra")]).pop_back(); }, 0,
       "FormatException: Invalid desktop raster reply"},
      {"raster without bytes", "renderPage", [](EncodableMap& m) { m.erase(V("bgra")); }, 0,
       "FormatException: Invalid desktop raster reply"},
      {"raster decoded smaller", "renderPage", [](EncodableMap&) {}, 1,
       "FormatException: Invalid desktop decoded dimensions"},
      {"image of another key", "annotationImage", [](EncodableMap& m) { m[V("key")] = V(imageKey('e')); }, 0,
       "FormatException: Invalid annotation image raster reply"},
      {"image of another revision", "annotationImage",
       [](EncodableMap& m) { m[V("revision")] = V(int64_t(6)); }, 0,
       "FormatException: Invalid annotation image raster reply"},
      {"image one byte long", "annotationImage",
       [](EncodableMap& m) { std::get<std::vector<uint8_t>>(m[V("bgra")]).push_back(0); }, 0,
       "FormatException: Invalid annotation image raster reply"},
      {"image decoded smaller", "annotationImage", [](EncodableMap&) {}, 1,
       "FormatException: Invalid annotation image decoded dimensions"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine.clearCalls();
    scenes[1] = sceneWithImage(imageKey('a'), QRectF(0, 0, 100, 100));
    auto change = row.change;
    const std::string method = row.method;
    auto* harness = static_cast<BookHarness*>(this);
    // Takes the book's correct reply and changes one part, so each row fails for that part alone.
    replies[method] = [harness, change](const Engine::Call& call) -> std::optional<MethodReply> {
      MethodReply reply = harness->bookReply(call);
      change(std::get<EncodableMap>(reply.value));
      return reply;
    };
    // Kept at 0 until the tested request waits. In the raster row an annotation image is decoded
    // on the way, and shrinking that one would fail the load too early.
    counter->shrink = 0;
    WindowsPageCache& c = open({1});
    ASSERT_TRUE(answerUntil(method));
    counter->shrink = row.shrink;
    answerNext();
    settle();
    EXPECT_EQ(failureText(c), row.expected);
    replies.clear();
    counter->shrink = 0;
    cache.reset();
    vexa::ui::FrameScheduler::instance().pumpFrames();
    EXPECT_EQ(counter->live, 0) << "a refused image is not kept";
  }
}

// The visible pages share 16,777,216 pixels, so up to eight pages may have 2,097,152 each. At four
// bytes per pixel that is 8 MiB a raster.
TEST_F(PageCacheTest, EightMebibyteRastersAreEvictedNotVisibleFirstThenWrongSizedOldestFirst) {
  // 2048 × 1024 at scale 1 is 2,097,152 pixels: eight such rasters fill the 64 MiB budget.
  setPages(10, {2048, 1024});
  WindowsPageCache& c = open({1, 2, 3, 4, 5, 6, 7, 8});
  settle();
  ASSERT_EQ(c.cachedRasterBytes(), 67108864);

  // Page 8 is no longer visible: the ninth raster evicts it although it is the newest.
  c.requestVisible({9, 1, 2, 3, 4, 5, 6, 7}, 1);
  settle();
  EXPECT_TRUE(c.pages()[7].raster.isNull());
  for (int page : {1, 2, 3, 4, 5, 6, 7, 9}) EXPECT_FALSE(c.pages()[std::size_t(page - 1)].raster.isNull()) << page;
  // Eight visible pages keep the share at 2,097,152 pixels, so the seven rasters still in view
  // have the right size and stay.
  EXPECT_EQ(c.cachedRasterBytes(), 67108864);

  // All visible, nine of them: every held raster is now too large, and the oldest goes first.
  c.requestVisible({10, 1, 2, 3, 4, 5, 6, 7, 9}, 1);
  ASSERT_TRUE(answerUntil("renderPage"));
  // With nine pages the share falls to 1,864,135 pixels, which makes the held rasters too large.
  // Page 10 stands first in the visible list and is drawn first.
  ASSERT_EQ(argInt(heldCall("renderPage").argument, "page"), 10);
  answerNext();
  ASSERT_EQ(nextCall(), "renderPage");
  EXPECT_TRUE(c.pages()[0].raster.isNull()) << "page 1's raster is the oldest";
  // Removing one 8 MiB raster makes room for the smaller new one, so page 2's is still held at
  // this point.
  EXPECT_FALSE(c.pages()[1].raster.isNull());
  EXPECT_FALSE(c.pages()[9].raster.isNull());
  settle();
  EXPECT_LE(c.cachedRasterBytes(), 67108864);
}

TEST_F(PageCacheTest, ClosingTheDocumentEmptiesEverythingAndRetiresImagesAfterTheFrame) {
  scenes[1] = sceneWithImage(imageKey('a'), QRectF(0, 0, 100, 100));
  WindowsPageCache& c = open({1, 2});
  settle();
  // A weak pointer, so that the test does not itself keep the scene alive.
  std::weak_ptr<WindowsScene> scene = c.pages()[0].scene;
  ASSERT_EQ(counter->live, 3);  // one image, two rasters
  int notified = 0;
  talvo::Subscription listening = c.addListener([&] { ++notified; });

  c.setSessionRevision(std::nullopt);
  // Emptying the cache tells listeners once, not once for each page or image.
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(c.catalog());
  EXPECT_TRUE(c.pages().empty());
  EXPECT_EQ(c.cachedRasterBytes(), 0);
  EXPECT_TRUE(c.visiblePages().empty());
  EXPECT_EQ(counter->live, 3) << "a frame in progress may still draw them";
  // Must hold before the next line, which dereferences the locked pointer.
  ASSERT_FALSE(scene.expired());
  EXPECT_FALSE(scene.lock()->disposed());
  vexa::ui::FrameScheduler::instance().pumpFrames();
  EXPECT_EQ(counter->live, 0);
  // Either end is accepted: the scene is gone, or it is disposed while someone still holds it.
  EXPECT_TRUE(scene.expired() || scene.lock()->disposed());
  EXPECT_EQ(nextCall(std::chrono::milliseconds(100)), "");
  c.requestVisible({1}, 1);  // no document: nothing
  EXPECT_EQ(nextCall(std::chrono::milliseconds(100)), "");
  // A negative revision is thrown back to the caller and not recorded as a failure.
  EXPECT_THROW(c.setSessionRevision(-1), talvo::ArgumentError);
}

TEST_F(PageCacheTest, DisposeFreesEveryImageAtOnceAndLateRepliesFindNothing) {
  scenes[1] = sceneWithImage(imageKey('a'), QRectF(0, 0, 100, 100));
  WindowsPageCache& c = open({1, 2});
  settle();
  // Moving to page 3 retires the images of pages 1 and 2. As no frame is pumped, they are still
  // counted as live when the cache is disposed.
  c.requestVisible({3}, 1);
  ASSERT_EQ(answerNext(), "pageScene");  // the old images are retired, not yet freed
  ASSERT_EQ(nextCall(), "renderPage");
  ASSERT_GT(counter->live, 0);
  c.dispose();
  // Disposal does not wait for a frame, unlike closing the document: held and retired images are
  // freed during the call.
  EXPECT_EQ(counter->live, 0);
  EXPECT_TRUE(c.pages().empty());
  // Answers the raster request that was open at disposal; its image must not be kept.
  answerNext();
  EXPECT_EQ(nextCall(std::chrono::milliseconds(100)), "");
  EXPECT_EQ(counter->live, 0);
  EXPECT_THROW(c.addListener([] {}), talvo::StateError);
}

TEST(PageCacheCatalog, DecodesOnlyWellFormedCatalogs) {
  // A source of nullopt leaves the field out, which marks an added page. V() sends an explicit
  // null, which the rows below expect to be refused.
  auto page = [](std::string id, V size, V turns = V(int64_t(0)), std::optional<V> source = V(int64_t(0))) {
    EncodableMap map{{V("id"), V(id)}, {V("size"), size}, {V("quarterTurns"), turns}};
    if (source) map[V("sourcePage")] = *source;
    return V(std::move(map));
  };
  auto catalog = [](EncodableList pages, V revision = V(int64_t(1))) {
    return V(EncodableMap{{V("revision"), revision}, {V("pages"), V(std::move(pages))}});
  };
  const V size = V(EncodableList{V(100.0), V(200.0)});
  const std::string id = pageId(1);
  EncodableList tooMany;
  // The ids all differ, so the list can fail for its length but not for a repeated id.
  for (int k = 1; k <= 10001; ++k) tooMany.push_back(page(pageId(k), size));
  struct Row {
    const char* name;
    V reply;
    std::string expected;
  };
  // Faults in form, such as a wrong number of sides, get the descriptor message; two sides with a
  // bad value get the page size message. Turns run from 0 to 3, source pages up to 9999, and a
  // side must be above 0 and at most 65536.
  const Row rows[] = {
      {"not a map", V(EncodableList{}), "FormatException: Invalid desktop catalog"},
      {"negative revision", catalog({page(id, size)}, V(int64_t(-1))), "FormatException: Invalid desktop catalog"},
      {"revision as text", catalog({page(id, size)}, V("1")), "FormatException: Invalid desktop catalog"},
      {"no page list", V(EncodableMap{{V("revision"), V(int64_t(1))}}), "FormatException: Invalid desktop catalog"},
      {"no pages", catalog({}), "FormatException: Invalid desktop page count"},
      {"10001 pages", catalog(tooMany), "FormatException: Invalid desktop page count"},
      {"page not a map", catalog({V(int64_t(1))}), "FormatException: Invalid desktop page"},
      {"upper-case id", catalog({page(std::string(31, '0') + "A", size)}), "FormatException: Invalid desktop page descriptor"},
      {"short id", catalog({page(std::string(31, '0'), size)}), "FormatException: Invalid desktop page descriptor"},
      {"repeated id", catalog({page(id, size), page(id, size)}), "FormatException: Invalid desktop page descriptor"},
      {"three sides", catalog({page(id, V(EncodableList{V(1.0), V(2.0), V(3.0)}))}),
       "FormatException: Invalid desktop page descriptor"},
      {"size not a list", catalog({page(id, V(1.0))}), "FormatException: Invalid desktop page descriptor"},
      {"four turns", catalog({page(id, size, V(int64_t(4)))}), "FormatException: Invalid desktop page descriptor"},
      {"source page 10000", catalog({page(id, size, V(int64_t(0)), V(int64_t(10000)))}),
       "FormatException: Invalid desktop page descriptor"},
      {"source page null", catalog({page(id, size, V(int64_t(0)), V())}),
       "FormatException: Invalid desktop page descriptor"},
      {"zero width", catalog({page(id, V(EncodableList{V(0.0), V(1.0)}))}), "FormatException: Invalid desktop page size"},
      {"above 65536", catalog({page(id, V(EncodableList{V(1.0), V(65536.5)}))}),
       "FormatException: Invalid desktop page size"},
      {"infinite", catalog({page(id, V(EncodableList{V(1.0), V(std::numeric_limits<double>::infinity())}))}),
       "FormatException: Invalid desktop page size"},
      {"side as text", catalog({page(id, V(EncodableList{V(1.0), V("2")}))}), "FormatException: Invalid desktop page size"},
      {"largest and typed", catalog({page(id, V(std::vector<double>{65536, 1e-3}), V(int64_t(3)), V(int64_t(9999)))}), "ok"},
      {"added page", catalog({page(id, V(EncodableList{V(int32_t(10)), V(20.5)}), V(int32_t(1)), std::nullopt)}), "ok"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcome([&] { WindowsCatalog::decode(row.reply); }), row.expected) << row.name;
  }
  const WindowsCatalog added =
      WindowsCatalog::decode(catalog({page(id, V(EncodableList{V(int32_t(10)), V(20.5)}), V(int32_t(1)), std::nullopt)}));
  ASSERT_EQ(added.pages.size(), 1u);
  EXPECT_FALSE(added.pages[0].sourcePage);
  // One quarter turn swaps the sides of the 10 × 20.5 page.
  EXPECT_EQ(added.pages[0].displayedSize(), QSizeF(20.5, 10));
  // The result points into the catalog's own list, so it must not be used after the catalog is
  // gone.
  EXPECT_EQ(added.pageById(QString::fromStdString(id)), &added.pages[0]);
}

TEST(PageCacheRaster, WrapsBlueGreenRedAlphaBytesWithoutCopying) {
  // Two pixels, four bytes each. The second has red 0x40 under alpha 0x80, as premultiplied colour
  // may not exceed its alpha.
  std::vector<uint8_t> bytes{0x11, 0x22, 0x33, 0xFF, 0x00, 0x00, 0x40, 0x80};
  // Taken before the move: a moved vector hands over its buffer, so an equal address below proves
  // that the pixels were not copied.
  const uint8_t* data = bytes.data();
  const QImage image = windowsWrapRaster(std::move(bytes), 2, 1);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(image.constBits(), data);
  // Opaque, so premultiplying changes nothing and the colour can be compared exactly; for the
  // second pixel the alpha is enough.
  EXPECT_EQ(image.pixel(0, 0), qRgba(0x33, 0x22, 0x11, 0xFF));
  EXPECT_EQ(image.pixelColor(1, 0).alpha(), 0x80);
  // Two pixels need 8 bytes. With 7 the result is a null image, and so it is for an empty size.
  EXPECT_TRUE(windowsWrapRaster(std::vector<uint8_t>(7), 2, 1).isNull());
  EXPECT_TRUE(windowsWrapRaster(std::vector<uint8_t>(), 0, 0).isNull());
}

}  // namespace
}  // namespace quillary_vexa::testing_support
