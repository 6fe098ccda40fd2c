// The real reader engine behind the engine host: a generated book opened, a page rendered and
// its scene read, then a pen gesture streamed through WindowsStrokeGesture and committed.

#include "scene_test_support.h"

#include "testing/engine_host.h"
#include "windows/scene.h"
#include "windows/stroke_input.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;

const V& at(const V& map, const char* key) { return std::get<EncodableMap>(map).at(V(key)); }

int64_t integer(const V& value) {
  return std::holds_alternative<int32_t>(value) ? std::get<int32_t>(value) : std::get<int64_t>(value);
}

V target(int64_t page, int64_t revision) {
  return V(EncodableMap{{V("page"), V(page)}, {V("expectedRevision"), V(revision)}});
}

class EngineHostTest : public ::testing::Test {
 protected:
  testing::QuillaryEngineHost host;
};

TEST_F(EngineHostTest, AGeneratedBookOpensRendersAndKeepsItsRecoveryPrivate) {
  const QByteArray pdf = testing::QuillaryEngineHost::makePdf(3, QSizeF(300, 400));
  const int64_t editor = host.createEditor();
  const V opened = host.call(editor, "open", testing::QuillaryEngineHost::openArguments(pdf, "host-book"));
  EXPECT_EQ(integer(at(opened, "pages")), 3);
  const int64_t revision = integer(at(opened, "revision"));

  const V raster = host.call(editor, "renderPage",
                             V(EncodableMap{{V("page"), V(int64_t(2))}, {V("expectedRevision"), V(revision)},
                                            {V("width"), V(int64_t(150))}, {V("height"), V(int64_t(200))}}));
  const auto& bgra = std::get<std::vector<uint8_t>>(at(raster, "bgra"));
  ASSERT_EQ(bgra.size(), 150u * 200 * 4);
  // The writer's box starts an inch in: blue there, white in the far corner.
  const auto pixel = [&](int x, int y) { return &bgra[(std::size_t(y) * 150 + x) * 4]; };
  EXPECT_GT(pixel(60, 60)[0], 150);
  EXPECT_LT(pixel(60, 60)[2], 100);
  EXPECT_EQ(pixel(145, 195)[2], 255);

  // The empty scene decodes on the app side, empty number lists and all.
  const V scene = host.call(editor, "pageScene", target(2, revision));
  const auto decoded = WindowsScene::decode(scene, nullptr);
  EXPECT_EQ(decoded->size(), QSizeF(300, 400));
  EXPECT_TRUE(decoded->paths().empty());

  host.call(editor, "save");
  host.call(editor, "close");
  host.destroyEditor(editor);
  int files = 0;
  for (QDirIterator it(QString::fromStdString(host.dataHome()), QDir::Files, QDirIterator::Subdirectories);
       it.hasNext(); it.next()) {
    ++files;
  }
  EXPECT_GT(files, 0);
  EXPECT_NE(std::getenv("XDG_DATA_HOME"), nullptr);
  EXPECT_EQ(std::string(std::getenv("XDG_DATA_HOME")), host.dataHome());
}

TEST_F(EngineHostTest, APenGestureStreamsPreviewsAndCommitsOnTheRealEngine) {
  const int64_t editor = host.createEditor();
  const V opened = host.call(editor, "open",
                             testing::QuillaryEngineHost::openArguments(testing::QuillaryEngineHost::makePdf(2), "pen-book"));
  const int64_t revision = integer(at(opened, "revision"));
  host.call(editor, "tool",
            V(EncodableMap{{V("tool"), V("pen")}, {V("color"), V(EncodableList{V(0.9), V(0.1), V(0.1)})},
                           {V("width"), V(3.0)}, {V("strokePattern"), V(int64_t(0))},
                           {V("tapePattern"), V(int64_t(0))}, {V("selectionMode"), V("box")},
                           {V("eraserMode"), V("wholeStroke")}, {V("eraserRadius"), V(5.0)}}));

  std::vector<std::shared_ptr<WindowsScene>> previews;
  std::vector<std::string> errors;
  WindowsStrokeGesture::Options options;
  options.native = host.command(editor);
  options.pageSize = QSizeF(612, 792);
  options.preview = [&](std::shared_ptr<WindowsScene> scene) { previews.push_back(std::move(scene)); };
  options.error = [&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const talvo::Exception& e) {
      errors.push_back(e.message().toStdString());
    }
  };
  options.page = 1;
  options.expectedRevision = revision;
  options.firstPoint = QPointF(0.2, 0.3);
  options.screenScale = 1.5;
  auto stroke = WindowsStrokeGesture::start(std::move(options));
  for (int i = 1; i <= 90; ++i) stroke->append(QPointF(0.2 + i * 0.005, 0.3 + i * 0.002));
  EXPECT_TRUE(talvo::testing::runTask(stroke->finish(), std::chrono::seconds(60)));
  EXPECT_TRUE(errors.empty()) << errors.front();
  // The first preview and at least the last batch's; the live stroke is one item of the page.
  ASSERT_GE(previews.size(), 2u);
  EXPECT_EQ(previews.back()->size(), QSizeF(612, 792));
  EXPECT_EQ(previews.back()->revision(), revision);
  EXPECT_EQ(previews.back()->paths().size(), 1u);

  // After the commit the page's own scene holds the stroke at the next revision.
  // The engine tells the app its new revision through its "state" call.
  const auto pushedRevision = [&] {
    const std::optional<V> state = host.lastState(editor);
    return state ? integer(at(*state, "revision")) : int64_t(-1);
  };
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return pushedRevision() > revision; }));
  const int64_t drawn = pushedRevision();
  const auto page = WindowsScene::decode(host.call(editor, "pageScene", target(1, drawn)), nullptr);
  EXPECT_EQ(page->paths().size(), 1u);
  host.call(editor, "close");
}

}  // namespace
}  // namespace quillary_vexa::testing_support
