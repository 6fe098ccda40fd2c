// The reader page view in a real window over the real engine and PDF runtime: open, draw with
// the mouse, see the stroke in the page's scene, make a thumbnail, save, leave and come back to
// the same strokes. Screenshots of the page and of the suspended view in English and Arabic
// land in the build folder for a person to look at.

#include "controller/controller.h"
#include "testing/engine_host.h"
#include "testing/qt_test_support.h"
#include "windows/page_cache.h"
#include "windows/scene.h"
#include "windows/stroke_input.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/view/close_records.h"
#include "windows/view/window_tests/xtest_input.h"
#include "windows/view/windows_quillary_view.h"

#include "vexa/app_channel.h"
#include "vexa/app_messenger.h"
#include "vexa/method_codec.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/toasts.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr quint32 kInk = 0xFFD0202A;

QString screenshotPath(const char* name, const char* locale) {
  QDir().mkpath(QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR));
  return QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR "/%1_%2.png")
      .arg(QString::fromLatin1(name), QString::fromLatin1(locale));
}

// The host's messenger, noting the stroke calls on their way to the engine.
class StrokeRecorder : public vexa::AppMessenger {
 public:
  explicit StrokeRecorder(vexa::AppMessenger* engine) : engine_(engine) {}

  void send(const std::string& channel, std::vector<uint8_t> message, Reply onReply) override {
    note(message);
    engine_->send(channel, std::move(message), std::move(onReply));
  }
  void sendForSplicedReply(const std::string& channel, std::vector<uint8_t> message,
                           SplicedReply onReply) override {
    note(message);
    engine_->sendForSplicedReply(channel, std::move(message), std::move(onReply));
  }
  void setMessageHandler(const std::string& channel, MessageHandler handler) override {
    engine_->setMessageHandler(channel, std::move(handler));
  }

  // The points of each gesture, in the order they began (one runs at a time).
  std::vector<std::vector<QPointF>> strokes;
  int commits = 0;
  int cancels = 0;

 private:
  static QPointF pointOf(const vexa::EncodableValue& value) {
    const auto& xy = std::get<vexa::EncodableList>(value);
    return QPointF(std::get<double>(xy[0]), std::get<double>(xy[1]));
  }

  void note(const std::vector<uint8_t>& message) {
    vexa::MethodCall call;
    try {
      call = vexa::appMethodCodec().DecodeMethodCall(message);
    } catch (...) {
      return;
    }
    const auto* map = std::get_if<vexa::EncodableMap>(&call.arguments);
    if (call.method_name == "beginStroke") strokes.push_back({pointOf(map->at(vexa::EncodableValue("point")))});
    if (call.method_name == "extendStroke" && !strokes.empty()) {
      for (const auto& point : std::get<vexa::EncodableList>(map->at(vexa::EncodableValue("points")))) {
        strokes.back().push_back(pointOf(point));
      }
    }
    if (call.method_name == "commitStroke") ++commits;
    if (call.method_name == "cancelStroke") ++cancels;
  }

  vexa::AppMessenger* engine_;
};

// One window holding one reader view over the host's engine (or over `messenger` in front of it).
class ReaderWindow {
 public:
  ReaderWindow(testing::QuillaryEngineHost& host, const char* locale, vexa::AppMessenger* messenger = nullptr)
      : host_(host) {
    environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
    environment.setLocale(QString::fromLatin1(locale));
    environment.setScope(&window);
    window.resize(720, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    WindowsQuillaryViewServices services;
    services.messenger = messenger ? messenger : host.messenger();
    services.environment = &environment;
    view = new WindowsQuillaryView(
        QStringLiteral("io.talvo.window-tests"), [this](QuillaryController& made) { controller = &made; },
        services, &window);
    layout->addWidget(view);
    window.show();
    exposed = QTest::qWaitForWindowExposed(&window);
    created = talvo::testing::pumpUntil([this] { return controller != nullptr; }, seconds(20));
  }

  // Opens the book and, standing in for the reader screens, grants access.
  void open(const QByteArray& pdf, const QString& documentId, const QString& watermark) {
    talvo::testing::runTask(controller->open(pdf, QStringLiteral("member-1"), documentId, watermark, nullptr,
                                             std::nullopt, std::nullopt),
                            seconds(60));
    talvo::testing::runTask(controller->setAccessSuspended(false), seconds(20));
  }

  const WindowsSurfacePage* firstPage() const {
    const auto& pages = view->pageCache()->pages();
    return pages.empty() ? nullptr : &pages.front();
  }

  // Page 1 painted from the engine's raster and its scene at the state's revision.
  bool waitForPage() {
    return talvo::testing::pumpUntil(
        [this] {
          const WindowsSurfacePage* page = firstPage();
          return page && !page->raster.isNull() && page->scene &&
                 page->scene->revision() == controller->value().revision && !view->pageCache()->loading();
        },
        seconds(30));
  }

  // A point of page 1 (fractions of the page) in surface coordinates.
  QPointF onPage(QPointF fraction) const {
    WindowsDocumentSurface* surface = view->surface();
    const QRectF rect = surface->pageRects().front();
    const QPointF content(rect.left() + fraction.x() * rect.width(), rect.top() + fraction.y() * rect.height());
    return surface->camera() + content * surface->scale();
  }

  QColor pixelAt(QPointF fraction) {
    talvo::testing::pumpFor(milliseconds(80));
    const QImage image = view->surface()->grab().toImage();
    const QPointF point = onPage(fraction) * image.devicePixelRatio();
    return image.pixelColor(point.toPoint());
  }

  void mouse(QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
    WindowsDocumentSurface* surface = view->surface();
    QMouseEvent event(type, point, surface->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(surface, &event);
  }

  void chooseTool(QuillaryTool tool = QuillaryTool::pen) {
    QuillaryToolStyle style;
    style.color = kInk;
    style.width = 6;
    talvo::testing::runTask(controller->setTool(tool, style), seconds(20));
  }

  // The key on the page surface, as the keyboard sends it.
  void key(int code, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(view->surface(), Qt::Key(code), modifiers);
  }

  // What page 1's scene shows of the notes; -1 before it is current.
  int strokesShown() const {
    const WindowsSurfacePage* page = firstPage();
    if (!page || !page->scene || page->scene->revision() != controller->value().revision) return -1;
    return int(page->scene->paths().size());
  }

  // A drag across page 1 with synthesized mouse input.
  void drag(QPointF from, QPointF to) {
    mouse(QEvent::MouseButtonPress, onPage(from), Qt::LeftButton);
    for (int step = 1; step <= 12; ++step) {
      const double t = step / 12.0;
      mouse(QEvent::MouseMove, onPage(from + (to - from) * t), Qt::LeftButton);
      talvo::testing::pumpFor(milliseconds(8));
    }
    mouse(QEvent::MouseButtonRelease, onPage(to), Qt::NoButton);
  }

  // A stroke of the tool (the pen unless named) across page 1, waited for until the page's
  // scene shows it.
  bool drawStroke(QPointF from, QPointF to, QuillaryTool tool = QuillaryTool::pen) {
    chooseTool(tool);
    const int64_t before = controller->value().revision;
    drag(from, to);
    const bool committed =
        talvo::testing::pumpUntil([&] { return controller->value().revision > before; }, seconds(20));
    return committed && waitForPage() &&
           talvo::testing::pumpUntil([this] { return !view->inputOwner()->previewScene(); }, seconds(10));
  }

  testing::QuillaryEngineHost& host_;
  vexa::ui::Environment environment;
  QWidget window;
  WindowsQuillaryView* view = nullptr;
  QuillaryController* controller = nullptr;
  bool exposed = false;
  bool created = false;
};

// A reader over a new two-page book with page 1 shown; none when that failed.
std::unique_ptr<ReaderWindow> openReader(testing::QuillaryEngineHost& host, const char* documentId,
                                         vexa::AppMessenger* messenger = nullptr) {
  auto window = std::make_unique<ReaderWindow>(host, "en", messenger);
  if (!window->created) return nullptr;
  window->open(testing::QuillaryEngineHost::makePdf(2), QString::fromLatin1(documentId), QStringLiteral("Talvo"));
  if (!window->waitForPage()) return nullptr;
  return window;
}

// Leaves the reader with no failure shown. The engine goes with the host: the view's close
// reaches it first.
void closeReader(std::unique_ptr<ReaderWindow> window) {
  EXPECT_EQ(window->view->viewError(), nullptr);
  window.reset();
  EXPECT_TRUE(talvo::testing::pumpUntil([] { return WindowsRetainedClosures::instance().empty(); }, seconds(20)));
}

bool isInk(const QColor& color) { return color.red() > 150 && color.green() < 110 && color.blue() < 110; }

// The paints one widget gets, each with the area it covers.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  ~PaintWatch() override {
    if (widget_) widget_->removeEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) areas.push_back(static_cast<QPaintEvent*>(event)->region().boundingRect());
    return false;
  }
  std::vector<QRect> areas;

 private:
  QPointer<QWidget> widget_;
};
bool isBox(const QColor& color) { return color.blue() > 150 && color.red() < 110; }

TEST(ReaderViewWindowTest, DrawsSavesAndComesBackToTheSameStrokes) {
  testing::QuillaryEngineHost host;
  const QByteArray pdf = testing::QuillaryEngineHost::makePdf(3);
  const QString documentId = QStringLiteral("biology-101");
  const QPointF strokeFrom(0.3, 0.62);
  const QPointF strokeTo(0.7, 0.62);
  int64_t firstEditor = 0;
  {
    ReaderWindow reader(host, "en");
    ASSERT_TRUE(reader.exposed);
    ASSERT_TRUE(reader.created);
    firstEditor = reader.controller->editorId();
    reader.open(pdf, documentId, QStringLiteral("Talvo · student 0042"));
    EXPECT_FALSE(reader.view->_blocked());
    ASSERT_TRUE(reader.waitForPage());
    // The box the PDF draws comes from the runtime's raster.
    EXPECT_TRUE(isBox(reader.pixelAt({0.2, 0.15}))) << reader.pixelAt({0.2, 0.15}).name().toStdString();
    EXPECT_FALSE(isInk(reader.pixelAt({0.5, 0.62})));

    ASSERT_TRUE(reader.drawStroke(strokeFrom, strokeTo));
    EXPECT_FALSE(reader.firstPage()->scene->paths().empty());
    const QColor ink = reader.pixelAt({0.5, 0.62});
    EXPECT_TRUE(isInk(ink)) << ink.name().toStdString();

    const QByteArray png = talvo::testing::runTask(reader.controller->pageThumbnail(), seconds(20));
    const QImage thumbnail = QImage::fromData(png, "PNG");
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), 384);
    EXPECT_LT(png.size(), 2097152);
    const QColor thumbnailInk =
        thumbnail.pixelColor(QPoint(int(0.5 * thumbnail.width()), int(0.62 * thumbnail.height())));
    EXPECT_TRUE(isInk(thumbnailInk)) << thumbnailInk.name().toStdString();

    talvo::testing::runTask(reader.controller->save(), seconds(20));
    EXPECT_EQ(reader.controller->value().saveState, QStringLiteral("saved"));
    ASSERT_NE(reader.view->watermarkLayer(), nullptr);
    EXPECT_TRUE(reader.view->watermarkLayer()->isVisible());
    EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_view_page", "en")));

    talvo::testing::runTask(reader.controller->setAccessSuspended(true), seconds(20));
    talvo::testing::pumpFor(milliseconds(100));
    EXPECT_TRUE(reader.view->_blocked());
    EXPECT_FALSE(reader.view->watermarkLayer()->isVisible());
    auto* blocked = reader.view->findChild<QLabel*>(QStringLiteral("documentSurfaceBlocked"));
    ASSERT_NE(blocked, nullptr);
    EXPECT_TRUE(blocked->isVisible());
    EXPECT_EQ(blocked->text(), QStringLiteral("Access is unavailable."));
    EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_view_blocked", "en")));
    talvo::testing::runTask(reader.controller->setAccessSuspended(false), seconds(20));
  }
  // Leaving closed and destroyed the engine's editor.
  ASSERT_TRUE(talvo::testing::pumpUntil([] { return WindowsRetainedClosures::instance().empty(); }, seconds(20)));
  talvo::testing::pumpFor(milliseconds(200));
  EXPECT_ANY_THROW(host.call(firstEditor, "save", {}, seconds(5)));

  auto again = std::make_unique<ReaderWindow>(host, "en");
  ASSERT_TRUE(again->created);
  EXPECT_NE(again->controller->editorId(), firstEditor);
  again->open(pdf, documentId, QStringLiteral("Talvo · student 0042"));
  EXPECT_EQ(again->controller->value().restoredFrom, QStringLiteral("local"));
  ASSERT_TRUE(again->waitForPage());
  EXPECT_FALSE(again->firstPage()->scene->paths().empty());
  const QColor ink = again->pixelAt({0.5, 0.62});
  EXPECT_TRUE(isInk(ink)) << ink.name().toStdString();
  // The engine goes with the host: let the view's close reach it first.
  again.reset();
  EXPECT_TRUE(talvo::testing::pumpUntil([] { return WindowsRetainedClosures::instance().empty(); }, seconds(20)));
}

// Quick writing repaints only where the ink goes: from the press to the committed stroke on the
// page, neither the page surface nor the watermark over it paints beyond the stroke's area.
TEST(ReaderViewWindowTest, WritingPaintsOnlyAroundTheStroke) {
  testing::QuillaryEngineHost host;
  std::unique_ptr<ReaderWindow> window = openReader(host, "physics-31");
  ASSERT_TRUE(window);
  ReaderWindow& reader = *window;
  ASSERT_NE(reader.view->watermarkLayer(), nullptr);
  ASSERT_TRUE(reader.view->watermarkLayer()->isVisible());
  // The first stroke makes what every later one reuses (the page's layer, the undo step).
  ASSERT_TRUE(reader.drawStroke({0.2, 0.3}, {0.6, 0.3}));
  talvo::testing::pumpFor(milliseconds(300));

  const QPointF from(0.3, 0.55);
  const QPointF to(0.7, 0.6);
  PaintWatch surface(reader.view->surface());
  PaintWatch watermark(reader.view->watermarkLayer());
  const int64_t before = reader.controller->value().revision;
  reader.drag(from, to);
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] {
        return reader.controller->value().revision > before && reader.strokesShown() == 2 &&
               !reader.view->inputOwner()->previewScene();
      },
      seconds(20)));
  talvo::testing::pumpFor(milliseconds(300));

  // The pen is 6 units wide; a few pixels more for its round ends and antialiasing.
  const double reach = 6 * reader.view->surface()->scale() + 8;
  const QRect around = QRectF(reader.onPage(from), reader.onPage(to))
                           .normalized()
                           .adjusted(-reach, -reach, reach, reach)
                           .toAlignedRect();
  EXPECT_FALSE(surface.areas.empty()) << "the stroke was never painted";
  for (const auto& [name, watch] : {std::pair<const char*, PaintWatch*>{"surface", &surface},
                                    std::pair<const char*, PaintWatch*>{"watermark", &watermark}}) {
    for (const QRect& area : watch->areas) {
      EXPECT_TRUE(around.contains(area))
          << name << " painted " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height()
          << " beyond the stroke's " << around.x() << "," << around.y() << " " << around.width() << "x"
          << around.height();
    }
  }
  closeReader(std::move(window));
}

// When the app moves the page's insets during quick handwriting.
enum class InsetsChange { never, underThePen, asTheStrokeCommits };

struct QuickStrokesCase {
  const char* name;
  const char* documentId;
  InsetsChange insets;
};

void PrintTo(const QuickStrokesCase& quick, std::ostream* out) { *out << quick.name; }

class QuickStrokesTest : public ::testing::TestWithParam<QuickStrokesCase> {};

// Handwriting's quick strokes over the real engine: each press 20 ms after the last lift, while
// the stroke before still commits and its page catches up, is kept with every sample, in order;
// so is each when the app changes the page's insets (its bars come and go) while the pen is down
// or the stroke is committing.
TEST_P(QuickStrokesTest, StrokesTwentyMillisecondsApartAreAllKeptInOrderWithEverySample) {
  const QuickStrokesCase& quick = GetParam();
  testing::QuillaryEngineHost host;
  StrokeRecorder recorder(host.messenger());
  std::unique_ptr<ReaderWindow> window = openReader(host, quick.documentId, &recorder);
  ASSERT_TRUE(window);
  ReaderWindow& reader = *window;
  reader.chooseTool();
  ASSERT_TRUE(reader.waitForPage());
  const int64_t before = reader.controller->value().revision;
  constexpr int kStrokes = 12;
  constexpr int kMoves = 5;
  const auto moveInsets = [&](int stroke) {
    const double top = stroke % 2 ? 24 : 0;
    (void)talvo::SharedTask<void>(reader.controller->setViewportInsets(top, 0));
  };
  std::vector<std::vector<QPointF>> drawn;
  for (int stroke = 0; stroke < kStrokes; ++stroke) {
    const double y = 0.2 + 0.05 * stroke;
    std::vector<QPointF> samples;
    for (int step = 0; step <= kMoves; ++step) samples.push_back(QPointF(0.3 + 0.04 * step, y));
    reader.mouse(QEvent::MouseButtonPress, reader.onPage(samples.front()), Qt::LeftButton);
    for (int step = 1; step <= kMoves; ++step) {
      if (step == 2 && quick.insets == InsetsChange::underThePen) moveInsets(stroke);
      talvo::testing::pumpFor(milliseconds(8));
      reader.mouse(QEvent::MouseMove, reader.onPage(samples[std::size_t(step)]), Qt::LeftButton);
    }
    reader.mouse(QEvent::MouseButtonRelease, reader.onPage(samples.back()), Qt::NoButton);
    if (quick.insets == InsetsChange::asTheStrokeCommits) moveInsets(stroke);
    // The surface hands the lift's position on as the stroke's last sample.
    samples.push_back(samples.back());
    drawn.push_back(std::move(samples));
    talvo::testing::pumpFor(milliseconds(20));
  }
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] {
        return reader.controller->value().revision >= before + kStrokes && reader.strokesShown() == kStrokes &&
               reader.view->inputOwner()->waitingStrokes() == 0 && !reader.view->inputOwner()->gesture();
      },
      seconds(30)))
      << "revision " << reader.controller->value().revision - before << " shown " << reader.strokesShown()
      << " began " << recorder.strokes.size();
  EXPECT_EQ(recorder.commits, kStrokes);
  EXPECT_EQ(recorder.cancels, 0);
  ASSERT_EQ(recorder.strokes.size(), drawn.size());
  for (std::size_t stroke = 0; stroke < drawn.size(); ++stroke) {
    ASSERT_EQ(recorder.strokes[stroke].size(), drawn[stroke].size()) << "stroke " << stroke;
    for (std::size_t sample = 0; sample < drawn[stroke].size(); ++sample) {
      const QPointF sent = recorder.strokes[stroke][sample];
      const QPointF meant = drawn[stroke][sample];
      EXPECT_LT(std::hypot(sent.x() - meant.x(), sent.y() - meant.y()), 1e-3) << "stroke " << stroke << " sample " << sample;
    }
  }
  closeReader(std::move(window));
}

INSTANTIATE_TEST_SUITE_P(
    ReaderViewWindowTest, QuickStrokesTest,
    ::testing::Values(QuickStrokesCase{"Alone", "physics-12", InsetsChange::never},
                      QuickStrokesCase{"InsetsChangeUnderThePen", "physics-18", InsetsChange::underThePen},
                      QuickStrokesCase{"InsetsChangeAsTheStrokeCommits", "physics-19", InsetsChange::asTheStrokeCommits}),
    [](const ::testing::TestParamInfo<QuickStrokesCase>& info) { return std::string(info.param.name); });

// The keys the reader's shortcuts panel lists: Ctrl+Z takes the stroke back, Ctrl+Shift+Z and
// Ctrl+Y bring it again.
TEST(ReaderViewWindowTest, UndoAndRedoKeysWorkOnThePage) {
  testing::QuillaryEngineHost host;
  std::unique_ptr<ReaderWindow> window = openReader(host, "physics-13");
  ASSERT_TRUE(window);
  ReaderWindow& reader = *window;
  ASSERT_TRUE(reader.drawStroke({0.3, 0.5}, {0.7, 0.5}));
  ASSERT_EQ(reader.strokesShown(), 1);
  struct Press {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    int shown;
  };
  const std::vector<Press> presses = {
      {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, 0},
      {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 1},
      {"Ctrl+Z again", Qt::Key_Z, Qt::ControlModifier, 0},
      {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, 1},
  };
  for (const Press& press : presses) {
    reader.key(press.key, press.modifiers);
    EXPECT_TRUE(talvo::testing::pumpUntil([&] { return reader.strokesShown() == press.shown; }, seconds(20)))
        << press.what << ": shows " << reader.strokesShown();
    EXPECT_TRUE(talvo::testing::pumpUntil([&] { return reader.view->pendingInteractions() == 0; }, seconds(20)));
  }
  closeReader(std::move(window));
}

// A page chosen right after opening (a reading position restored) is where the view settles:
// its first layout shows that page and never sends the engine back to page 1.
TEST(ReaderViewWindowTest, APageChosenRightAfterOpeningIsWhereTheViewSettles) {
  testing::QuillaryEngineHost host;
  auto window = std::make_unique<ReaderWindow>(host, "en");
  ReaderWindow& reader = *window;
  ASSERT_TRUE(reader.created);
  // The editor keeps the view out of sight behind its opening page until the book is ready.
  reader.view->hide();
  talvo::testing::runTask(reader.controller->open(testing::QuillaryEngineHost::makePdf(5),
                                                  QStringLiteral("member-1"),
                                                  QStringLiteral("chemistry-5"),
                                                  QStringLiteral("Talvo"), nullptr, std::nullopt,
                                                  std::nullopt),
                          seconds(60));
  talvo::testing::runTask(reader.controller->setAccessSuspended(false), seconds(20));
  talvo::testing::runTask(reader.controller->goToPage(4), seconds(20));
  std::vector<int64_t> pages;
  talvo::Subscription watching = reader.controller->addListener(
      [&] { pages.push_back(reader.controller->value().page); });
  reader.view->show();
  talvo::testing::pumpFor(milliseconds(2500));
  EXPECT_EQ(reader.controller->value().page, 4);
  for (int64_t page : pages) EXPECT_EQ(page, 4) << "the view moved the engine";
  const QRectF shown = reader.view->surface()->pageRects().at(3);
  const double top = reader.view->surface()->camera().y() + shown.top() * reader.view->surface()->scale();
  EXPECT_LE(std::abs(top), reader.view->surface()->height() / 2.0);
  watching.cancel();
  // The engine goes with the host: let the view's close reach it first.
  window.reset();
  EXPECT_TRUE(talvo::testing::pumpUntil([] { return WindowsRetainedClosures::instance().empty(); }, seconds(20)));
}

// A whole-archive book nears and then reaches its budget of 2,000 drawings: at nine tenths the
// student is warned once, and the stroke past the budget is refused with what happened and what
// to do, in the student's language; the book stays open and the page takes the next stroke.
void fillTheBudgetOfAWholeArchiveBook(const char* locale, const QString& warning, const QString& full) {
  testing::QuillaryEngineHost host;
  auto window = std::make_unique<ReaderWindow>(host, locale);
  ReaderWindow& reader = *window;
  ASSERT_TRUE(reader.created);
  reader.open(testing::QuillaryEngineHost::makePdf(1), QStringLiteral("physics-9"), QStringLiteral("Talvo"));
  ASSERT_TRUE(reader.waitForPage());
  QuillaryToolStyle style;
  style.color = kInk;
  style.width = 6;
  talvo::testing::runTask(reader.controller->setTool(QuillaryTool::pen, style), seconds(20));
  const auto send = [&](const char* method, vexa::EncodableMap argument) {
    return talvo::testing::runTask(reader.view->_native(method, vexa::EncodableValue(std::move(argument))),
                                   seconds(20));
  };
  const auto point = [](double x, double y) { return vexa::EncodableValue(vexa::EncodableList{x, y}); };
  // Short strokes low on the page, drawn without painting the growing page after each of them
  // (that would cost more than everything under test).
  int drawn = 0;
  const auto strokesUpTo = [&](int count) {
    reader.window.setUpdatesEnabled(false);
    for (; drawn < count; ++drawn) {
      const double x = 0.05 + 0.9 * (drawn % 40) / 40.0;
      const double y = 0.9 + 0.08 * (drawn / 40) / 50.0;
      const vexa::EncodableValue begun =
          send("beginStroke", {{vexa::EncodableValue("page"), vexa::EncodableValue(int64_t{1})},
                               {vexa::EncodableValue("expectedRevision"),
                                vexa::EncodableValue(reader.controller->value().revision)},
                               {vexa::EncodableValue("point"), point(x, y)}});
      const vexa::EncodableValue id = std::get<vexa::EncodableMap>(begun).at(vexa::EncodableValue("gestureId"));
      send("extendStroke", {{vexa::EncodableValue("gestureId"), id},
                            {vexa::EncodableValue("points"), vexa::EncodableValue(vexa::EncodableList{point(x + 0.01, y)})}});
      send("commitStroke", {{vexa::EncodableValue("gestureId"), id}});
    }
    reader.window.setUpdatesEnabled(true);
  };
  vexa::ui::ToastHost& toasts = vexa::ui::ToastHost::of(reader.view);
  const auto shownText = [&]() -> QString {
    QWidget* bar = toasts.currentSnackBar();
    if (!bar || bar->findChildren<QLabel*>().isEmpty()) return {};
    return bar->findChildren<QLabel*>().front()->text();
  };

  strokesUpTo(1799);
  ASSERT_TRUE(reader.waitForPage());
  talvo::testing::pumpFor(milliseconds(200));
  EXPECT_EQ(toasts.currentSnackBar(), nullptr) << shownText().toStdString();
  strokesUpTo(1800);
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return toasts.currentSnackBar() != nullptr; }, seconds(20)))
      << "no warning at nine tenths of the budget";
  ASSERT_TRUE(reader.waitForPage());
  EXPECT_EQ(shownText(), warning);
  EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_view_notes_almost_full", locale)));
  toasts.clearSnackBars();
  // Once is enough.
  strokesUpTo(2000);
  ASSERT_TRUE(reader.waitForPage());
  talvo::testing::pumpFor(milliseconds(200));
  EXPECT_EQ(toasts.currentSnackBar(), nullptr) << shownText().toStdString();

  const int64_t fullRevision = reader.controller->value().revision;
  reader.drag({0.3, 0.3}, {0.7, 0.3});
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return toasts.currentSnackBar() != nullptr; }, seconds(20)))
      << "the refused stroke said nothing";
  talvo::testing::pumpFor(milliseconds(200));
  EXPECT_EQ(reader.controller->value().revision, fullRevision);
  EXPECT_EQ(shownText(), full);
  EXPECT_FALSE(reader.view->viewError());
  EXPECT_FALSE(reader.view->failureCard()->isVisible());
  EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_view_notes_full", locale)));

  // The eraser's stroke is taken, and then a pen stroke fits again.
  ASSERT_TRUE(reader.drawStroke({0.02, 0.9}, {0.98, 0.9}, QuillaryTool::eraser));
  ASSERT_TRUE(reader.drawStroke({0.3, 0.3}, {0.7, 0.3}));
  EXPECT_FALSE(reader.view->failureCard()->isVisible());
  window.reset();
  EXPECT_TRUE(talvo::testing::pumpUntil([] { return WindowsRetainedClosures::instance().empty(); }, seconds(20)));
}

// Global positions of a stroke across page 1 from `from` to `to` in `moves` steps.
std::vector<QPoint> strokeOnScreen(ReaderWindow& reader, QPointF from, QPointF to, int moves) {
  std::vector<QPoint> points;
  for (int step = 0; step <= moves; ++step) {
    const QPointF at = reader.onPage(from + (to - from) * (double(step) / moves));
    points.push_back(reader.view->surface()->mapToGlobal(at).toPoint());
  }
  return points;
}

// Real pointer and key input reaching the app all at once, as from a student writing fast while
// the app is busy: lifted strokes queued behind a commit are finished ink. Ctrl+Z right after
// two quick strokes takes back the last alone, and redo brings it back; a long stroke begun
// while the last one commits keeps every sample.
TEST(ReaderViewWindowTest, StrokesQueuedBehindACommitSurviveACommandAndKeepEverySample) {
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  testing::QuillaryEngineHost host;
  StrokeRecorder recorder(host.messenger());
  std::unique_ptr<ReaderWindow> window = openReader(host, "physics-31", &recorder);
  ASSERT_TRUE(window);
  ReaderWindow& reader = *window;
  testing::XTestInput input;
  if (!input.available()) GTEST_SKIP() << "the display has no XTEST extension";
  reader.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&reader.window));
  ASSERT_TRUE(reader.drawStroke({0.2, 0.1}, {0.4, 0.1}));
  reader.view->surface()->setFocus();
  const auto settled = [&] {
    return reader.view->inputOwner()->waitingStrokes() == 0 &&
           !reader.view->inputOwner()->gesture() && reader.view->pendingInteractions() == 0 &&
           reader.strokesShown() >= 0;
  };

  input.queueStroke(strokeOnScreen(reader, {0.2, 0.3}, {0.5, 0.3}, 6));
  input.queueStroke(strokeOnScreen(reader, {0.2, 0.4}, {0.5, 0.4}, 6));
  ASSERT_TRUE(input.queueChord({testing::kKeyControl, testing::kKeyZ}));
  input.flushQueued();
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] { return recorder.commits >= 3 && settled() && reader.strokesShown() == 2; },
      seconds(30)))
      << "commits " << recorder.commits << " shown " << reader.strokesShown();
  EXPECT_EQ(recorder.cancels, 0) << "a lifted stroke was cancelled";
  ASSERT_TRUE(input.queueChord({testing::kKeyControl, testing::kKeyShift, testing::kKeyZ}));
  input.flushQueued();
  EXPECT_TRUE(talvo::testing::pumpUntil([&] { return settled() && reader.strokesShown() == 3; },
                                        seconds(30)))
      << "redo shows " << reader.strokesShown();

  // A long stroke pressed while the one before commits: far more samples than a live stroke
  // may queue before the engine answers.
  constexpr int kLongMoves = 600;
  const std::size_t began = recorder.strokes.size();
  input.queueStroke(strokeOnScreen(reader, {0.2, 0.6}, {0.4, 0.6}, 4));
  // Each move somewhere new, or the server sends no motion for it.
  std::vector<QPoint> longStroke;
  const QPoint start = strokeOnScreen(reader, {0.2, 0.7}, {0.2, 0.7}, 1).front();
  for (int i = 0; i <= kLongMoves; ++i) longStroke.push_back(start + QPoint(i / 2, (i % 2) * 2));
  input.queueStroke(longStroke);
  input.flushQueued();
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return settled() && reader.strokesShown() == 5; },
                                        seconds(30)))
      << "shown " << reader.strokesShown() << " began " << recorder.strokes.size() - began;
  ASSERT_EQ(recorder.strokes.size(), began + 2);
  // Every move, and the lift's position as the last sample.
  EXPECT_EQ(recorder.strokes.back().size(), std::size_t(kLongMoves + 2));
  EXPECT_EQ(recorder.cancels, 0);
  EXPECT_FALSE(reader.view->failureCard()->isVisible());
  EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_view_queued_strokes", "en")));
  closeReader(std::move(window));
}

// Each frame of page 1 against the strokes lifted on it: a frame misses a stroke when it is
// not in the page's scene, not held, not drawn from its points and not the shown preview of
// the stroke committing.
class LiftedInkWatch : public QObject {
 public:
  LiftedInkWatch(ReaderWindow& reader, int base) : reader_(reader), base_(base) {
    reader_.view->surface()->installEventFilter(this);
  }
  ~LiftedInkWatch() override { reader_.view->surface()->removeEventFilter(this); }

  int lifts = 0;
  int frames = 0;
  int framesWithAWaitingStroke = 0;
  int missing = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) ++lifts;
    if (event->type() != QEvent::Paint || lifts == 0) return false;
    const WindowsSurfacePage* page = reader_.firstPage();
    const std::shared_ptr<WindowsSurfaceInputOwner>& owner = reader_.view->inputOwner();
    int shown = page && page->scene ? std::max(int(page->scene->paths().size()) - base_, 0) : 0;
    shown += int(owner->heldScenes(1).size());
    for (const WindowsPendingInk& ink : owner->pendingInk(1)) shown += ink.lifted;
    if (owner->shownPreview() && owner->gesture() && !owner->gesture()->accepting()) ++shown;
    ++frames;
    framesWithAWaitingStroke += owner->waitingStrokes() > 0;
    missing += shown < lifts;
    return false;
  }

 private:
  ReaderWindow& reader_;
  int base_;
};

// Quick writing with the real pointer, every stroke pressed while the one before still
// commits: from its lift until the page's own scene paints it, each stroke shows in every
// frame (while it waits, drawn from its own points in the pen's paint).
TEST(ReaderViewWindowTest, QuickStrokesShowInEveryFrameFromTheirLift) {
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  testing::QuillaryEngineHost host;
  std::unique_ptr<ReaderWindow> window = openReader(host, "physics-31");
  ASSERT_TRUE(window);
  ReaderWindow& reader = *window;
  testing::XTestInput input;
  if (!input.available()) GTEST_SKIP() << "the display has no XTEST extension";
  reader.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&reader.window));
  ASSERT_TRUE(reader.drawStroke({0.2, 0.1}, {0.4, 0.1}));
  const int base = reader.strokesShown();
  ASSERT_GE(base, 1);

  constexpr int kStrokes = 8;
  {
    LiftedInkWatch watch(reader, base);
    for (int i = 0; i < kStrokes; ++i) {
      input.queueStroke(strokeOnScreen(reader, {0.2, 0.2 + 0.05 * i}, {0.5, 0.25 + 0.05 * i}, 4));
    }
    input.flushQueued();
    ASSERT_TRUE(talvo::testing::pumpUntil(
        [&] { return watch.lifts == kStrokes && reader.strokesShown() == base + kStrokes; },
        seconds(30)))
        << "lifted " << watch.lifts << " shown " << reader.strokesShown() - base;
    EXPECT_EQ(watch.missing, 0) << "of " << watch.frames << " frames, "
                                << watch.framesWithAWaitingStroke << " with a stroke waiting";
  }
  EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_view_quick_strokes", "en")));
  closeReader(std::move(window));
}

TEST(ReaderViewWindowTest, AWholeArchiveBookWarnsNearItsBudgetAndSaysWhatToDoWhenFull) {
  fillTheBudgetOfAWholeArchiveBook(
      "en", QStringLiteral("This book's notes are almost full on this device: erase some marks, or write in a notebook"),
      QStringLiteral("This book's notes are full on this device: erase some marks, or write in a notebook"));
}

TEST(ReaderViewWindowTest, AWholeArchiveBookWarnsNearItsBudgetAndSaysWhatToDoWhenFullInArabic) {
  fillTheBudgetOfAWholeArchiveBook(
      "ar",
      QStringLiteral("اقتربت ملاحظات هذا الكتاب من الامتلاء على هذا الجهاز: امسح بعض العلامات، أو اكتب في دفتر"),
      QStringLiteral("امتلأت ملاحظات هذا الكتاب على هذا الجهاز: امسح بعض العلامات، أو اكتب في دفتر"));
}

TEST(ReaderViewWindowTest, ArabicPageAndSuspendedView) {
  testing::QuillaryEngineHost host;
  auto window = std::make_unique<ReaderWindow>(host, "ar");
  ReaderWindow& reader = *window;
  ASSERT_TRUE(reader.created);
  EXPECT_EQ(reader.window.layoutDirection(), Qt::RightToLeft);
  reader.open(testing::QuillaryEngineHost::makePdf(2), QStringLiteral("chemistry-201"),
              QStringLiteral("تالفو · الطالب ٠٠٤٢"));
  ASSERT_TRUE(reader.waitForPage());
  ASSERT_TRUE(reader.drawStroke({0.25, 0.55}, {0.75, 0.7}));
  EXPECT_TRUE(reader.view->watermarkLayer()->isVisible());
  EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_view_page", "ar")));

  talvo::testing::runTask(reader.controller->setAccessSuspended(true), seconds(20));
  talvo::testing::pumpFor(milliseconds(100));
  auto* blocked = reader.view->findChild<QLabel*>(QStringLiteral("documentSurfaceBlocked"));
  ASSERT_NE(blocked, nullptr);
  EXPECT_TRUE(blocked->isVisible());
  EXPECT_EQ(blocked->text(), QStringLiteral("الوصول غير متاح."));
  EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_view_blocked", "ar")));
  window.reset();
  EXPECT_TRUE(talvo::testing::pumpUntil([] { return WindowsRetainedClosures::instance().empty(); }, seconds(20)));
}

}  // namespace
}  // namespace quillary_vexa
