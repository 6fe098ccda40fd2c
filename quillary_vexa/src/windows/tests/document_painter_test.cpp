// The document surface's frame by pixel probes: base scenes and previews, raster-only pages
// with a draft, highlights, selection handles and the crop shade; the checklist semantics
// through accessibility; the watermark's tiling.

#include "scene_test_support.h"

#include "windows/document_accessibility.h"
#include "windows/document_painter.h"
#include "windows/image_crop.h"
#include "windows/scene.h"
#include "windows/search_highlight.h"
#include "windows/selection.h"
#include "windows/text_draft.h"
#include "windows/watermark.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>

// Each painting test builds a small page, wraps it in the painter's inputs, paints one frame into
// an offscreen image and judges single pixels whose place follows from the page rectangle, camera
// and scale. Scenes travel as encoded replies through the real decoder, so a frame depends on
// decoding as well as on painting. Page numbers count from 1 in the order of the page list, while
// drafts, highlights and selections also name their page by id. The accessibility tests keep one
// window and replace the painter inside it, reading the checklist nodes anew after each
// replacement. The watermark is painted on a transparent image, where any alpha above zero is its
// ink.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

using Item = SceneReply::Item;
using quillary::text::ListKind;
using vexa::EncodableList;
using vexa::EncodableMap;

// Two ids of equal length that differ in content, so a mismatch in these tests comes from
// comparing the ids themselves.
const QString kPageA(32, QChar('a'));
const QString kPageB(32, QChar('b'));

// The path walks the four corners from the top left and then closes: square(20, 20, 10, ...)
// covers (20, 20)-(30, 30), which makes (25, 25) a probe well clear of the edges. `rgb` is indexed
// without a check and must hold at least three values.
Item square(double left, double top, double side, std::vector<double> rgb) {
  const double r = left + side, b = top + side;
  return Item{{0, left, top, 1, r, top, 1, r, b, 1, left, b, 3}, {}, {rgb[0], rgb[1], rgb[2], 1, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}};
}

// `size` is the scene's own page size and should agree with the size of the page that shows it;
// the default matches the default of page(). An empty item list gives a blank scene, which is
// still different from having no scene.
std::shared_ptr<WindowsScene> sceneWith(std::vector<Item> items, bool replacing = false,
                                        std::vector<double> size = {100, 200}) {
  SceneReply reply;
  reply.size = std::move(size);
  for (const Item& item : items) reply.add(item);
  // Written only on request, so an ordinary scene decodes from a reply that leaves this field as
  // SceneReply sets it up.
  if (replacing) reply.replaceAnnotations = true;
  return WindowsScene::decode(reply.value(), nullptr);
}

// The page starts with neither a scene nor a raster; each test adds the one it is about.
WindowsSurfacePage page(const QString& id, QSizeF size = QSizeF(100, 200)) {
  WindowsSurfacePage p;
  p.size = size;
  p.id = id;
  return p;
}

// `pages` and `rects` run in parallel: rectangle i places page i + 1. Both lists end up behind
// shared pointers to const, so copies of the inputs share them, which the repaint test relies on.
DocumentPainter::Inputs inputsFor(std::vector<WindowsSurfacePage> pages, std::vector<QRectF> rects) {
  DocumentPainter::Inputs inputs;
  // The loop below appends, so whatever page numbers a new Inputs holds would otherwise stay
  // visible beside these.
  inputs.visiblePages.clear();
  // Two pages give {1, 2}. This has to run before `pages` is moved into the shared list, because
  // the count is read from it.
  for (std::size_t i = 0; i < pages.size(); ++i) inputs.visiblePages.push_back(int(i + 1));
  inputs.pages = std::make_shared<const std::vector<WindowsSurfacePage>>(std::move(pages));
  inputs.pageRects = std::make_shared<const std::vector<QRectF>>(std::move(rects));
  return inputs;
}

// One image pixel is one unit of the view. The image starts white, so a white probe means that no
// colour was laid there; it can't tell a blank page from bare background.
QImage paintFrame(const DocumentPainter& painter, QSize size) {
  QImage target(size, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  QPainter canvas(&target);
  painter.paint(canvas, QSizeF(size));
  // The painter has to let go of the image before the image is returned.
  canvas.end();
  return target;
}

// The tolerance holds for each channel separately and includes its bound: with 6, a red of 249
// still passes for 255 and 248 does not. Alpha is not compared.
bool near(QRgb pixel, int r, int g, int b, int tolerance = 6) {
  return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
         std::abs(qBlue(pixel) - b) <= tolerance;
}
bool white(QRgb pixel) { return near(pixel, 255, 255, 255, 2); }
// Compares blue with red alone, so translucent blue over white passes too, while white, grey and
// black fail because their channels are equal.
bool bluish(QRgb pixel) { return qBlue(pixel) > qRed(pixel) + 60; }

TEST(DocumentPainterTest, AReplacingPreviewIsDrawnAloneAndAnOrdinaryOneOverTheScene) {
  struct Row {
    bool replacing;
    bool cachedShown;
  };
  for (const Row& row : {Row{true, false}, Row{false, true}}) {
    WindowsSurfacePage shown = page(kPageA);
    shown.scene = sceneWith({square(0, 0, 10, {1, 0, 0})});
    shown.previewScene = sceneWith({square(20, 20, 10, {0, 0, 1})}, row.replacing);
    const QImage frame = paintFrame(DocumentPainter(inputsFor({shown}, {QRectF(0, 0, 100, 200)})), QSize(100, 200));
    // The two expectations are not mere opposites: the pixel has to be full red or plain white, so
    // a scene left faintly visible under a replacing preview fails both.
    EXPECT_EQ(near(frame.pixel(5, 5), 255, 0, 0), row.cachedShown) << row.replacing;
    EXPECT_EQ(white(frame.pixel(5, 5)), !row.cachedShown) << row.replacing;
    EXPECT_TRUE(near(frame.pixel(25, 25), 0, 0, 255)) << row.replacing;
  }
}

// A page drawn from its layer looks as drawn directly, shows held ink over it, and follows a
// new scene of the page at once, never a stale picture.
TEST(DocumentPainterTest, APageLayerShowsTheCurrentSceneWithHeldInkOverIt) {
  auto layers = std::make_shared<WindowsPageLayers>();
  WindowsSurfacePage shown = page(kPageA);
  shown.scene = sceneWith({square(0, 0, 10, {1, 0, 0})});
  shown.heldScenes = {sceneWith({square(40, 40, 10, {0, 0, 1})})};
  DocumentPainter::Inputs direct = inputsFor({shown}, {QRectF(0, 0, 100, 200)});
  // At scale 2 a page point (x, y) lands on pixel (2x, 2y): the red square's middle (5, 5) is
  // probed at (10, 10), and the held square's middle (45, 45) at (90, 90).
  direct.scale = 2;
  DocumentPainter::Inputs layered = direct;
  layered.layers = layers;
  const QImage expected = paintFrame(DocumentPainter(direct), QSize(200, 400));
  // The first pass finds no layer and has to make one; the second finds the layer of the first.
  // Both must give the same picture.
  for (int frame = 0; frame < 2; ++frame) {
    const QImage painted = paintFrame(DocumentPainter(layered), QSize(200, 400));
    EXPECT_TRUE(near(painted.pixel(10, 10), 255, 0, 0)) << frame;
    EXPECT_TRUE(near(painted.pixel(90, 90), 0, 0, 255)) << frame;
    EXPECT_TRUE(white(painted.pixel(150, 300))) << frame;
    // Counts differing pixels over the whole 200 x 400 frame, so a fault away from the three
    // probes shows as well. The tolerance of 24 leaves room for small differences at antialiased
    // edges.
    int differing = 0;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 200; ++x)
        differing += near(painted.pixel(x, y), qRed(expected.pixel(x, y)),
                          qGreen(expected.pixel(x, y)), qBlue(expected.pixel(x, y)), 24)
                         ? 0
                         : 1;
    }
    EXPECT_EQ(differing, 0) << frame;
  }
  // Without this, a painter that ignored the layers and painted directly would pass the comparison
  // above.
  EXPECT_GT(layers->bytes(), 0);

  // The page id, size and scale stay the same and the same layers object is used again, so the new
  // scene is what has to make the old layer unusable. The green square covers pixels (120,
  // 200)-(140, 220).
  shown.scene = sceneWith({square(60, 100, 10, {0, 1, 0})});
  shown.heldScenes.clear();
  DocumentPainter::Inputs next = inputsFor({shown}, {QRectF(0, 0, 100, 200)});
  next.scale = 2;
  next.layers = layers;
  const QImage painted = paintFrame(DocumentPainter(next), QSize(200, 400));
  EXPECT_TRUE(white(painted.pixel(10, 10))) << "the old scene's ink";
  EXPECT_TRUE(near(painted.pixel(130, 210), 0, 255, 0));
}

// A commit adds its stroke after every path of the page: the page's layer takes that stroke
// alone over what it showed, where any other change of the scene draws the layer afresh. The
// layer shows what a direct paint of the new scene shows either way.
TEST(DocumentPainterTest, APageLayerTakesAnAddedStrokeWithoutDrawingThePageAgain) {
  const Item red = square(0, 0, 10, {1, 0, 0});
  const Item blue = square(40, 40, 10, {0, 0, 1});
  const Item green = square(60, 100, 10, {0, 1, 0});
  SceneReply withImage;
  withImage.add(red);
  withImage.add(blue);
  withImage.add(green);
  withImage.addImage(imageKey('c'), 2, QRectF(0, 150, 10, 10));
  // Each row replaces a shown scene of {red, blue}. `added` is true where the next scene begins
  // with those same two paths and has more after them; equal, reordered, shortened or edited lists
  // don't qualify. The image row has a fitting path list, so the image alone forces the full
  // drawing.
  const struct {
    const char* change;
    std::shared_ptr<WindowsScene> next;
    bool added;
  } rows[] = {
      {"a stroke added", sceneWith({red, blue, green}), true},
      {"two strokes added", sceneWith({red, blue, green, square(80, 10, 10, {0, 0, 0})}), true},
      {"the same paths again", sceneWith({red, blue}), false},
      {"an earlier path changed", sceneWith({square(0, 0, 10, {0, 1, 0}), blue, green}), false},
      {"a path removed", sceneWith({blue, green}), false},
      {"a path added before the last", sceneWith({red, green, blue}), false},
      {"an image added", WindowsScene::decode(withImage.value(), nullptr), false},
  };
  WindowsImagePixels pixels{
      {QString::fromStdString(imageKey('c')), QImage(2, 2, QImage::Format_ARGB32_Premultiplied)}};
  // A QImage made from a size and format has uninitialised pixels, and the exact comparison below
  // needs known ones.
  pixels.begin()->second.fill(Qt::black);
  const QSize device(200, 400);
  const QSizeF size(100, 200);
  for (const auto& row : rows) {
    // New layers for each row, so that no row starts from the picture another one left.
    WindowsPageLayers layers;
    WindowsSurfacePage shown = page(kPageA);
    int drawn = 0;
    std::optional<std::size_t> addedFrom;
    // Hands back a reference to the image that the layers own. The two callbacks record which way
    // was taken: the first counts full drawings, the second keeps the index from which paths were
    // added.
    const auto show = [&](const std::shared_ptr<WindowsScene>& scene) -> const QImage& {
      shown.scene = scene;
      return layers.layer(
          shown, scene, device, size,
          [&](QPainter& into) {
            ++drawn;
            WindowsPagePainter(nullptr, scene.get(), nullptr, &pixels).paint(into, size);
          },
          [&](QPainter& into, std::size_t first) {
            addedFrom = first;
            // `first` is the number of paths the layer already shows, here 2, so painting starts
            // at the third path and leaves red and blue alone.
            WindowsPagePainter(nullptr, scene.get(), nullptr, &pixels)
                .paintPathsFrom(into, size, first);
          });
    };
    (void)show(sceneWith({red, blue}));
    // If the first showing did not draw exactly once, the counts after the second would prove
    // nothing.
    ASSERT_EQ(drawn, 1) << row.change;
    // Copied so that the picture compared below is independent of the storage inside `layers`.
    const QImage layer = show(row.next).copy();
    // An added stroke leaves the count at 1, since the full drawing is not called again; any other
    // change raises it to 2.
    EXPECT_EQ(drawn, row.added ? 1 : 2) << row.change;
    EXPECT_EQ(addedFrom, row.added ? std::optional<std::size_t>(2) : std::nullopt) << row.change;
    QImage direct(device, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::white);
    {
      QPainter into(&direct);
      // The layer is 200 x 400 pixels for a 100 x 200 page, so the direct painting needs the same
      // factor of 2.
      into.scale(2, 2);
      WindowsPagePainter(nullptr, row.next.get(), nullptr, &pixels).paint(into, size);
    }
    // Exact equality, with no tolerance: a stroke added to the layer has to give the very pixels
    // that a full drawing gives, its edges included.
    EXPECT_EQ(layer, direct) << row.change;
  }
}

// Ink no scene shows yet is drawn from its points in its paint, on the unrotated page, over the
// page's own layer and under the preview; a page turned a quarter turns it with the page.
TEST(DocumentPainterTest, PendingInkIsDrawnFromItsPointsOnTheTurnedPage) {
  // Points are fractions of the unrotated page. On 100 x 200 the line runs from (20, 20) to (60,
  // 20), and at scale 2 from pixel (40, 40) to (120, 40), about 12 pixels thick.
  WindowsPendingInk ink;
  ink.points = {{0.2, 0.1}, {0.6, 0.1}};
  ink.paint.color = {0, 0, 1, 1};
  ink.paint.strokeWidth = 6;
  WindowsPendingInk dot;
  // A stroke of a single point has no length, yet it must leave a visible dot at (50, 160) on the
  // page.
  dot.points = {{0.5, 0.8}};
  dot.paint = ink.paint;
  const struct {
    int turns;
    QSizeF rect;
    QPoint onLine;
    QPoint onDot;
    QPoint past;
  } rows[] = {{0, {100, 200}, {80, 40}, {100, 320}, {80, 60}},
              // turned: a page point (x, y) shows at (h - y, x) of the 200 x 100 frame
              {1, {200, 100}, {360, 80}, {80, 100}, {360, 140}}};
  // In the turned row the line's middle (40, 20) becomes (200 - 20, 40) = (180, 40), which is
  // pixel (360, 80). The blank probe (360, 140) goes back to page point (70, 20), beyond the
  // line's end at 60 plus half its width.
  for (const auto& row : rows) {
    WindowsSurfacePage shown = page(kPageA);
    shown.quarterTurns = row.turns;
    shown.scene = sceneWith({square(0, 0, 10, {1, 0, 0})});
    shown.pendingInk = std::make_shared<const std::vector<WindowsPendingInk>>(
        std::vector<WindowsPendingInk>{ink, dot});
    DocumentPainter::Inputs inputs = inputsFor({shown}, {QRectF(QPointF(0, 0), row.rect)});
    inputs.scale = 2;
    inputs.layers = std::make_shared<WindowsPageLayers>();
    const QImage frame = paintFrame(DocumentPainter(inputs), (row.rect * 2).toSize());
    EXPECT_TRUE(near(frame.pixel(row.onLine), 0, 0, 255)) << row.turns;
    EXPECT_TRUE(near(frame.pixel(row.onDot), 0, 0, 255)) << row.turns;
    EXPECT_TRUE(white(frame.pixel(row.past))) << row.turns;
  }
}

TEST(DocumentPainterTest, PagesSitAtTheirRectanglesUnderCameraAndScale) {
  WindowsSurfacePage first = page(kPageA);
  first.scene = sceneWith({square(0, 0, 10, {1, 0, 0})});
  WindowsSurfacePage second = page(kPageB);
  second.scene = sceneWith({square(0, 0, 10, {0, 0, 1})});
  auto inputs = inputsFor({first, second}, {QRectF(0, 0, 100, 200), QRectF(0, 216, 100, 200)});
  // The camera is added in view pixels after scaling. Were it scaled with the page, the corner
  // would land at (5, 58) and the probes below would miss the square.
  inputs.camera = QPointF(10, -100);
  inputs.scale = 0.5;
  // Replaces the {1, 2} that inputsFor() filled in.
  inputs.visiblePages = {2};
  const QImage frame = paintFrame(DocumentPainter(inputs), QSize(100, 200));
  // Page 2's corner: (10, -100) + (0, 216) x 0.5 = (10, 8); page 1 is not visible.
  EXPECT_TRUE(near(frame.pixel(12, 10), 0, 0, 255));
  EXPECT_TRUE(white(frame.pixel(8, 6)));
}

TEST(DocumentPainterTest, ARasterOnlyPageStillShowsItsDraft) {
  WindowsSurfacePage shown = page(kPageA, QSizeF(600, 800));
  // The 2 x 2 raster is stretched over the whole page, so one green probe far from the draft shows
  // that it was painted.
  shown.raster = QImage(2, 2, QImage::Format_ARGB32_Premultiplied);
  shown.raster.fill(QColor(0, 255, 0));
  auto inputs = inputsFor({shown}, {QRectF(0, 0, 600, 800)});
  inputs.draft = WindowsTextDraft::decode(V(boxDraftReply({"\xE2\x96\x88"}, kPageA.toStdString(), false, 60)), nullptr);
  const QImage frame = paintFrame(DocumentPainter(inputs), QSize(600, 800));
  EXPECT_TRUE(near(frame.pixel(500, 600), 0, 255, 0));
  // Counting dark pixels in a 300 x 200 area makes the test independent of where exactly the font
  // puts the glyph.
  int dark = 0;
  for (int y = 80; y < 280; ++y) {
    for (int x = 60; x < 360; ++x) {
      const QRgb p = frame.pixel(x, y);
      dark += qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60;
    }
  }
  EXPECT_GT(dark, 200);
  // The same draft for another page is not drawn here.
  inputs.draft = WindowsTextDraft::decode(V(boxDraftReply({"\xE2\x96\x88"}, kPageB.toStdString(), false, 60)), nullptr);
  const QImage other = paintFrame(DocumentPainter(inputs), QSize(600, 800));
  // Both probes lie inside the area searched above, and pure green there means the raster shows
  // through with nothing drawn over it.
  EXPECT_TRUE(near(other.pixel(120, 120), 0, 255, 0));
  EXPECT_TRUE(near(other.pixel(70, 100), 0, 255, 0));
}

TEST(DocumentPainterTest, AHighlightIsDrawnOnlyOnItsPageWhileThePageIdMatches) {
  struct Row {
    int page;
    QString pageId;
    bool drawn;
  };
  // The second row has the right number with a foreign id and the third the right id with a
  // foreign number; neither match is enough by itself.
  const std::vector<Row> rows = {{1, kPageA, true}, {1, kPageB, false}, {2, kPageA, false}};
  for (const Row& row : rows) {
    WindowsSurfacePage shown = page(kPageA);
    shown.scene = sceneWith({});
    auto inputs = inputsFor({shown}, {QRectF(0, 0, 100, 200)});
    auto highlight = std::make_shared<WindowsSearchHighlight>();
    highlight->page = row.page;
    highlight->pageId = row.pageId;
    // Fractions of the page: on 100 x 200 the box covers (20, 40)-(60, 60). The probe (40, 50) is
    // inside it, and (40, 70) is 10 below its lower edge.
    highlight->boxes = {QRectF(QPointF(0.2, 0.2), QPointF(0.6, 0.3))};
    inputs.highlight = highlight;
    const QImage frame = paintFrame(DocumentPainter(inputs), QSize(100, 200));
    const QRgb inside = frame.pixel(40, 50);
    // The highlight takes blue out of the white page and leaves red high. A blank page has blue at
    // 255 and so counts as not drawn.
    EXPECT_EQ(qBlue(inside) < 200 && qRed(inside) > 240, row.drawn) << row.page << " " << row.pageId.toStdString();
    EXPECT_TRUE(white(frame.pixel(40, 70)));
  }
}

TEST(DocumentPainterTest, OnlyAnUnlockedRotatableFrameShowsHandles) {
  struct Row {
    const char* name;
    bool locked;
    bool canRotate;
    bool lasso;
    bool handles;
  };
  // Handles need three things at once: unlocked, rotatable and no lasso. Each later row breaks one
  // of them and keeps the other two.
  const std::vector<Row> rows = {
      {"rotatable", false, true, false, true},
      {"locked", true, true, false, false},
      {"not rotatable", false, false, false, false},
      {"a lasso", false, true, true, false},
  };
  for (const Row& row : rows) {
    WindowsSurfacePage shown = page(kPageA);
    shown.scene = sceneWith({});
    auto inputs = inputsFor({shown}, {QRectF(0, 0, 100, 200)});
    auto selection = std::make_shared<WindowsSelection>();
    selection->page = 1;
    selection->count = 2;
    selection->pageId = kPageA;
    selection->frame = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.4}, {0.2, 0.4}};  // (20, 40)-(60, 80)
    // The lasso runs from (10, 100) to (90, 100), below the frame, so that its probe and the
    // frame's can't be confused.
    if (row.lasso) selection->lasso = {{0.1, 0.5}, {0.9, 0.5}};
    selection->locked = row.locked;
    selection->canRotate = row.canRotate;
    inputs.selection = selection;
    const QImage frame = paintFrame(DocumentPainter(inputs), QSize(100, 200));
    if (row.lasso) {
      EXPECT_TRUE(bluish(frame.pixel(50, 100))) << row.name;
      EXPECT_TRUE(white(frame.pixel(40, 40))) << row.name;  // the frame gives way to the lasso
    } else {
      // (40, 40) is the middle of the frame's top edge. A locked or unrotatable selection still
      // shows this outline and loses only the handles.
      EXPECT_TRUE(bluish(frame.pixel(40, 40))) << row.name;
    }
    // The ring round the top-left corner, and the stem up to the rotation handle 28 above.
    EXPECT_EQ(bluish(frame.pixel(16, 40)), row.handles) << row.name;
    // The rotation handle sits at y = 40 - 28 = 12, so (40, 25) falls on the stem between it and
    // the frame.
    EXPECT_EQ(bluish(frame.pixel(40, 25)), row.handles) << row.name;
  }
  // A selection for page 1 whose page id moved on is not drawn.
  WindowsSurfacePage shown = page(kPageB);
  shown.scene = sceneWith({});
  auto inputs = inputsFor({shown}, {QRectF(0, 0, 100, 200)});
  auto selection = std::make_shared<WindowsSelection>();
  selection->count = 1;
  selection->pageId = kPageA;
  selection->frame = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.4}, {0.2, 0.4}};
  inputs.selection = selection;
  EXPECT_TRUE(white(paintFrame(DocumentPainter(inputs), QSize(100, 200)).pixel(40, 40)));
}

TEST(DocumentPainterTest, TheCropShadesTheImageOutsideTheCropOnly) {
  WindowsSurfacePage shown = page(kPageA);
  // The square covers (40, 41)-(52, 53), inside the crop. On the white page a light grid line
  // would not show, so it needs something dark beneath it.
  shown.scene = sceneWith({square(40, 41, 12, {0, 0, 0})});  // dark under the grid
  auto inputs = inputsFor({shown}, {QRectF(0, 0, 100, 200)});
  const auto point = [](double x, double y) { return V(EncodableList{V(x), V(y)}); };
  const EncodableMap reply{{V("page"), V(int32_t(1))},
                           {V("corners"), V(EncodableList{point(0.1, 0.1), point(0.9, 0.1), point(0.9, 0.5), point(0.1, 0.5)})},
                           {V("token"), V(std::string(64, 'c'))},
                           {V("pageId"), V(kPageA.toStdString())},
                           {V("targetId"), V(std::string(32, 'd'))}};
  // The frame covers (10, 20)-(90, 100); the crop keeps (30, 40)-(70, 80).
  inputs.crop = std::make_shared<WindowsImageCrop>(
      WindowsImageCrop::decode(V(reply)).withRect(QRectF(QPointF(0.25, 0.25), QPointF(0.75, 0.75))));
  const QImage frame = paintFrame(DocumentPainter(inputs), QSize(100, 200));
  // Shading takes white from 255 to 153, which is 60 percent. This probe is left of the crop and
  // the next one above and right of it, both still within the image.
  EXPECT_TRUE(near(frame.pixel(20, 60), 153, 153, 153, 8));
  EXPECT_TRUE(near(frame.pixel(80, 30), 153, 153, 153, 8));
  EXPECT_TRUE(white(frame.pixel(35, 70)));
  // Outside the image's frame altogether, where the page must stay unshaded.
  EXPECT_TRUE(white(frame.pixel(5, 150)));
  // A grid line a third of the way across lightens the dark square; beside it the square is
  // not shaded; a handle sits at the crop's corner.
  EXPECT_TRUE(near(frame.pixel(50, 47), 0, 0, 0, 4));
  // The crop is 40 wide, so the first grid line is at 30 + 40 / 3 = 43.3, in pixel column 43. The
  // probe at x = 50 lies between that line and the second at 56.7.
  EXPECT_GT(qRed(frame.pixel(43, 47)), 40);
  // Five pixels left of the crop's corner at (30, 40). Without the handle this pixel would be
  // shaded grey, which is not bluish.
  EXPECT_TRUE(bluish(frame.pixel(25, 40)));
}

TEST(DocumentPainterTest, RepaintAndSemanticsFollowWhatChanged) {
  WindowsSurfacePage shown = page(kPageA);
  const DocumentPainter::Inputs base = inputsFor({shown}, {QRectF(0, 0, 100, 200)});
  struct Row {
    const char* name;
    std::function<void(DocumentPainter::Inputs&)> change;
    bool repaint;
    bool semantics;
  };
  // The copied page list has equal contents behind a new pointer and still asks for both updates,
  // so a caller must keep the same pointer to avoid repainting. The locale and the callback change
  // what is announced and not what is drawn, so they leave the frame alone.
  const std::vector<Row> rows = {
      {"nothing", [](auto&) {}, false, false},
      {"an equal pages list", [](auto& i) { i.pages = std::make_shared<const std::vector<WindowsSurfacePage>>(*i.pages); }, true, true},
      {"the camera", [](auto& i) { i.camera = QPointF(0, 1); }, true, true},
      {"the visible pages", [](auto& i) { i.visiblePages = {2}; }, true, true},
      {"the editing value", [](auto& i) { i.editingValue = WindowsTextEditingValue{"a", 0, 1}; }, true, true},
      {"the locale", [](auto& i) { i.strings = QuillaryStrings(QLocale(QLocale::Arabic)); }, false, true},
      {"the activation", [](auto& i) {
         i.activateChecklist = std::make_shared<const std::function<void(std::shared_ptr<WindowsTextDraft>, WindowsChecklistTarget)>>();
       }, false, true},
  };
  const DocumentPainter previous(base);
  for (const Row& row : rows) {
    // Copying `base` keeps its shared pointers, which is why the row that changes nothing compares
    // as unchanged.
    DocumentPainter::Inputs changed = base;
    row.change(changed);
    const DocumentPainter next(changed);
    EXPECT_EQ(next.shouldRepaint(previous), row.repaint) << row.name;
    EXPECT_EQ(next.shouldRebuildSemantics(previous), row.semantics) << row.name;
  }
}

// A surface window that exposes its painter's checklist nodes.
class SurfaceWindow : public QWindow, public WindowsDocumentSemanticsSource {
 public:
  // Empty until a test sets it, and then the window reports no nodes. The nodes are computed on
  // each request, so replacing the painter is enough to change what accessibility sees.
  std::optional<DocumentPainter> painter;
  std::vector<WindowsChecklistNode> semanticsNodes() const override {
    return painter ? painter->semantics(QSizeF(size())) : std::vector<WindowsChecklistNode>{};
  }
  // Places the window at the screen's origin, so that the screen rectangle of an item can be read
  // as window coordinates.
  QRect semanticsScreenRect() const override { return QRect(QPoint(0, 0), size()); }
  QWindow* semanticsWindow() const override { return const_cast<SurfaceWindow*>(this); }
};

class ChecklistSemanticsTest : public ::testing::Test {
 protected:
  // The accessibility support is installed before any test queries the window. The window takes
  // the size of one page, 600 x 800, so the camera alone decides which page fills it.
  ChecklistSemanticsTest() {
    installWindowsDocumentAccessibility();
    window.resize(600, 800);
    draft = WindowsTextDraft::decode(V(boxDraftReply({"Milk", "Bread", "Eggs"}, kPageA.toStdString())), nullptr);
  }

  DocumentPainter::Inputs inputs(QPointF camera, QuillaryStrings strings = QuillaryStrings()) {
    WindowsSurfacePage shown = page(kPageA, QSizeF(600, 800));
    shown.scene = sceneWith({}, false, {600, 800});
    // The draft's page is deliberately second, at y = 816: the camera (0, -816) brings its top to
    // the top of the window at scale 1, and its page number is 2.
    auto result = inputsFor({page(kPageB, QSizeF(600, 800)), shown},
                            {QRectF(0, 0, 600, 800), QRectF(0, 816, 600, 800)});
    result.camera = camera;
    result.draft = draft;
    result.strings = std::move(strings);
    result.activateChecklist = std::make_shared<const std::function<void(std::shared_ptr<WindowsTextDraft>, WindowsChecklistTarget)>>(
        [this](std::shared_ptr<WindowsTextDraft> from, WindowsChecklistTarget target) {
          activated.emplace_back(from == draft, target.start);
        });
    return result;
  }

  // The camera that puts the bottom of the first item just above the view.
  QPointF firstItemScrolledOut() const {
    const auto targets = draft->text().checklistTargets();
    const double bottom = draft->text().physicalPoint(targets[0].rect.bottomLeft()).y();
    // With the item's bottom at 120 on the page, the camera is -936.5 and the bottom lands at 816
    // + 120 - 936.5 = -0.5, just out of view.
    return QPointF(0, -(816 + bottom) - 0.5);
  }

  SurfaceWindow window;
  std::shared_ptr<WindowsTextDraft> draft;
  std::vector<std::pair<bool, int>> activated;
};

TEST_F(ChecklistSemanticsTest, ItemsKeepTheirNumbersWhenEarlierOnesScrollOut) {
  // The interface obtained next is kept while the painter is replaced twice, so it has to answer
  // from the current painter.
  window.painter.emplace(inputs(QPointF(0, -816)));
  QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(&window);
  ASSERT_TRUE(surface);
  ASSERT_EQ(surface->childCount(), 3);
  EXPECT_EQ(surface->child(1)->text(QAccessible::Name), QString("Checklist item 2: Bread"));
  EXPECT_EQ(surface->child(1)->text(QAccessible::Description),
            QString("Toggle with Ctrl+Enter while editing this item."));
  EXPECT_EQ(surface->child(0)->role(), QAccessible::CheckBox);
  EXPECT_FALSE(surface->child(0)->state().checked);
  EXPECT_FALSE(surface->child(0)->state().disabled);

  window.painter.emplace(inputs(firstItemScrolledOut()));
  ASSERT_EQ(surface->childCount(), 2);
  // Child indexes close up when an item leaves, but the spoken number keeps the item's place in
  // the draft: child 0 is now item 2.
  EXPECT_EQ(surface->child(0)->text(QAccessible::Name), QString("Checklist item 2: Bread"));
  EXPECT_EQ(surface->child(1)->text(QAccessible::Name), QString("Checklist item 3: Eggs"));
  EXPECT_GE(surface->child(0)->rect().top(), 0);

  // Off the visible pages, or without a draft, there is nothing to tell.
  auto hidden = inputs(QPointF(0, -816));
  hidden.visiblePages = {1};
  window.painter.emplace(hidden);
  EXPECT_EQ(surface->childCount(), 0);
}

TEST_F(ChecklistSemanticsTest, ArabicItemsReadRightToLeft) {
  window.painter.emplace(inputs(QPointF(0, -816), QuillaryStrings(QLocale(QLocale::Arabic))));
  QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(&window);
  ASSERT_EQ(surface->childCount(), 3);
  // The text direction is offered by the concrete class and not by Qt's general accessibility
  // interface.
  auto* item = dynamic_cast<WindowsChecklistAccessible*>(surface->child(2));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->textDirection(), Qt::RightToLeft);
  EXPECT_TRUE(item->text(QAccessible::Name).startsWith(QString::fromUtf8("\xD8\xA8\xD9\x86\xD8\xAF")));
  // The label is translated while the item's own text stays as typed.
  EXPECT_TRUE(item->text(QAccessible::Name).endsWith(QString(": Eggs")));

  window.painter.emplace(inputs(QPointF(0, -816)));
  // The child is fetched again after the painter is replaced, so the direction is read from a node
  // of the new painter.
  auto* english = dynamic_cast<WindowsChecklistAccessible*>(surface->child(2));
  ASSERT_TRUE(english);
  EXPECT_EQ(english->textDirection(), Qt::LeftToRight);
}

TEST_F(ChecklistSemanticsTest, PressingAnItemActivatesItThroughTheCallback) {
  window.painter.emplace(inputs(QPointF(0, -816)));
  QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(&window);
  ASSERT_EQ(surface->childCount(), 3);
  QAccessibleActionInterface* action = surface->child(1)->actionInterface();
  ASSERT_TRUE(action);
  EXPECT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
  action->doAction(QAccessibleActionInterface::pressAction());
  const auto targets = draft->text().checklistTargets();
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_TRUE(activated[0].first);
  // The index of the child and that of the draft's target agree here because no item is scrolled
  // out.
  EXPECT_EQ(activated[0].second, targets[1].start);

  auto inert = inputs(QPointF(0, -816));
  // Without a callback the items are still listed but disabled, and pressing one must do nothing:
  // the count below stays at 1.
  inert.activateChecklist = nullptr;
  window.painter.emplace(inert);
  ASSERT_EQ(surface->childCount(), 3);
  EXPECT_TRUE(surface->child(1)->state().disabled);
  surface->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(activated.size(), 1u);
}

TEST(WatermarkTest, LabelsTileFromTheFirstRowAndColumn) {
  struct Row {
    QSize size;
    std::vector<QPointF> origins;
  };
  // Labels start at (50, 140) and repeat every 340 across and 210 down, as long as the start lies
  // strictly inside the view. A width of 390 therefore leaves out the column at 390, while a
  // height of 351 just takes in the row at 350. At a height of 130 not even the first row fits.
  const std::vector<Row> rows = {
      {QSize(300, 130), {}},
      {QSize(380, 400), {{50, 140}, {50, 350}}},
      {QSize(400, 400), {{50, 140}, {390, 140}, {50, 350}, {390, 350}}},
      {QSize(390, 351), {{50, 140}, {50, 350}}},
  };
  const WindowsWatermark watermark(QStringLiteral("Licensed to a student of the course"));
  for (const Row& row : rows) {
    EXPECT_EQ(WindowsWatermark::origins(QSizeF(row.size)), row.origins) << row.size.width();
    QImage view(row.size, QImage::Format_ARGB32_Premultiplied);
    // A transparent start means that any alpha found later was put there by the watermark.
    view.fill(Qt::transparent);
    QPainter canvas(&view);
    watermark.paint(canvas, QSizeF(row.size));
    canvas.end();
    int inked = 0;
    for (int y = 0; y < view.height(); ++y) {
      for (int x = 0; x < view.width(); ++x) inked += qAlpha(view.pixel(x, y)) > 0;
    }
    EXPECT_EQ(inked > 0, !row.origins.empty()) << row.size.width();
    // Ink just right of every label's start, and only faint ink.
    for (QPointF origin : row.origins) {
      // This counter hides the function near() within the loop body.
      int near = 0;
      for (int y = int(origin.y()) - 40; y < int(origin.y()) + 25; ++y) {
        // Cut off at the view's right edge: for the label at x = 390 in a view 400 wide only ten
        // columns remain, and they must still hold more than 20 inked pixels.
        for (int x = int(origin.x()); x < std::min(view.width(), int(origin.x()) + 80); ++x) {
          if (y >= 0 && y < view.height()) near += qAlpha(view.pixel(x, y)) > 0;
        }
      }
      EXPECT_GT(near, 20) << origin.x() << "," << origin.y();
    }
  }
  EXPECT_TRUE(watermark.shouldRepaint(WindowsWatermark(QStringLiteral("Another"))));
  // A separate object with the same text needs no repaint, so labels are compared by content and
  // not by identity.
  EXPECT_FALSE(watermark.shouldRepaint(WindowsWatermark(QStringLiteral("Licensed to a student of the course"))));
}

}  // namespace
}  // namespace quillary_vexa::testing_support
