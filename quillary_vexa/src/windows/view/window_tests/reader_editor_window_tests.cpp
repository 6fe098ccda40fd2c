// The whole reader editor in a real window over the real engine and PDF runtime: the editor
// opens a generated book through its host, shows page 1 below the header with the desktop
// engine's tools in the dock, takes tool presses and a mouse stroke, keeps its page untouched
// behind a blocking overlay, searches the book and inserts a ruled page. Screenshots of the wide
// and compact editor in English and Arabic land in the build folder for a person to look at.

#include "chrome/icons.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "editor/page_navigator.h"
#include "editor/quillary_view.h"
#include "editor/search.h"
#include "model/tool_preferences.h"
#include "testing/engine_host.h"
#include "testing/memory_ux_store.h"
#include "testing/qt_test_support.h"
#include "utils/clock.h"
#include "vexa/asset_bundle.h"
#include "windows/page_cache.h"
#include "windows/scene.h"
#include "windows/scene_text.h"
#include "windows/stroke_input.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/text_draft.h"
#include "windows/text_editor.h"
#include "windows/text_input.h"
#include "windows/view/close_records.h"
#include "windows/view/window_tests/xtest_input.h"
#include "windows/view/windows_quillary_view.h"

#include "vexa/ui/back_dispatcher.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// The tests build widgets, so the application object has to be a QApplication.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace {
// The reader's symbols from the app's assets, for the screenshots.
class SymbolAssets : public ::testing::Environment {
 public:
  void SetUp() override { quillary_vexa::QuillarySymbolIcon::setAssets(&assets_); }
  // The icons were given the address of a member of this object, so it is taken back before the
  // object goes away.
  void TearDown() override { quillary_vexa::QuillarySymbolIcon::setAssets(nullptr); }

 private:
  vexa::FolderAssetBundle assets_{QUILLARY_VEXA_ASSETS};
};
::testing::Environment* const symbolAssets = ::testing::AddGlobalTestEnvironment(new SymbolAssets);
}  // namespace

namespace quillary_vexa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::kKeyAlt;
using testing::kKeyControl;
using testing::kKeyEscape;
using testing::kKeyH;
using testing::kKeyI;
using testing::kKeyLeft;
using testing::kKeyShift;
using testing::kKeyZ;
using testing::XTestInput;
using vexa::ui::testing::findByKey;

// Makes the folder if needed and joins name and locale: "reader_editor" with "ar" gives
// reader_editor_ar.png.
QString screenshotPath(const char* name, const QString& locale) {
  QDir().mkpath(QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR));
  return QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR "/%1_%2.png").arg(QString::fromLatin1(name), locale);
}

// A missing label gives an empty text, so a comparison fails with a readable message instead of a
// crash.
QString labelOf(QWidget* root, const char* key) {
  auto* label = findByKey<QLabel>(root, QString::fromLatin1(key));
  return label ? label->text() : QString();
}

// The bytes and the id are taken by value because the coroutine still needs them after it first
// waits. The controller is a reference and has to outlive the whole opening.
QCoro::Task<void> openBook(QuillaryController& controller, QByteArray pdf, QString documentId) {
  QCoro::Task<void> opened = controller.open(pdf, QStringLiteral("member-1"), documentId,
                                             QStringLiteral("Talvo · student 0042"), nullptr, std::nullopt,
                                             std::nullopt);
  co_await std::move(opened);
  // Standing in for the reader screen, which resumes access once the book is open.
  QCoro::Task<void> resumed = controller.setAccessSuspended(false);
  co_await std::move(resumed);
}

// A reader screen: one window, its navigator, and the editor on a page route over the real
// page view of the host's engine.
class EditorWindow {
 public:
  EditorWindow(testing::QuillaryEngineHost& host, const QString& locale, QSize size, QByteArray pdf)
      : store(std::make_shared<testing::MemoryQuillaryUxStore>(talvo::systemTimerFactory())) {
    // The environment is set up before the window gets its layout direction and before the editor
    // is built, since both take locale and lifecycle from it.
    environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
    environment.setLocale(locale);
    environment.setScope(&window);
    window.setLayoutDirection(environment.layoutDirection());
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new vexa::ui::Navigator(&window);
    layout->addWidget(navigator);
    WindowsQuillaryViewServices services;
    services.messenger = host.messenger();
    services.environment = &environment;
    // The factory is shared by the whole process and has to be set before the route builds the
    // editor. The destructor clears it, so one test's messenger and environment are not used by
    // the next.
    QuillaryView::setPlatformViewFactory(WindowsQuillaryView::factory(services));
    inputs.title = locale == QLatin1String("ar") ? QStringLiteral("أحياء ١٠١") : QStringLiteral("Biology 101");
    // The lambda holds its own copy of the book, so opening does not depend on the constructor's
    // argument.
    inputs.onOpen = [pdf](QuillaryController& controller) {
      return openBook(controller, pdf, QStringLiteral("biology-101"));
    };
    // Failures are collected here as text and looked at by the tests, because the callback may run
    // at any point while events are pumped.
    inputs.onFailure = [this](const std::exception_ptr& error, QuillaryEditorFailurePhase) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& failure) {
        failures.push_back(failure.what());
      } catch (...) {
        failures.push_back("unknown");
      }
    };
    inputs.uxStore = store;
    inputs.applicationId = QStringLiteral("io.talvo.window-tests");
    // The route builds the editor from this copy. A later change to inputs does not reach the
    // editor until a test passes it to setInputs.
    const QuillaryEditorInputs first = inputs;
    QCoro::Task<QVariant> pushed = navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [first](QWidget* parent) -> QWidget* { return new QuillaryEditor(first, parent); },
        vexa::ui::RouteSettings{QStringLiteral("reader"), {}}));
    // Ends the route's entrance at once, so the editor is in its final place when the window
    // shows.
    navigator->finishAnimations();
    window.show();
    // Kept for the test to check, as a fatal gtest assertion cannot be used in a constructor.
    exposed = QTest::qWaitForWindowExposed(&window);
  }

  ~EditorWindow() {
    // The navigator goes first, while window and environment still exist. The wait afterwards
    // gives closes that are still running up to 20 seconds to finish with the engine, so the host
    // has to outlive this object.
    delete navigator;
    QuillaryView::setPlatformViewFactory({});
    talvo::testing::pumpUntil([] { return WindowsRetainedClosures::instance().empty(); }, seconds(20));
  }

  // Looked up on every call and null until the route has built the editor; view() passes that null
  // on.
  QuillaryEditor* editor() const { return navigator->findChild<QuillaryEditor*>(); }
  WindowsQuillaryView* view() const { return editor() ? editor()->findChild<WindowsQuillaryView*>() : nullptr; }

  // Either of the two covers counts, and one that exists but is hidden does not. Needs an editor,
  // which waitForReady tests first.
  bool covered() const {
    for (const char* key : {"quillaryPlainCover", "quillaryBusyCover"}) {
      QWidget* cover = findByKey(editor(), QString::fromLatin1(key));
      if (cover && cover->isVisible()) return true;
    }
    return false;
  }

  // Ready, page 1 painted from the engine's raster, and no cover over it.
  bool waitForReady() {
    // The order of the tests matters: each pointer is checked before it is used. A page list alone
    // is not enough, since the first page must also have its raster and the cache must have
    // stopped loading.
    return talvo::testing::pumpUntil(
        [this] {
          QuillaryEditor* shown = editor();
          WindowsQuillaryView* page = view();
          if (!shown || !page || !shown->ready() || covered() || !page->pageCache()) return false;
          const auto& pages = page->pageCache()->pages();
          return !pages.empty() && !pages.front().raster.isNull() && !page->pageCache()->loading();
        },
        seconds(20));
  }

  // What stands between the editor and Ready, for a failing wait's message.
  std::string describe() const {
    // Called when a wait has failed, so it has to cope with an editor, view or page cache that was
    // never made.
    QuillaryEditor* shown = editor();
    WindowsQuillaryView* page = view();
    std::string text = "editor " + std::to_string(shown != nullptr) + " view " + std::to_string(page != nullptr);
    if (shown) {
      text += " ready " + std::to_string(shown->ready()) + " busy " + std::to_string(shown->busy()) + " covered " +
              std::to_string(covered()) + " controller " + std::to_string(shown->controller() != nullptr);
    }
    if (page && page->pageCache()) text += " pages " + std::to_string(page->pageCache()->pages().size());
    return text + " failures " + ::testing::PrintToString(failures);
  }

  // Turns a fraction of page 1 into a point on the surface. With a page at 0, 0 of 600 by 800, a
  // scale of 1.5 and the camera at 100, 40, the fraction 0.5, 0.25 is content point 300, 200 and
  // surface point 550, 340.
  QPointF onPage(QPointF fraction) const {
    WindowsDocumentSurface* surface = view()->surface();
    const QRectF rect = surface->pageRects().front();
    const QPointF content(rect.left() + fraction.x() * rect.width(), rect.top() + fraction.y() * rect.height());
    return surface->camera() + content * surface->scale();
  }

  // Sends the event straight to the surface, so neither the window system nor a widget lying above
  // takes part. The left button is the one that changed, while buttons says what is held: a
  // release passes none.
  void mouse(QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
    WindowsDocumentSurface* surface = view()->surface();
    QMouseEvent event(type, point, surface->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(surface, &event);
  }

  // One press, twelve moves about 8 ms apart and a release. The last move already lies on the end
  // point. Dividing by 12.0 keeps the fraction from being cut to whole numbers.
  void stroke(QPointF from, QPointF to) {
    mouse(QEvent::MouseButtonPress, onPage(from), Qt::LeftButton);
    for (int step = 1; step <= 12; ++step) {
      mouse(QEvent::MouseMove, onPage(from + (to - from) * (step / 12.0)), Qt::LeftButton);
      talvo::testing::pumpFor(milliseconds(8));
    }
    mouse(QEvent::MouseButtonRelease, onPage(to), Qt::NoButton);
  }

  // The widget a click at the button's centre would meet. Tapping the button directly would not
  // show that something covers it.
  QWidget* reader_hit(QWidget* button) const {
    return window.childAt(button->mapTo(&window, button->rect().center()));
  }

  // Taps a dock tool and waits until the editor's preferences show it and the change is complete.
  // A false result means the button was missing or the tool did not arrive in time.
  bool pressTool(const char* name, QuillaryTool tool) {
    const QString key = QStringLiteral("quillary-tool-") + QString::fromLatin1(name);
    QWidget* button = nullptr;
    // The palette is made again as the tool changes: take the dock button on screen.
    talvo::testing::pumpUntil(
        [&] {
          for (QWidget* found : editor()->findChildren<QWidget*>(key)) {
            if (found->isVisible()) button = found;
          }
          return button != nullptr;
        },
        seconds(5));
    if (!button) {
      ADD_FAILURE() << name << " is not in the dock";
      return false;
    }
    QWidget* hit = reader_hit(button);
    // A child of the button, such as its icon, counts as the button. Anything else is reported by
    // name, and the tap goes on so the test shows what follows.
    if (hit != button && !button->isAncestorOf(hit)) {
      ADD_FAILURE() << name << " lies under " << (hit ? hit->objectName().toStdString() : std::string("nothing"));
    }
    vexa::ui::testing::tap(button);
    return talvo::testing::pumpUntil(
        [this, tool] { return editor()->toolPreferences().tool() == tool && !editor()->toolPreferences().toggling(); },
        seconds(20));
  }

  // Declared before the window and so destroyed after it, because the window and the services hold
  // on to it.
  vexa::ui::Environment environment;
  QWidget window;
  vexa::ui::Navigator* navigator = nullptr;
  std::shared_ptr<testing::MemoryQuillaryUxStore> store;
  QuillaryEditorInputs inputs;
  // Filled by onFailure; most tests end by expecting it to be empty.
  std::vector<std::string> failures;
  bool exposed = false;
};

// Walks through a first session: the tools are there, they can be chosen, and a stroke becomes
// undoable. The overlay part then has two halves, nothing changes while it is up and undo works
// once it is gone.
TEST(ReaderEditorWindowTest, MainRoadFromOpeningToAStrokeAndNothingBehindABlockingOverlay) {
  testing::QuillaryEngineHost host;
  // The host comes first so that it is destroyed last: closing the reader still needs the engine.
  EditorWindow reader(host, QStringLiteral("en"), QSize(1280, 720), testing::QuillaryEngineHost::makePdf(3));
  ASSERT_TRUE(reader.exposed);
  ASSERT_TRUE(reader.waitForReady()) << reader.describe();
  QuillaryEditor* editor = reader.editor();
  QuillaryController* controller = editor->controller();

  // The desktop engine's tools in the dock, below them page 1 under the header.
  for (const char* tool : {"pen", "marker", "eraser", "hand"}) {
    EXPECT_NE(findByKey(editor, QStringLiteral("quillary-tool-") + QString::fromLatin1(tool)), nullptr) << tool;
  }
  EXPECT_EQ(findByKey(editor, QStringLiteral("quillary-tool-stickyNote")), nullptr);
  QWidget* header = findByKey(editor, QStringLiteral("quillary-header"));
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->isVisible());
  // The top edge of page 1, in the editor's coordinates, may lie at most 8 pixels above the
  // header's lower edge.
  EXPECT_GT(reader.view()->surface()->mapTo(editor, reader.onPage({0.5, 0.0})).y(), header->geometry().bottom() - 8);

  // Goes away from the pen and back, so both directions are tried and the stroke below is drawn
  // with the pen.
  ASSERT_TRUE(reader.pressTool("pen", QuillaryTool::pen));
  ASSERT_TRUE(reader.pressTool("marker", QuillaryTool::marker));
  ASSERT_TRUE(reader.pressTool("pen", QuillaryTool::pen));
  EXPECT_TRUE(reader.failures.empty()) << reader.describe();

  auto* undo = findByKey<QPushButton>(editor, QStringLiteral("quillary-undo"));
  ASSERT_NE(undo, nullptr);
  // Choosing tools is not an undoable step, so nothing can be undone before the first stroke.
  EXPECT_FALSE(undo->isEnabled());
  // The engine's state after the last tool reaches the page surface first.
  talvo::testing::pumpFor(milliseconds(300));
  const int64_t unstroked = controller->value().revision;
  // The engine commits the stroke after the events are sent, so the test waits for the undo button
  // and not for the call to return.
  reader.stroke({0.3, 0.3}, {0.7, 0.32});
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return undo->isEnabled(); }, seconds(20)))
      << "revision " << unstroked << " -> " << controller->value().revision << " canUndo "
      << controller->value().canUndo << " at " << reader.onPage({0.3, 0.3}).x() << ","
      << reader.onPage({0.3, 0.3}).y() << " surface " << reader.view()->surface()->width() << "x"
      << reader.view()->surface()->height();
  EXPECT_TRUE(controller->value().canUndo);
  EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_editor_stroke", QStringLiteral("en"))));

  // Behind a blocking overlay the page takes no key: Ctrl+Z reaches nothing that would undo.
  const int64_t revision = controller->value().revision;
  // A changed copy: reader.inputs stays without the overlay and puts the editor back afterwards.
  QuillaryEditorInputs blocked = reader.inputs;
  blocked.blockingOverlay = [](QWidget* parent) { return new QLabel(QStringLiteral("Update required"), parent); };
  editor->setInputs(blocked);
  talvo::testing::pumpFor(milliseconds(100));
  WindowsDocumentSurface* surface = reader.view()->surface();
  EXPECT_FALSE(surface->isEnabled());
  // The key is tried on two ways: through the window, as typing would arrive, and then straight at
  // the surface, which has to refuse it even when addressed directly.
  QTest::keyClick(&reader.window, Qt::Key_Z, Qt::ControlModifier);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
  QApplication::sendEvent(surface, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
  QApplication::sendEvent(surface, &release);
  // That nothing happens cannot be waited for, so a wrong undo gets 400 ms to show itself.
  talvo::testing::pumpFor(milliseconds(400));
  EXPECT_EQ(controller->value().revision, revision);
  EXPECT_TRUE(controller->value().canUndo);
  // The stroke is still in the page's drawn scene, not just in the engine's state.
  EXPECT_FALSE(reader.view()->pageCache()->pages().front().scene->paths().empty());
  EXPECT_FALSE(header->isVisible());

  // The counterpart of the blocked part: with the overlay gone the same surface is enabled and the
  // stroke can be undone, so it was the overlay that held the key back.
  editor->setInputs(reader.inputs);
  talvo::testing::pumpFor(milliseconds(100));
  EXPECT_TRUE(surface->isEnabled());
  vexa::ui::testing::tap(undo);
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return !controller->value().canUndo; }, seconds(20)));
}

// A book whose pages carry a line of text the PDF runtime can find.
QByteArray textPdf(int pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The inner block ends painter and writer before the bytes are returned; the PDF is complete
    // only once the painter has ended.
    QPdfWriter writer(&buffer);
    // At 72 dots an inch one painter unit is one point, so the page is 612 by 792 units and the
    // text starts an inch from the left edge.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(612, 792), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    painter.setFont(font);
    for (int page = 0; page < pages; ++page) {
      // The writer begins on its first page, so a book of four pages needs three calls.
      if (page > 0) writer.newPage();
      painter.drawText(QPointF(72, 120), QStringLiteral("Cell membrane, page %1").arg(page + 1));
    }
  }
  return bytes;
}

// The engine's search is followed from the header's button to the camera: four pages with one
// match each must give four results, and stepping on must move the page on screen.
TEST(ReaderEditorWindowTest, SearchFromTheHeaderStepsThroughTheMatches) {
  testing::QuillaryEngineHost host;
  EditorWindow reader(host, QStringLiteral("en"), QSize(1280, 720), textPdf(4));
  ASSERT_TRUE(reader.waitForReady()) << reader.describe();
  QuillaryEditor* editor = reader.editor();
  QuillaryController* controller = editor->controller();
  ASSERT_TRUE(controller->value().supportsSearch);
  vexa::ui::testing::tap(findByKey(editor, QStringLiteral("quillary-header-search")));
  QuillarySearchBar* bar = nullptr;
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] {
        bar = editor->findChild<QuillarySearchBar*>();
        return bar && bar->isVisible();
      },
      seconds(10)));
  EXPECT_FALSE(findByKey(editor, QStringLiteral("quillary-header"))->isVisible());
  // Hands over the query directly; typing into the field is not part of this test.
  bar->_queryChanged(QStringLiteral("membrane"));
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return bar->results().has_value(); }, seconds(20)))
      << bar->statusText().toStdString();
  // Fatal, because the steps below rely on there being a next match.
  ASSERT_EQ(bar->results()->matches.size(), 4u) << bar->statusText().toStdString();
  // One match a page; the first is shown at once, each step goes to the next page.
  EXPECT_TRUE(talvo::testing::pumpUntil([&] { return bar->current() == 0 && controller->value().page == 1; },
                                        seconds(20)));
  auto* next = findByKey<QPushButton>(bar, QStringLiteral("quillary-search-next"));
  ASSERT_NE(next, nullptr);
  // Each step brings the next match into view: the page moves under the camera.
  WindowsDocumentSurface* surface = reader.view()->surface();
  // Two steps, from match 0 to 1 and on to 2. The position before each tap is kept so that the
  // step is measured against it.
  for (int64_t step = 1; step < 3; ++step) {
    const int64_t before = bar->current();
    const QPointF camera = surface->camera();
    vexa::ui::testing::tap(next);
    ASSERT_TRUE(talvo::testing::pumpUntil([&] { return bar->current() == before + 1; }, seconds(20))) << step;
    // The result count alone would not show that the view followed, so the camera has to move as
    // well.
    EXPECT_TRUE(talvo::testing::pumpUntil([&] { return surface->camera() != camera; }, seconds(20))) << step;
  }
  EXPECT_GE(controller->value().page, 2);
  EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_editor_search", QStringLiteral("en"))));
  // The task starts running at the call; the event loop pumped below lets it finish.
  QCoro::Task<void> close = editor->_closeSearch();
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return !editor->searching(); }, seconds(10)));
  EXPECT_TRUE(findByKey(editor, QStringLiteral("quillary-header"))->isVisible());
  EXPECT_TRUE(reader.failures.empty()) << ::testing::PrintToString(reader.failures);
}

// Inserts after page 1 of a three-page book, so the new page must become page 2 of 4 in the
// engine, in the page cache and in the counter.
TEST(ReaderEditorWindowTest, ARuledPageInsertedFromThePagesPanelThenShows) {
  testing::QuillaryEngineHost host;
  EditorWindow reader(host, QStringLiteral("en"), QSize(1280, 720), testing::QuillaryEngineHost::makePdf(3));
  ASSERT_TRUE(reader.waitForReady()) << reader.describe();
  QuillaryEditor* editor = reader.editor();
  QuillaryController* controller = editor->controller();
  ASSERT_TRUE(controller->value().supportsPageInsertion);
  vexa::ui::testing::tap(findByKey(editor, QStringLiteral("quillary-header-pages")));
  QuillaryPageNavigator* pages = nullptr;
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] {
        pages = editor->findChild<QuillaryPageNavigator*>();
        return pages && pages->isVisible();
      },
      seconds(10)));
  // The call does not finish until a paper is chosen. The test goes on beside it and plays the
  // user's part in the sheet.
  QCoro::Task<void> insert = pages->_insertAfter(1);
  QWidget* picker = nullptr;
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] {
        // Looked for under the navigator, since the sheet need not be a child of the editor.
        picker = findByKey(reader.navigator, QStringLiteral("quillary-page-paper-picker"));
        return picker && picker->isVisible();
      },
      seconds(10)));
  // The sheet slides up first. The editor builds its open sheet again on every new engine
  // state, so the sheet is looked up afresh after each wait, never kept across one.
  const auto currentPicker = [&] {
    return findByKey(reader.navigator, QStringLiteral("quillary-page-paper-picker"));
  };
  // Time for the slide, as the tap must meet the button in its final place.
  talvo::testing::pumpFor(milliseconds(500));
  picker = currentPicker();
  ASSERT_NE(picker, nullptr);
  QWidget* ruled = findByKey(picker, QStringLiteral("quillary-paper-kind-ruled"));
  ASSERT_NE(ruled, nullptr);
  vexa::ui::testing::tap(ruled);
  // Choosing a paper can rebuild the sheet, so the Add button is looked up in the sheet that
  // stands afterwards.
  talvo::testing::pumpFor(milliseconds(200));
  picker = currentPicker();
  ASSERT_NE(picker, nullptr);
  auto* add = findByKey<QPushButton>(picker, QStringLiteral("quillary-page-paper-add"));
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add->isEnabled());
  // Asks the window what lies at the centre of Add, so a sheet that is cut off or covered is found
  // out although the tap itself would work.
  QWidget* hit = reader.window.childAt(add->mapTo(&reader.window, add->rect().center()));
  EXPECT_TRUE(hit == add || add->isAncestorOf(hit)) << (hit ? hit->objectName().toStdString() : "nothing");
  vexa::ui::testing::tap(add);
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return controller->value().pages == 4; }, seconds(20)))
      << reader.describe();
  // The new page is page 2, and the view goes there and paints it.
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] {
        // The cache counts from 0, so index 1 is page 2; the size is tested before it is read.
        const auto& cached = reader.view()->pageCache()->pages();
        return controller->value().page == 2 && cached.size() >= 2 && !cached[1].raster.isNull();
      },
      seconds(30)))
      << "page " << controller->value().page;
  EXPECT_EQ(labelOf(editor, "quillary-page-counter-text"), QStringLiteral("2 / 4"));
  // The picker must be gone altogether and not merely hidden, because findByKey finds hidden
  // widgets too.
  EXPECT_TRUE(talvo::testing::pumpUntil(
      [&] { return findByKey(reader.navigator, QStringLiteral("quillary-page-paper-picker")) == nullptr; }, seconds(10)));
  talvo::testing::pumpFor(milliseconds(400));
  EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_editor_ruled_page", QStringLiteral("en"))));
  EXPECT_TRUE(reader.failures.empty()) << ::testing::PrintToString(reader.failures);
}

// The reader under the real keyboard and pointer: the window holds the keyboard as a
// student's does, and the keys go through the back dispatcher the app gives every window.
class ReaderInputWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so no test uses the empty reader.
    if (!input.available()) GTEST_SKIP() << "the display has no XTEST extension";
    // Built here and not as a plain member, so no window opens when the test is skipped.
    reader.emplace(host, QStringLiteral("en"), QSize(1280, 720),
                   testing::QuillaryEngineHost::makePdf(3));
    ASSERT_TRUE(reader->exposed);
    new vexa::ui::BackDispatcher(reader->navigator);
    reader->window.activateWindow();
    // Synthetic keys go to whichever window has the keyboard, so without an active window they
    // would miss the reader.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&reader->window))
        << "the reader's window never became active";
    ASSERT_TRUE(reader->waitForReady()) << reader->describe();
    // Every test in this group begins with the pen chosen.
    ASSERT_TRUE(reader->pressTool("pen", QuillaryTool::pen));
    // The engine's state after the last tool reaches the page surface first.
    talvo::testing::pumpFor(milliseconds(300));
  }

  QuillaryEditor* editor() const { return reader->editor(); }
  QuillaryController* controller() const { return editor()->controller(); }

  // The visible widget of that name under the reader's navigator, waited for.
  QWidget* shown(const char* key, seconds limit = seconds(10)) {
    // Several widgets can share a name while the editor rebuilds its parts, so the search takes a
    // visible one. The result is null when the time runs out; a limit of 0 seconds is used to ask
    // about the present moment.
    QWidget* found = nullptr;
    talvo::testing::pumpUntil(
        [&] {
          // Cleared on each pass, because a widget found earlier may have been deleted while
          // events ran.
          found = nullptr;
          for (QWidget* widget :
               reader->navigator->findChildren<QWidget*>(QString::fromLatin1(key))) {
            if (widget->isVisible()) found = widget;
          }
          return found != nullptr;
        },
        limit);
    return found;
  }
  bool gone(const char* key) {
    // True once no widget of that name is visible. One that is hidden but still exists counts as
    // gone.
    return talvo::testing::pumpUntil(
        [&] {
          for (QWidget* widget :
               reader->navigator->findChildren<QWidget*>(QString::fromLatin1(key))) {
            if (widget->isVisible()) return false;
          }
          return true;
        },
        seconds(10));
  }
  // Screen coordinates, because the pointer is moved on the display and not inside a widget.
  static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
  // Takes the same fraction as EditorWindow's method but answers in screen coordinates.
  QPoint onPage(QPointF fraction) const {
    return reader->view()->surface()->mapToGlobal(reader->onPage(fraction)).toPoint();
  }
  // Counts the paths of page 1 as they stand in the view's scene, so it changes only when ink has
  // come back from the engine to the page.
  size_t inkOnPage() const {
    return reader->view()->pageCache()->pages().front().scene->paths().size();
  }
  // A pen stroke across the page; true once it is ink in the engine and on the page.
  bool writeStroke(QPointF from, QPointF to) {
    // Counted before the stroke, so the wait is for one path more and earlier ink does not matter.
    const size_t before = inkOnPage();
    std::vector<QPoint> points;
    // Steps 0 to 12 give thirteen points, both ends included.
    for (int step = 0; step <= 12; ++step)
      points.push_back(onPage(from + (to - from) * (step / 12.0)));
    input.stroke(points);
    return talvo::testing::pumpUntil([&] { return inkOnPage() == before + 1; }, seconds(20));
  }

  // Adds a sticky note through "Add content" and its paper picker, as a student does.
  bool placeStickyNote() {
    // Returns false after recording which step failed, so that the caller can stop with one
    // assertion.
    input.click(centreOf(shown("quillary-header-insert")));
    QWidget* entry = shown("quillary-insert-2");
    if (!entry) {
      ADD_FAILURE() << "no sticky note in Add content";
      return false;
    }
    // The click is aimed at where the entry is now; while the sheet still slides it would miss.
    talvo::testing::pumpFor(milliseconds(400));
    input.click(centreOf(entry));
    if (!shown("quillary-sticky-confirm")) {
      ADD_FAILURE() << "no paper picker";
      return false;
    }
    talvo::testing::pumpFor(milliseconds(400));
    // Read just before the confirming click, so the rise that follows belongs to the note and not
    // to an earlier change.
    const int64_t revision = controller()->value().revision;
    input.click(centreOf(shown("quillary-sticky-confirm")));
    if (!talvo::testing::pumpUntil([&] { return controller()->value().revision > revision; },
                                   seconds(20))) {
      ADD_FAILURE() << "no sticky note was placed";
      return false;
    }
    // A picker still on screen would take the clicks meant for the note.
    if (!gone("quillary-sticky-paper-picker")) {
      ADD_FAILURE() << "the paper picker stayed";
      return false;
    }
    talvo::testing::pumpFor(milliseconds(300));
    return true;
  }

  XTestInput input;
  testing::QuillaryEngineHost host;
  // Declared after the host and so destroyed before it: the reader closes while the engine still
  // answers.
  std::optional<EditorWindow> reader;
};

// Goes through the things that can lie over the page and checks for each that the back key closes
// it while the reader itself stays.
TEST_F(ReaderInputWindowTest, EscapeClosesTheSearchBarThePenSettingsAndTheAddContentSheet) {
  // A case says how to open something, how to tell that it is open, and which keys should close
  // it. One loop runs them all.
  struct Row {
    const char* what;
    std::function<void()> open;
    std::function<bool()> isOpen;
    std::initializer_list<xcb_keysym_t> keys;
  };
  const std::vector<Row> rows = {
      {"the search bar",
       [&] { input.click(centreOf(shown("quillary-header-search"))); },
       [&] { return editor()->searching(); },
       {kKeyEscape}},
      {"the pen's settings",
       [&] { input.click(centreOf(shown("quillary-tool-pen"))); },
       [&] { return shown("style-width-slider", seconds(0)) != nullptr; },
       {kKeyEscape}},
      {"the Add content sheet",
       [&] { input.click(centreOf(shown("quillary-header-insert"))); },
       [&] { return shown("quillary-insert-media", seconds(0)) != nullptr; },
       {kKeyEscape}},
      {"a text box being typed",
       [&] {
         // Starts the box through the controller and types two letters, so Escape meets a draft
         // with text in it and not an empty one.
         QCoro::Task<void> begun = controller()->beginTextBox(1, QPointF(0.3, 0.6));
         if (talvo::testing::pumpUntil([&] { return controller()->value().textEditing; }, seconds(10))) {
           input.chord({kKeyH});
           input.chord({kKeyI});
         }
       },
       [&] { return controller()->value().textEditing; },
       {kKeyEscape}},
      {"the Add content sheet, by Alt+Left",
       [&] { input.click(centreOf(shown("quillary-header-insert"))); },
       [&] { return shown("quillary-insert-media", seconds(0)) != nullptr; },
       {kKeyAlt, kKeyLeft}},
  };
  // All cases share one window and run in order, so each has to leave the page clear for the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.open();
    // Fatal: a key sent while nothing is open could act on the reader itself and spoil the cases
    // that follow.
    ASSERT_TRUE(talvo::testing::pumpUntil(row.isOpen, seconds(10))) << "it never opened";
    // The panel's entrance settles before the key.
    talvo::testing::pumpFor(milliseconds(400));
    ASSERT_TRUE(input.chord(row.keys));
    EXPECT_TRUE(talvo::testing::pumpUntil([&] { return !row.isOpen(); }, seconds(10)))
        << "the key left it open";
    // The reader stays: back closed only what lay over the page.
    EXPECT_NE(editor(), nullptr);
    // Back could also have closed the reader's own route, so the editor must still be there and
    // visible.
    EXPECT_TRUE(editor() && editor()->isVisible());
    talvo::testing::pumpFor(milliseconds(300));
  }
  EXPECT_TRUE(reader->failures.empty()) << ::testing::PrintToString(reader->failures);
}

// Counts the paints one widget gets.
class PaintCount : public QObject {
 public:
  // Watches the widget through an event filter, so the widget needs no change.
  explicit PaintCount(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  ~PaintCount() override {
    // The pointer turns null when the widget is deleted, so a widget that went away before its
    // counter is not touched.
    if (widget_) widget_->removeEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    // Counts the event and returns false below, so the widget still paints as usual.
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  QString name() const {
    if (!widget_) return QStringLiteral("(gone)");
    return QString::fromLatin1(widget_->metaObject()->className()) + QLatin1Char(' ') + widget_->objectName();
  }
  int paints = 0;

 private:
  QPointer<QWidget> widget_;
};

// Writing on the page leaves the chrome around it alone: no bar, button or panel away from the
// stroke paints while it is drawn, committed and shown.
TEST_F(ReaderInputWindowTest, WritingLeavesTheChromeUnpainted) {
  // A first stroke before the counting starts. It brings on the one-time changes, such as the undo
  // button becoming enabled, which rightly repaint parts of the chrome.
  ASSERT_TRUE(writeStroke({0.2, 0.3}, {0.6, 0.32})) << reader->describe();
  talvo::testing::pumpFor(milliseconds(500));

  const QPointF from(0.25, 0.5);
  const QPointF to(0.55, 0.52);
  // The stroke's area on the screen, put the right way round and widened by 40 pixels on each side
  // for the width of the ink.
  const QRect stroke = QRect(onPage(from), onPage(to)).normalized().adjusted(-40, -40, 40, 40);
  QWidget* page = reader->view();
  ASSERT_NE(page, nullptr);
  std::vector<std::unique_ptr<PaintCount>> chrome;
  for (QWidget* widget : editor()->findChildren<QWidget*>()) {
    // Skips hidden widgets, the page view and everything inside it, which are expected to paint.
    if (!widget->isVisible() || widget == page || page->isAncestorOf(widget)) continue;
    // What lies over the stroke paints where the stroke shows through it.
    const QRect shownAt(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    if (shownAt.intersects(stroke)) continue;
    chrome.push_back(std::make_unique<PaintCount>(widget));
  }
  // With nothing to watch, the checks below would pass without saying anything.
  ASSERT_FALSE(chrome.empty());
  ASSERT_TRUE(writeStroke(from, to)) << reader->describe();
  // Late repaints, after the stroke is committed and shown again, must be counted too.
  talvo::testing::pumpFor(milliseconds(500));
  for (const auto& watch : chrome) {
    EXPECT_EQ(watch->paints, 0) << watch->name().toStdString() << " painted while the page was written on";
  }
  EXPECT_TRUE(reader->failures.empty()) << ::testing::PrintToString(reader->failures);
}

// The ink count follows the steps: two strokes, 1 after Ctrl+Z, 0 after the Undo button, and 1
// again after Ctrl+Shift+Z. Each key is sent after a click that took the keyboard away from the
// page.
TEST_F(ReaderInputWindowTest, CtrlZUndoesAfterAClickOnTheChrome) {
  ASSERT_TRUE(writeStroke({0.2, 0.3}, {0.6, 0.32})) << reader->describe();
  ASSERT_TRUE(writeStroke({0.2, 0.5}, {0.6, 0.52})) << reader->describe();
  ASSERT_EQ(inkOnPage(), 2u);

  // A palette colour takes the click; the keyboard is off the page.
  QWidget* colors = shown("quick-settings-colors");
  ASSERT_NE(colors, nullptr);
  QWidget* swatch = nullptr;
  // The swatches' names carry more than this prefix, so any visible one will do; which colour it
  // sets does not matter here.
  for (QWidget* child : colors->findChildren<QWidget*>()) {
    if (child->objectName().startsWith(QLatin1String("swatch-")) && child->isVisible())
      swatch = child;
  }
  ASSERT_NE(swatch, nullptr);
  input.click(centreOf(swatch));
  talvo::testing::pumpFor(milliseconds(400));
  ASSERT_TRUE(input.chord({kKeyControl, kKeyZ}));
  EXPECT_TRUE(talvo::testing::pumpUntil([&] { return inkOnPage() == 1; }, seconds(10)))
      << "Ctrl+Z after the colour left " << inkOnPage() << " strokes";

  // The header's Undo, then the key again.
  input.click(centreOf(shown("quillary-undo")));
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return inkOnPage() == 0; }, seconds(10)));
  // There is nothing left to undo. The key must do no harm, and above all must leave the redo that
  // follows possible.
  ASSERT_TRUE(input.chord({kKeyControl, kKeyZ}));
  talvo::testing::pumpFor(milliseconds(200));
  ASSERT_TRUE(input.chord({kKeyControl, kKeyShift, kKeyZ}));
  EXPECT_TRUE(talvo::testing::pumpUntil([&] { return inkOnPage() == 1; }, seconds(10)))
      << "Ctrl+Shift+Z after the Undo button left " << inkOnPage() << " strokes";
  EXPECT_TRUE(reader->failures.empty()) << ::testing::PrintToString(reader->failures);
}

// A text box being typed has its own undo and redo of the typing, a word at a time, from the
// page and after a click on the text bar; Done keeps what the steps left.
TEST_F(ReaderInputWindowTest, CtrlZAndCtrlShiftZStepThroughATextBoxesTyping) {
  // The box opens on page 1, and the call returns before the engine has made it, hence the wait
  // for textEditing.
  QCoro::Task<void> begun = controller()->beginTextBox(1, QPointF(0.3, 0.6));
  ASSERT_TRUE(
      talvo::testing::pumpUntil([&] { return controller()->value().textEditing; }, seconds(10)));
  // Held for the whole test, so the lambdas below ask the same editor throughout.
  const std::shared_ptr<WindowsTextEditor> text = reader->view()->textEditor();
  ASSERT_TRUE(text);
  // The engine's draft, read back once it has taken every key.
  const auto draftReads = [&](const QString& expected) {
    // Both texts are compared because the session's own value is ahead of the engine's draft while
    // keys are still under way. With the session no longer busy and both equal, no key is
    // outstanding.
    return talvo::testing::pumpUntil(
        [&] {
          return text->session() && !text->session()->busy() && text->draft() &&
                 text->session()->localValue().text == expected &&
                 text->draft()->value().text == expected;
        },
        seconds(10));
  };
  const auto draftText = [&] {
    return text->draft() ? text->draft()->value().text.toStdString() : "<none>";
  };
  // For lower-case letters and the space the X key symbol has the same number as the character, so
  // a cast is enough. The first key that cannot be sent ends it with false.
  const auto type = [&](const char* typed) {
    for (const char* c = typed; *c; ++c) {
      if (!input.chord({xcb_keysym_t(*c)})) return false;
    }
    return true;
  };
  // The draft starts empty; without this, old text could pass for typed text.
  ASSERT_TRUE(draftReads(QString()));
  // The box takes keys once its input is attached to the focused page.
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] { return text->session() && text->session()->attached() && reader->view()->surface()->hasFocus(); },
      seconds(10)));
  ASSERT_TRUE(type("hi there"));
  ASSERT_TRUE(draftReads(QStringLiteral("hi there"))) << draftText();

  struct Row {
    const char* what;
    std::initializer_list<xcb_keysym_t> keys;
    const char* expected;
  };
  // Undo goes by words: "hi there" loses "there" and becomes "hi ", the redo brings it back, and
  // the second undo leaves "hi " for the part that follows.
  const Row onThePage[] = {
      {"Ctrl+Z takes the last word", {kKeyControl, kKeyZ}, "hi "},
      {"Ctrl+Shift+Z brings it back", {kKeyControl, kKeyShift, kKeyZ}, "hi there"},
      {"Ctrl+Z again", {kKeyControl, kKeyZ}, "hi "},
  };
  for (const Row& row : onThePage) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(input.chord(row.keys));
    EXPECT_TRUE(draftReads(QString::fromLatin1(row.expected))) << draftText();
  }

  // A click on the text bar, then the keys.
  QWidget* bold = shown("quillary-text-bold");
  ASSERT_NE(bold, nullptr);
  input.click(centreOf(bold));
  talvo::testing::pumpFor(milliseconds(400));
  // The click on Bold is a change of its own, and an undo sent while it runs would not test the
  // order meant here.
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return !text->mutating(); }, seconds(10)));
  // Starting from "hi ", one undo empties the box. So the click on Bold did not become a step in
  // the history of the typing.
  const Row afterTheBar[] = {
      {"Ctrl+Z after the bar", {kKeyControl, kKeyZ}, ""},
      {"Ctrl+Y after the bar", {kKeyControl, testing::kKeyY}, "hi "},
  };
  for (const Row& row : afterTheBar) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(input.chord(row.keys));
    EXPECT_TRUE(draftReads(QString::fromLatin1(row.expected))) << draftText();
  }
  // The keyboard on no widget at all (the one that had it went away): the keys still reach the
  // draft through the reader's route.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  // Makes sure that no widget has the keyboard, or the keys would take the usual way through the
  // page.
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  const Row offThePage[] = {
      {"Ctrl+Z with the keyboard nowhere", {kKeyControl, kKeyZ}, ""},
      {"Ctrl+Shift+Z with the keyboard nowhere", {kKeyControl, kKeyShift, kKeyZ}, "hi "},
  };
  for (const Row& row : offThePage) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(input.chord(row.keys));
    EXPECT_TRUE(draftReads(QString::fromLatin1(row.expected))) << draftText();
  }
  // Typing goes on after the redone "hi ", so the caret must have come back to its end for "hi
  // you" to result.
  reader->view()->surface()->setFocus();
  ASSERT_TRUE(type("you"));
  ASSERT_TRUE(draftReads(QStringLiteral("hi you"))) << draftText();

  // Done: the box on the page holds the words the steps left.
  input.click(centreOf(shown("quillary-text-done")));
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] {
        // The engine has to finish the draft first, and after that the page's scene must hold
        // exactly one text with the final words.
        if (controller()->value().textEditing) return false;
        const auto& texts = reader->view()->pageCache()->pages().front().scene->texts();
        return texts.size() == 1 && texts.front()->plainText() == QStringLiteral("hi you");
      },
      seconds(20)))
      << "the finished box did not keep \"hi you\"";
  EXPECT_TRUE(reader->failures.empty()) << ::testing::PrintToString(reader->failures);
}

// Keys typed on at once after the tap on "Edit text" that opens a note's text, and on past an
// Enter, all reach the note, in the order they were typed.
TEST_F(ReaderInputWindowTest, KeysTypedRightAfterEditTextAndPastAnEnterAllReachTheNote) {
  // Tests the time between the tap and the open draft: the keys do not wait for the session, so
  // they have to be kept and handed over in order.
  ASSERT_TRUE(placeStickyNote());
  const std::shared_ptr<WindowsTextEditor> text = reader->view()->textEditor();
  ASSERT_TRUE(text);
  const auto typedText = [&] { return text->draft() ? text->draft()->value().text : QString(); };
  const auto draftReads = [&](const QString& expected) {
    return talvo::testing::pumpUntil(
        [&] {
          // A change still under way counts as unsettled here too, so the comparison is made on a
          // text at rest.
          return text->session() && !text->session()->busy() && !text->mutating() &&
                 text->session()->localValue().text == expected && typedText() == expected;
        },
        seconds(10));
  };
  QWidget* editText = shown("selection-action-editText");
  ASSERT_NE(editText, nullptr) << "the placed note offers no text";
  input.click(centreOf(editText));
  // A pause of 0 sends the keys as fast as possible, so the first ones come before the draft is
  // open.
  ASSERT_TRUE(input.type(QStringLiteral("the quick brown fox"), 0));
  EXPECT_TRUE(draftReads(QStringLiteral("the quick brown fox")))
      << "the note holds \"" << typedText().toStdString() << '"';
  // The Enter in the middle may not drop or reorder the letters typed straight after it.
  ASSERT_TRUE(input.type(QStringLiteral(" ab\ncd"), 0));
  EXPECT_TRUE(draftReads(QStringLiteral("the quick brown fox ab\ncd")))
      << "the note holds \"" << typedText().toStdString() << '"';
  EXPECT_EQ(text->failure(), nullptr);
  EXPECT_TRUE(reader->failures.empty()) << ::testing::PrintToString(reader->failures);
}

TEST_F(ReaderInputWindowTest, AfterAStickyNoteThePenChosenWritesOnIt) {
  // Placing a note goes through commands that could change the tool, so the test first compares
  // what the dock shows with what the page uses.
  ASSERT_TRUE(placeStickyNote());

  // The dock shows the pen, and the page writes with it on the note.
  EXPECT_EQ(editor()->toolPreferences().tool(), QuillaryTool::pen);
  // Two separate records, the editor's preference and the view's tool class. If they differed, the
  // dock would promise a pen the page does not write with.
  EXPECT_EQ(reader->view()->toolClass(), editor()->toolPreferences().tool());
  const int64_t placed = controller()->value().revision;
  const size_t drawn = inkOnPage();
  // A short stroke around the middle of the page, where the note lies.
  EXPECT_TRUE(writeStroke({0.46, 0.5}, {0.54, 0.51}))
      << "the stroke on the note left no ink: revision " << placed << " -> "
      << controller()->value().revision << ", paths " << drawn << " -> " << inkOnPage() << ", tool "
      << int(reader->view()->toolClass());
  EXPECT_TRUE(
      reader->window.grab().save(screenshotPath("reader_editor_sticky_ink", QStringLiteral("en"))));
  EXPECT_TRUE(reader->failures.empty()) << ::testing::PrintToString(reader->failures);
}

TEST_F(ReaderInputWindowTest, ALongStickyNoteKeepsEveryWordTyped) {
  // Follows one long text through its whole life: typed, finished, shown on the page, and laid out
  // again after the note is enlarged. At each stage all 500 characters must be there.
  ASSERT_TRUE(placeStickyNote());
  QWidget* editText = shown("selection-action-editText");
  ASSERT_NE(editText, nullptr) << "the placed note offers no text";
  input.click(centreOf(editText));
  ASSERT_TRUE(
      talvo::testing::pumpUntil([&] { return controller()->value().textEditing; }, seconds(10)))
      << "the note never took text";
  talvo::testing::pumpFor(milliseconds(300));
  QString typed;
  // Numbered words make a lost or doubled part visible in the message. The text is cut to exactly
  // 500 characters, and a space at the end is replaced by a letter so that it does not end in
  // blank.
  for (int word = 0; typed.size() < 500; ++word) typed += QStringLiteral("cell%1 ").arg(word);
  typed.truncate(500);
  if (typed.endsWith(QLatin1Char(' '))) typed[499] = QLatin1Char('x');
  // A typist's pace first, then keys typed on while the app is still busy with the earlier ones.
  ASSERT_TRUE(input.type(typed.left(100)));
  ASSERT_TRUE(input.type(typed.mid(100), 0));
  const auto draftText = [&] {
    // Asked afresh on each pass, with an empty text as the answer while there is no draft.
    const auto& editor = reader->view()->textEditor();
    return editor && editor->draft() ? editor->draft()->text().plainText() : QString();
  };
  EXPECT_TRUE(talvo::testing::pumpUntil([&] { return draftText() == typed; }, seconds(30)))
      << "the draft holds " << draftText().size()
      << " of 500 characters: " << draftText().toStdString();
  // The editor keeps its failure instead of throwing it, so it is unpacked here to show the reason
  // beside the missing text.
  if (const std::exception_ptr failure = reader->view()->textEditor()->failure()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the editor failed while typing: " << error.what();
    }
  }
  // The note shows where the typing goes: its text scrolls to the caret at the end.
  if (const auto& editor = reader->view()->textEditor(); editor && editor->draft()) {
    // Offset 500 is the end of the text. caretRect gives no rectangle for a place that does not
    // show, so a value means the text has scrolled there.
    EXPECT_TRUE(editor->draft()->text().caretRect({int(typed.size()), false}).has_value())
        << "the caret lies outside the note";
  }
  EXPECT_TRUE(
      reader->window.grab().save(screenshotPath("reader_editor_long_note", QStringLiteral("en"))));
  input.click(centreOf(shown("quillary-text-done")));
  ASSERT_TRUE(
      talvo::testing::pumpUntil([&] { return !controller()->value().textEditing; }, seconds(10)));
  // Hides the fixture's onPage inside this test, which is why the click further down names the
  // class.
  const auto onPage = [&] {
    const auto& pages = reader->view()->pageCache()->pages();
    if (pages.empty() || !pages.front().scene) return QString();
    for (const auto& text : pages.front().scene->texts()) {
      if (text->plainText().size() > 0) return text->plainText();
    }
    return QString();
  };
  EXPECT_TRUE(talvo::testing::pumpUntil([&] { return onPage() == typed; }, seconds(20)))
      << "the page holds " << onPage().size() << " characters";

  // The note enlarged by its corner: its words are laid out again across the wider box, so a
  // word some lines down comes up, and none is lost.
  const auto noteText = [&]() -> const WindowsSceneText* {
    const auto& pages = reader->view()->pageCache()->pages();
    if (pages.empty() || !pages.front().scene) return nullptr;
    for (const auto& text : pages.front().scene->texts()) {
      if (text->plainText() == typed && text->prepared()) return text.get();
    }
    return nullptr;
  };
  const auto lineOf = [&](const WindowsSceneText& text) {
    // The height of the line that holds offset 45, or -1 when that place does not show.
    const std::optional<QRectF> caret = text.caretRect({45, false});
    return caret ? caret->top() : -1.0;
  };
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return noteText() != nullptr; }, seconds(10)));
  const double narrow = noteText()->width();
  const double narrowLine = lineOf(*noteText());
  // Offset 45 must start below the first line; on the first line it could not move up and the last
  // check would mean nothing.
  ASSERT_GT(narrowLine, 0) << "the 45th character does not show below the note's first line";
  ASSERT_TRUE(reader->pressTool("select", QuillaryTool::select));
  talvo::testing::pumpFor(milliseconds(300));
  // The centre of the page lies on the note, so the select tool picks it.
  input.click(ReaderInputWindowTest::onPage(QPointF(0.5, 0.5)));
  const auto frame = [&]() -> std::vector<QPointF> {
    // Four corners as fractions of the page, the form onPage takes. An empty list means nothing is
    // selected.
    const auto& selection = reader->view()->surface()->inputs().selection;
    return selection ? selection->frame : std::vector<QPointF>();
  };
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return frame().size() == 4; }, seconds(10)))
      << "the tap did not select the note";
  talvo::testing::pumpFor(milliseconds(300));
  // Corner 2 is the one dragged to the right and down, which enlarges the note.
  const QPoint corner =
      reader->view()->surface()->mapToGlobal(reader->onPage(frame()[2])).toPoint();
  input.moveTo(corner);
  // The short pauses let the application see the pointer arrive before the press, and the moves
  // one by one.
  QTest::qWait(30);
  input.press();
  for (int step = 1; step <= 10; ++step) {
    QTest::qWait(20);
    // Ten steps of 15 by 20 pixels, 150 to the right and 200 down in all.
    input.moveTo(corner + QPoint(step * 15, step * 20));
  }
  QTest::qWait(30);
  input.release();
  // Half as wide again is well beyond rounding, so this can only be the enlarged note. The text
  // must still match in full, since noteText compares all of it.
  EXPECT_TRUE(talvo::testing::pumpUntil(
      [&] { return noteText() && noteText()->width() > narrow * 1.5; }, seconds(20)))
      << "the note's text kept its width " << narrow;
  if (const WindowsSceneText* wide = noteText(); wide && wide->width() > narrow * 1.5) {
    // In a wider box more words fit on each line, so offset 45 moves to a higher line and its top
    // gets smaller.
    EXPECT_LT(lineOf(*wide), narrowLine) << "the wider note kept its old lines";
  }
  EXPECT_TRUE(reader->window.grab().save(
      screenshotPath("reader_editor_long_note_enlarged", QStringLiteral("en"))));
  EXPECT_TRUE(reader->failures.empty()) << ::testing::PrintToString(reader->failures);
}

// Compares the text's layout on the page with the layout in the preview drawn while the note is
// dragged. Another font or other line breaks would put the carets elsewhere.
TEST_F(ReaderInputWindowTest, AStickyNoteKeepsItsFaceWhileItIsMoved) {
  ASSERT_TRUE(placeStickyNote());
  input.click(centreOf(shown("selection-action-editText")));
  ASSERT_TRUE(
      talvo::testing::pumpUntil([&] { return controller()->value().textEditing; }, seconds(10)));
  talvo::testing::pumpFor(milliseconds(300));
  const QString words = QStringLiteral("cells divide by mitosis and by meiosis");
  ASSERT_TRUE(input.type(words));
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] {
        const auto& editor = reader->view()->textEditor();
        return editor && editor->draft() && editor->draft()->text().plainText() == words;
      },
      seconds(20)));
  input.click(centreOf(shown("quillary-text-done")));
  // Takes the scene as a parameter so that the page and the preview are searched in the same way.
  const auto noteText = [&](const std::shared_ptr<WindowsScene>& scene) -> const WindowsSceneText* {
    if (!scene) return nullptr;
    for (const auto& text : scene->texts()) {
      if (text->plainText() == words && text->prepared()) return text.get();
    }
    return nullptr;
  };
  const auto pageScene = [&] { return reader->view()->pageCache()->pages().front().scene; };
  ASSERT_TRUE(talvo::testing::pumpUntil(
      [&] { return !controller()->value().textEditing && noteText(pageScene()); }, seconds(20)));
  // Where each word's caret sits is where the face put it.
  const auto carets = [&](const WindowsSceneText& text) {
    std::vector<std::string> places;
    // Every third offset from 0 to 36 of the 38 characters, written with two decimals. Text
    // instead of rectangles gives a readable difference when the lists do not match.
    for (int offset = 0; offset <= int(words.size()); offset += 3) {
      const QRectF rect = text.caretRect({offset, false}).value_or(QRectF());
      places.push_back(QStringLiteral("%1 at %2,%3")
                           .arg(offset)
                           .arg(rect.x(), 0, 'f', 2)
                           .arg(rect.y(), 0, 'f', 2)
                           .toStdString());
    }
    return places;
  };
  // Taken before the move, as the layout to compare with.
  const std::vector<std::string> pageCarets = carets(*noteText(pageScene()));

  // The select tool moves the note; its preview redraws the note's text.
  ASSERT_TRUE(reader->pressTool("select", QuillaryTool::select));
  talvo::testing::pumpFor(milliseconds(300));
  const QPoint from = onPage(QPointF(0.5, 0.5));
  input.moveTo(from);
  QTest::qWait(30);
  input.press();
  // Moves 18 pixels to the right and 12 down in all and keeps the button pressed, since the
  // preview belongs to a drag in progress.
  for (int step = 1; step <= 6; ++step) {
    QTest::qWait(20);
    input.moveTo(from + QPoint(step * 3, step * 2));
  }
  const auto preview = [&] { return reader->view()->inputOwner()->previewScene(); };
  const bool previewed =
      talvo::testing::pumpUntil([&] { return noteText(preview()) != nullptr; }, seconds(10));
  std::vector<std::string> moving;
  // Read while the button is still down. Without a preview the list stays empty, and the assertion
  // after the release reports it.
  if (previewed) moving = carets(*noteText(preview()));
  EXPECT_TRUE(reader->window.grab().save(
      screenshotPath("reader_editor_note_moving", QStringLiteral("en"))));
  input.release();
  // Asserted after the release, so a failure does not leave the mouse button held on the display
  // for the next test.
  ASSERT_TRUE(previewed) << "the move showed no preview of the note's text";
  // The lists can be equal although the note has moved, because the carets are placed within the
  // text and not on the page.
  EXPECT_EQ(moving, pageCarets) << "the note's text changed its face while it moved";
  EXPECT_TRUE(reader->failures.empty()) << ::testing::PrintToString(reader->failures);
}

class ReaderEditorShots : public ::testing::TestWithParam<const char*> {};

// Runs once per locale and shows the same book in two widths. Each window has its own block, so
// the first is closed and its view factory cleared before the second is made.
TEST_P(ReaderEditorShots, WideAndCompactEditor) {
  const QString locale = QString::fromLatin1(GetParam());
  testing::QuillaryEngineHost host;
  const QByteArray pdf = testing::QuillaryEngineHost::makePdf(3);
  {
    EditorWindow reader(host, locale, QSize(1280, 720), pdf);
    ASSERT_TRUE(reader.waitForReady()) << reader.describe();
    // Arabic must turn the whole window from right to left, not just translate its texts.
    EXPECT_EQ(reader.window.layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    QWidget* title = findByKey(reader.editor(), QStringLiteral("quillary-header-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    talvo::testing::pumpFor(milliseconds(300));
    EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_editor", locale)));
  }
  {
    // At 599 pixels the compact layout applies: the title and the fit button exist but are hidden.
    EditorWindow reader(host, locale, QSize(599, 720), pdf);
    ASSERT_TRUE(reader.waitForReady()) << reader.describe();
    EXPECT_FALSE(findByKey(reader.editor(), QStringLiteral("quillary-header-title"))->isVisible());
    EXPECT_FALSE(findByKey(reader.editor(), QStringLiteral("quillary-fit-surface"))->isVisible());
    talvo::testing::pumpFor(milliseconds(300));
    EXPECT_TRUE(reader.window.grab().save(screenshotPath("reader_editor_compact", locale)));
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, ReaderEditorShots, ::testing::Values("en", "ar"));

// A paste the note cannot take must be explained in the view's banner. The record it leaves behind
// is cleared at the end, so later tests do not meet it.
TEST_F(ReaderInputWindowTest, ATextTheNoteCannotHoldSaysWhy) {
  ASSERT_TRUE(placeStickyNote());
  input.click(centreOf(shown("selection-action-editText")));
  ASSERT_TRUE(
      talvo::testing::pumpUntil([&] { return controller()->value().textEditing; }, seconds(10)));
  talvo::testing::pumpFor(milliseconds(300));
  // More lines than a text box holds paragraphs, pasted at once.
  QString lines;
  // 2100 lines, each ended by a line break, are more than the 2048 paragraphs the banner names as
  // the limit.
  for (int k = 0; k < 2100; ++k) lines += QStringLiteral("line %1\n").arg(k);
  QGuiApplication::clipboard()->setText(lines);
  input.click(centreOf(shown("quillary-text-paste")));
  // Belongs to the view, so it must not be used after the reader is closed below.
  QWidget* banner = reader->view()->textBanner();
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return banner->isVisible(); }, seconds(20)))
      << "the refused paste showed nothing";
  auto* text = banner->findChild<QLabel*>();
  ASSERT_NE(text, nullptr);
  // Looks for the number in the text, so a general failure message would not pass.
  EXPECT_TRUE(text->text().contains(QStringLiteral("2048 paragraphs")))
      << text->text().toStdString();
  EXPECT_TRUE(
      reader->window.grab().save(screenshotPath("reader_editor_note_full", QStringLiteral("en"))));
  // Closing sends the refused text once more and keeps the session for a retry; that record
  // must not outlive this test's engine.
  reader.reset();
  // Lets work that the closing has started run before the records are cleared.
  talvo::testing::pumpFor(milliseconds(500));
  WindowsRetainedClosures::instance().clear();
}

}  // namespace
}  // namespace quillary_vexa
