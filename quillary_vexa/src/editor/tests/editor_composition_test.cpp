// The reader editor's layers, header and menus against the engine double: which layers show for a
// window size and state, where they sit, and what the header's openers and panels do.

#include "reader_panels_test_support.h"

#include "chrome/selection_chrome.h"
#include "chrome/tool_palette.h"
#include "editor/editor_composition.h"
#include "editor/editor_more_menu.h"
#include "editor/quillary_view.h"
#include "editor/search.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/toasts.h"

#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

// Drives a real reader editor over an engine double and checks what the user would see: which
// surfaces are visible, their exact pixel frames, and the commands sent to the engine. A test
// opens the editor at a size, changes it through a resize, a pushed engine state, a preference or
// an editor call, lets the host settle, and then looks widgets up by key. Settling comes before
// the checks because layout, replies and timers run from the host's queue and virtual clock, not
// inside the call that caused them. Editor operations are coroutines whose tasks are held in
// locals rather than awaited, so a test can look at the editor while one is still pending.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// Adds window sizing, state pushes and shadow-free frames to the shared editor fixture. The host
// belongs to the fixture, so a test that opens a second editor has to dispose of the first one
// itself, as the locale and select-tool loops do.
class CompositionTest : public EditorTest {
 protected:
  // The editor is opened first and the root resized afterwards, so the requested size reaches it
  // as a live resize. `adjust` can change the host's inputs before the editor sees them, for
  // settings that must hold from the start.
  QuillaryEditor* openAt(QSize size, std::function<void(QuillaryEditorInputs&)> adjust = {}) {
    QuillaryEditor* editor = open(std::move(adjust));
    resize(size);
    return editor;
  }
  // Settles before returning, so the frames read right after a resize belong to the new size.
  void resize(QSize size) {
    host.root->resize(size);
    host.settle();
  }
  QuillaryEditor* editor() const { return host.editor(); }
  // The visible frame of a chrome surface, without its shadow margin.
  QRect frame(const char* key) const {
    // A missing widget gives a null rectangle, so a comparison with a real frame fails with a
    // readable message instead of crashing. The geometry is relative to the widget's parent, so
    // the result can be compared with window positions for surfaces that lie directly in the
    // editor.
    QWidget* widget = findByKey(editor(), QString::fromLatin1(key));
    if (!widget) return {};
    const int m = QuillaryChromeSurface::kShadow;
    return widget->geometry().adjusted(m, m, -m, -m);
  }
  // Sheets are looked up from the navigator because they open on routes of their own, outside the
  // editor's widget tree.
  QWidget* sheet(const char* key) const { return findByKey(host.navigator, QString::fromLatin1(key)); }
  // The entries are laid over `host.openState`, not over the last pushed state, so anything an
  // earlier push set goes back to its opening value unless it is repeated. Pushing `textEditing`
  // and then only `pages`, for example, also ends the text editing. A test that needs two flags
  // together must push both at once.
  void push(std::initializer_list<std::pair<const char*, V>> entries) {
    host.pushState(withEntries(host.openState, entries));
  }
};

TEST_F(CompositionTest, WidthsDecideTheLayoutAtTheirThresholds) {
  // The widths come in pairs on either side of a threshold: 900 for the wide layout, 700 for wide
  // notes, 624 for the title and 600 for the fit button. At 623 the title has gone while the fit
  // button stays, and at 599 both are gone. Moving a threshold by a single pixel breaks one of
  // these rows.
  const struct {
    int width;
    bool wide, wideNotes, fitWidth, title;
  } rows[] = {{900, true, true, true, true},     {899, false, true, true, true},
              {700, false, true, true, true},    {699, false, false, true, true},
              {624, false, false, true, true},   {623, false, false, true, false},
              {600, false, false, true, false},  {599, false, false, false, false}};
  QuillaryEditor* editor = openAt({1200, 800});
  for (const auto& row : rows) {
    resize({row.width, 800});
    EXPECT_EQ(editor->_wide(), row.wide) << row.width;
    EXPECT_EQ(editor->_wideNotes(), row.wideNotes) << row.width;
    EXPECT_EQ(shown(editor, "quillary-fit-surface"), row.fitWidth) << row.width;
    EXPECT_EQ(shown(editor, "quillary-header-title"), row.title) << row.width;
    // The header keeps a 12 pixel margin on both sides at any of these widths: at 900 it is 876
    // wide and at 599 it is 575. Its bottom edge is at 8 + 52 = 60, which the positions of the
    // surfaces below it build on.
    EXPECT_EQ(frame("quillary-header"), QRect(12, 8, row.width - 24, 52)) << row.width;
  }
}

// A Latin title starts beside the back button in both directions, not by its own script.
TEST_F(CompositionTest, TheTitleStartsAtTheHeadersStartInBothDirections) {
  for (const char* locale : {"en", "ar"}) {
    // The locale is set before the editor opens and the editor is disposed of at the end of the
    // round, so each direction is laid out from scratch.
    host.environment.setLocale(QString::fromLatin1(locale));
    QuillaryEditor* editor = openAt({1200, 800});
    auto* title = findByKey<QLabel>(editor, QStringLiteral("quillary-header-title"));
    ASSERT_NE(title, nullptr);
    ASSERT_FALSE(title->text().isEmpty());
    // The title must be left-to-right text for the check to mean anything: a right-to-left title
    // would sit on the right in Arabic through its own script, even if the label ignored the
    // layout direction.
    ASSERT_FALSE(title->text().isRightToLeft());
    // Where the ink lies in the drawn label: all in its start half.
    const QImage picture = title->grab().toImage();
    // The starting values are an empty range, so a picture without ink leaves `last` at -1 and the
    // assertion below stops the test before the halves are compared. The corner pixel stands for
    // the background, and a pixel of another colour counts as ink. Both bounds are compared with
    // half the picture's own width, so the screen's pixel ratio does not matter.
    int first = picture.width(), last = -1;
    const QRgb background = picture.pixel(0, 0);
    for (int x = 0; x < picture.width(); ++x) {
      for (int y = 0; y < picture.height(); ++y) {
        if (picture.pixel(x, y) == background) continue;
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
    ASSERT_GE(last, 0) << locale;
    if (std::string(locale) == "ar") {
      EXPECT_GT(first, picture.width() / 2) << locale;
    } else {
      EXPECT_LT(last, picture.width() / 2) << locale;
    }
    host.dispose();
  }
}

TEST_F(CompositionTest, WhileOpeningTheHeaderStaysAboveTheBusyCoverAndBelowTheStatusPanel) {
  // This completer is left uncompleted, so `onOpen` stays pending and the editor stays busy for
  // the whole test. The lambdas share ownership of it, which keeps it alive for as long as the
  // inputs can ask for its future.
  auto never = std::make_shared<talvo::Completer<void>>();
  QuillaryEditor* editor = open([never](QuillaryEditorInputs& inputs) {
    inputs.onOpen = [never](QuillaryController&) { return never->future().toTask(); };
    inputs.status = [](QWidget* parent) { return new QLabel(QStringLiteral("Synced"), parent); };
    inputs.showStatus = true;
  });
  ASSERT_TRUE(editor->busy());
  // Qt keeps sibling widgets in stacking order in the parent's child list, so a higher index is
  // drawn on top. The list is held by reference and read at each lookup.
  const QObjectList& stack = editor->children();
  auto at = [&](const char* key) { return stack.indexOf(findByKey(editor, QString::fromLatin1(key))); };
  EXPECT_TRUE(shown(editor, "quillaryBusyCover"));
  EXPECT_TRUE(shown(editor, "quillary-header"));
  EXPECT_GT(at("quillary-header"), at("quillaryBusyCover"));
  EXPECT_LT(at("quillary-header"), at("quillaryStatusPanel"));
  // `indexOf` gives -1 for a widget that does not exist, so a negative index here means that the
  // tools are not among the editor's children while the book is opening, not merely hidden.
  EXPECT_LT(at("quillary-floating-tools"), 0);
  // The opening may be left from the header's back; nothing else of the header answers yet.
  EXPECT_TRUE(findByKey<QPushButton>(editor, QStringLiteral("quillary-header-back"))->isEnabled());
  EXPECT_FALSE(findByKey<QPushButton>(editor, QStringLiteral("quillary-header-pages"))->isEnabled());
}

// A status shown over the reader sits below whatever hangs under the header, the selection's
// context panel keeps clear of it, and the window's toasts and snack bars stand above the chrome
// on the bottom edge.
TEST_F(CompositionTest, TheStatusAndTheNoticesKeepClearOfTheChrome) {
  host.engine.setSchemaChecked(false);
  QuillaryEditor* editor = openAt({1200, 800}, [](QuillaryEditorInputs& inputs) {
    inputs.status = [](QWidget* parent) {
      auto* text = new QLabel(QStringLiteral("Sync paused. You can continue editing."), parent);
      text->setMinimumHeight(40);
      return text;
    };
    inputs.showStatus = true;
  });
  const auto status = [&] {
    return findByKey(editor, QStringLiteral("quillaryStatusPanel"))->geometry();
  };
  const auto palette = [&] {
    // The dock's position is mapped because it may be nested deeper than the editor's direct
    // children. A missing or hidden dock gives an empty rectangle, which the assertions on
    // emptiness turn into a clear failure rather than a check that passes because nothing
    // overlaps.
    QWidget* dock = editor->findChild<QuillaryToolPalette*>();
    return dock && dock->isVisible() ? QRect(dock->mapTo(editor, QPoint(0, 0)), dock->size())
                                     : QRect();
  };
  // The context panel's card, inside its shadow margin.
  const auto panel = [&]() -> QRect {
    auto* overlay = editor->findChild<QuillarySelectionOverlay*>();
    if (!overlay || !overlay->panel() || !overlay->panel()->isVisible()) return QRect();
    const QuillarySelectionPanelPlacement at = overlay->placement();
    // The placement is relative to the overlay, so it is moved into the editor's coordinates
    // before it is compared with the status. The card is taken as 48 high, and `toAlignedRect`
    // rounds outwards, so a fractional position cannot make the tested area smaller than the card.
    return QRectF(overlay->mapTo(editor, QPoint(0, 0)) + QPointF(at.left, at.top),
                  QSizeF(at.width, 48))
        .toAlignedRect();
  };
  // The rows run in order on one editor and build on each other: the second opens the search, the
  // third closes it and moves the dock up, and the fourth moves the dock down again. `covered` is
  // a function so that it is evaluated after `arrange`, when the chrome has its new place.
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::function<QRect()> covered;
  };
  const Row rows[] = {
      {"the header", [] {}, [&] { return frame("quillary-header"); }},
      {"the search bar with its results",
       [&] {
         QCoro::Task<void> search = editor->_startSearch();
         host.settle();
         auto* bar = editor->findChild<QuillarySearchBar*>();
         ASSERT_NE(bar, nullptr);
         // The reply is scripted before the query changes, so it is ready when the search reaches
         // the engine. Advancing the virtual clock by a second lets a delayed search run without
         // real waiting.
         host.engine.answerValue(host.editorChannel(), "search", searchReply({1, 2, 3}));
         bar->_queryChanged(QStringLiteral("cell"));
         host.clock.advance(std::chrono::seconds(1));
         host.settle();
         ASSERT_TRUE(bar->results().has_value());
       },
       [&] { return frame("quillary-search-surface"); }},
      {"a dock moved to the top",
       [&] {
         QCoro::Task<void> close = editor->_closeSearch();
         host.settle();
         editor->uxPreferences().setDock(QuillaryDockPosition::top);
         host.settle();
       },
       palette},
      {"a selection's context panel near the top",
       [&] {
         editor->uxPreferences().setDock(QuillaryDockPosition::bottom);
         host.settle();
         // The rectangle is left, top, width and height, so the selection covers 190 to 340
         // vertically. That puts it near enough to the header for the selection, its panel and the
         // status to compete for the same space.
         push({{"selectionCount", V(int32_t(1))},
               {"selectionRect", V(vexa::EncodableList{V(400.0), V(190.0), V(240.0), V(150.0)})},
               {"canCopySelection", V(true)},
               {"canCutSelection", V(true)}});
       },
       // Neither the panel nor what it acts on lies under the status.
       [&] { return panel().isEmpty() ? QRect() : panel().united(QRect(400, 190, 240, 150)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A failed assertion inside `arrange` leaves only that lambda, not the test. The loop then
    // goes on, and the emptiness check below still reports chrome that did not appear.
    row.arrange();
    const QRect covered = row.covered();
    ASSERT_FALSE(covered.isEmpty()) << "it never showed";
    ASSERT_TRUE(shown(editor, "quillaryStatusPanel"));
    EXPECT_FALSE(status().intersects(covered))
        << "status top " << status().top() << ", chrome bottom " << covered.bottom();
    // The header's frame ends at 60, so the status keeps at least 4 pixels below it even in rows
    // where the chrome under test is elsewhere.
    EXPECT_GE(status().top(), 64);
  }

  // The notices over the dock and the bottom bar at the bottom edge.
  push({{"selectionCount", V(int32_t(0))}});
  const QRect dock = palette();
  const QRect bar = frame("quillary-history");
  ASSERT_FALSE(dock.isEmpty());
  ASSERT_FALSE(bar.isEmpty());
  vexa::ui::ToastHost& notices = vexa::ui::ToastHost::of(editor);
  // The toast and the snack bar are shown together and their tasks are not awaited, so both are on
  // screen when they are measured.
  QCoro::Task<void> toast =
      notices.showToast(QStringLiteral("Notes kept on this device were set aside."));
  vexa::ui::SnackBarOptions snack;
  snack.message = QStringLiteral("Could not use clipboard. Try again.");
  QCoro::Task<vexa::ui::SnackBarClosedReason> snackShown = notices.showSnackBar(snack);
  host.settle();
  QWidget* window = editor->window();
  for (QWidget* notice : {notices.currentToast(), notices.currentSnackBar()}) {
    ASSERT_NE(notice, nullptr);
    // Notices and chrome are both mapped to the window, because the notices are placed in the
    // window rather than inside the editor and their own coordinates would not be comparable.
    const QRect where(notice->mapTo(window, QPoint(0, 0)), notice->size());
    for (const QRect& chrome : {dock, bar}) {
      const QRect inWindow(editor->mapTo(window, chrome.topLeft()), chrome.size());
      EXPECT_FALSE(where.intersects(inWindow))
          << notice->objectName().toStdString() << " bottom " << where.bottom() << ", chrome top "
          << inWindow.top();
    }
  }
  notices.clearSnackBars();
}

TEST_F(CompositionTest, ThePagesPanelFlagSurvivesNarrowingAndThePagesButtonThenOpensTheSheet) {
  QuillaryEditor* editor = openAt({1200, 800});
  QCoro::Task<void> toggled = editor->_pages();
  host.settle();
  ASSERT_TRUE(editor->pagesPanelOpen());
  EXPECT_TRUE(shown(editor, "quillary-side-pages"));
  // The panel is 280 wide with 8 pixels to the window's edge, so it starts at 912, and it runs
  // from 72 down to 12 above the bottom, which makes it 716 high. The page gives up 296 pixels,
  // the panel plus 8 on either side, and ends at 904.
  EXPECT_EQ(frame("quillary-side-panel"), QRect(1200 - 8 - 280, 72, 280, 800 - 72 - 12));
  EXPECT_EQ(editor->composition().pageArea(), QRect(0, 0, 1200 - 296, 800));

  // 800 is below the 900 threshold, so the panel gives its space back to the page while its flag
  // stays set. The tap must then open a sheet instead of toggling the flag off, so that widening
  // the window can still bring the panel back.
  resize({800, 800});
  EXPECT_TRUE(editor->pagesPanelOpen());
  EXPECT_FALSE(shown(editor, "quillary-side-panel"));
  EXPECT_EQ(editor->composition().pageArea(), QRect(0, 0, 800, 800));
  tap(findByKey(editor, QStringLiteral("quillary-header-pages")));
  host.settle();
  EXPECT_NE(sheet("quillary-pages-sheet"), nullptr);
  EXPECT_TRUE(editor->pagesPanelOpen());
}

TEST_F(CompositionTest, TheSidePanelIsHiddenWhileEditingTextOrCropping) {
  QuillaryEditor* editor = openAt({1200, 800});
  QCoro::Task<void> toggled = editor->_pages();
  host.settle();
  for (const char* flag : {"textEditing", "imageCropping"}) {
    // Each flag is set and cleared on its own. The panel's return after the clearing push shows
    // that the editor hid it without forgetting that it was open.
    push({{flag, V(true)}});
    EXPECT_EQ(editor->_sidePanelWidth(), 0) << flag;
    EXPECT_FALSE(shown(editor, "quillary-side-panel")) << flag;
    push({{flag, V(false)}});
    EXPECT_TRUE(shown(editor, "quillary-side-panel")) << flag;
  }
  push({{"imageCropping", V(true)}});
  EXPECT_TRUE(shown(editor, "quillary-crop-bar"));
  EXPECT_FALSE(shown(editor, "quillary-header"));
  EXPECT_FALSE(shown(editor, "quillary-floating-tools"));
}

TEST_F(CompositionTest, TextEditingSwapsTheToolsForTheTextBarWhoseToolbarSurvivesARebuild) {
  QuillaryEditor* editor = openAt({1200, 800});
  for (bool paste : {false, true}) {
    push({{"textEditing", V(true)}, {"supportsTextPaste", V(paste)}});
    EXPECT_TRUE(shown(editor, "quillary-text-bar"));
    EXPECT_FALSE(shown(editor, "quillary-floating-tools"));
    EXPECT_FALSE(shown(editor, "quillary-history"));
    EXPECT_EQ(shown(editor, "quillary-text-paste"), paste);
    const QRect bar = frame("quillary-text-bar");
    EXPECT_EQ(bar.left(), 12);
    // `QRect::right()` and `bottom()` name the last pixel inside the rectangle, so one is added to
    // get the edge that the margins are measured from.
    EXPECT_EQ(bar.right() + 1, 1200 - 12);
    EXPECT_EQ(bar.bottom() + 1, 800 - 8);
    EXPECT_GE(bar.height(), 52);
  }
  QWidget* toolbar = findByKey(editor, QStringLiteral("quillary-text-toolbar"));
  ASSERT_NE(toolbar, nullptr);
  // Only the revision differs from the state before, which makes the editor rebuild with the same
  // bar. The other two entries are repeated because a push starts from the opening state. The same
  // pointer afterwards shows that the toolbar was kept, and with it whatever state the widget
  // holds.
  push({{"textEditing", V(true)}, {"supportsTextPaste", V(true)}, {"revision", V(int32_t(9))}});
  EXPECT_EQ(findByKey(editor, QStringLiteral("quillary-text-toolbar")), toolbar);
  tap(findByKey(editor, QStringLiteral("quillary-text-done")));
  host.settle();
  ASSERT_EQ(host.sent("textAction").size(), 1u);
  EXPECT_TRUE(sameNativeValue(host.sent("textAction")[0].argument, V(std::string("done"))));
}

TEST_F(CompositionTest, TheBottomBarSitsAboveTheDockOrTheBottomOfTheWindow) {
  QuillaryEditor* editor = openAt({1200, 800});
  // With the dock at the top, the bottom bar falls back to 16 pixels above the window's edge,
  // ending at 784, and the page is asked to keep 24 pixels free below.
  editor->uxPreferences().setDock(QuillaryDockPosition::top);
  host.settle();
  EXPECT_EQ(frame("quillary-history").bottom() + 1, 800 - 16);
  EXPECT_EQ(frame("quillary-page-counter").bottom() + 1, 800 - 16);
  EXPECT_EQ(frame("quillary-fit-surface").right() + 1, 1200 - 12);
  EXPECT_EQ(editor->_desiredViewportInsets().bottom(), 24);

  editor->uxPreferences().setDock(QuillaryDockPosition::bottom);
  host.settle();
  // The palette height is reported by hand, so the numbers do not depend on fonts or style. For a
  // height of 52 the bar ends 80 above the window's bottom, at 720, and the bottom inset grows
  // from 24 to 128 so that the page clears the dock and the bar over it.
  editor->_paletteMeasured(52);
  EXPECT_EQ(frame("quillary-history").bottom() + 1, 800 - 80);
  EXPECT_EQ(frame("quillary-history").left(), 12);
  EXPECT_EQ(editor->_desiredViewportInsets().bottom(), 128);
}

TEST_F(CompositionTest, ReadingModeSwapsTheToolsForShowDrawingToolsExceptWhileSearching) {
  QuillaryEditor* editor = openAt({1200, 800});
  EXPECT_TRUE(shown(editor, "quillary-floating-tools"));
  EXPECT_FALSE(shown(editor, "quillary-show-tools-surface"));
  QCoro::Task<void> reading = editor->_toggleReading();
  host.settle();
  ASSERT_TRUE(editor->_reading());
  EXPECT_FALSE(shown(editor, "quillary-floating-tools"));
  EXPECT_FALSE(shown(editor, "quillary-history"));
  EXPECT_TRUE(shown(editor, "quillary-show-tools-surface"));
  EXPECT_EQ(frame("quillary-show-tools-surface").bottomRight(), QPoint(1200 - 12 - 1, 800 - 16 - 1));
  QCoro::Task<void> search = editor->_startSearch();
  host.settle();
  ASSERT_TRUE(editor->searching());
  EXPECT_FALSE(shown(editor, "quillary-show-tools-surface"));
  EXPECT_TRUE(shown(editor, "quillary-search-bar"));
  EXPECT_FALSE(shown(editor, "quillary-header"));
}

// The bar is as tall as its two rows: both step buttons lie whole inside its surface, and the
// next-match button below the close button, not under it. So it is from the rebuild that opens
// it on: a surface placed once before its bar was counted stays one row high until something
// else happens to place it again.
TEST_F(CompositionTest, TheSearchBarHoldsBothRowsWhole) {
  QuillaryEditor* editor = openAt({1280, 720});
  QWidget* surface = findByKey(editor, QStringLiteral("quillary-search-surface"));
  ASSERT_NE(surface, nullptr);
  std::vector<std::string> cut;
  // The check runs on each `rebuilt` signal instead of once after settling, because a later
  // placement would hide a surface that was too short at first. It skips rebuilds where the
  // surface is hidden or has no bar yet. The needed height is the bar's size hint plus the shadow
  // margin above and below.
  QObject::connect(editor, &QuillaryEditor::rebuilt, surface, [&] {
    QWidget* bar = findByKey(surface, QStringLiteral("quillary-search-bar"));
    if (!surface->isVisible() || !bar) return;
    const int needed = bar->sizeHint().height() + 2 * QuillaryChromeSurface::kShadow;
    if (!bar->isVisible() || surface->height() < needed) {
      cut.push_back(std::to_string(surface->height()) + " < " + std::to_string(needed));
    }
  });
  for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
    resize(size);
    QCoro::Task<void> search = editor->_startSearch();
    host.settle();
    ASSERT_TRUE(editor->searching());
    EXPECT_TRUE(cut.empty()) << size.width() << ": " << (cut.empty() ? std::string() : cut.front());
    // Emptied after the check, so a failure at the first size is not reported again at the second.
    // Rebuilds from closing the bar and from the next resize are counted towards the next size.
    cut.clear();
    const QRect inside = surface->rect().adjusted(QuillaryChromeSurface::kShadow, QuillaryChromeSurface::kShadow,
                                                  -QuillaryChromeSurface::kShadow, -QuillaryChromeSurface::kShadow);
    auto placed = [&](const char* key) {
      QWidget* widget = findByKey(surface, QString::fromLatin1(key));
      // A missing button gives a null rectangle, which `QRect::contains` refuses, so its absence
      // fails the containment check below.
      return widget ? QRect(widget->mapTo(surface, QPoint(0, 0)), widget->size()) : QRect();
    };
    const QRect close = placed("quillary-search-close"), previous = placed("quillary-search-previous"),
                next = placed("quillary-search-next");
    for (const QRect& button : {close, previous, next}) {
      EXPECT_TRUE(inside.contains(button)) << size.width() << " " << button.y() << "+" << button.height();
    }
    EXPECT_FALSE(next.intersects(close)) << size.width();
    EXPECT_GE(next.top(), close.bottom()) << size.width();
    QCoro::Task<void> closed = editor->_closeSearch();
    host.settle();
  }
}

// A shown surface moves to new colours over 200 ms, driven here by the animation's own clock;
// its first colours, those set while it is hidden, and any with animations turned off come at
// once.
TEST_F(CompositionTest, ASurfaceMovesToNewColoursOver200Ms) {
  QuillaryEditor* editor = openAt({1200, 800});
  host.environment.setReducedMotion(false);  // the host turns animations off
  auto* surface = new QuillaryChromeSurface(editor);
  QVariantAnimation* shape = surface->shapeTransition();
  const QColor light(Qt::white), lightLine(0, 0, 0, 15), dark(0x20, 0x20, 0x28), darkLine(255, 255, 255, 40);
  // The surface has not been shown yet, so these first colours apply at once and give the
  // animation a known starting point.
  surface->setColors(light, lightLine);
  EXPECT_EQ(surface->fill(), light);
  surface->show();
  surface->setColors(dark, darkLine);
  ASSERT_EQ(shape->state(), QAbstractAnimation::Running);
  EXPECT_EQ(shape->duration(), 200);
  // Paused so that real time cannot move the animation between checks; the test sets the time
  // itself.
  shape->pause();
  shape->setCurrentTime(0);
  EXPECT_EQ(surface->fill().rgba(), light.rgba());
  shape->setCurrentTime(100);
  // Half the time is not half the way: the out-cubic curve gives 1 - 0.5³ = 0.875 at the midpoint.
  // Red therefore goes from 1 towards 32/255 and stands at about 0.235, and the outline's alpha
  // goes from about 0.059 towards 0.157 and stands at about 0.145.
  const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5);
  EXPECT_NEAR(surface->fill().redF(), 1 + (dark.redF() - 1) * eased, 1e-3);
  EXPECT_NEAR(surface->outline().alphaF(), lightLine.alphaF() + (darkLine.alphaF() - lightLine.alphaF()) * eased, 1e-3);
  shape->setCurrentTime(200);
  // Compared through `rgba()`, which rounds to 8 bits per channel, because interpolated colours
  // can differ from the originals in `QColor`'s finer internal values.
  EXPECT_EQ(surface->fill().rgba(), dark.rgba());
  EXPECT_EQ(surface->outline().rgba(), darkLine.rgba());
  surface->hide();
  surface->setColors(light, lightLine);
  EXPECT_NE(shape->state(), QAbstractAnimation::Running);
  EXPECT_EQ(surface->fill(), light);
  surface->show();
  host.environment.setReducedMotion(true);
  surface->setColors(dark, darkLine);
  EXPECT_NE(shape->state(), QAbstractAnimation::Running);
  EXPECT_EQ(surface->fill(), dark);
}

// Escape (the route's back) closes the search bar, then the side panel, and only then leaves.
TEST_F(CompositionTest, BackClosesTheSearchThenTheSidePanelBeforeLeaving) {
  QuillaryEditor* editor = openAt({1200, 800});
  QCoro::Task<void> toggled = editor->_pages();
  host.settle();
  QCoro::Task<void> search = editor->_startSearch();
  host.settle();
  // Both layers must be open at the start, or the order in which the back requests close them
  // would not be tested.
  ASSERT_TRUE(editor->searching() && editor->pagesPanelOpen());
  host.navigator->handleBackRequest();
  host.settle();
  EXPECT_FALSE(editor->searching());
  EXPECT_TRUE(editor->pagesPanelOpen());
  EXPECT_FALSE(editor->leaving() || editor->closed());
  host.navigator->handleBackRequest();
  host.settle();
  EXPECT_FALSE(editor->pagesPanelOpen());
  EXPECT_FALSE(shown(editor, "quillary-side-panel"));
  EXPECT_FALSE(editor->leaving() || editor->closed());
  host.navigator->handleBackRequest();
  host.settle();
  // Either state counts, because settling may already have carried the leave through to the closed
  // editor.
  EXPECT_TRUE(editor->leaving() || editor->closed());
}

TEST_F(CompositionTest, APdfTextSelectionHidesTheToolsAndDropsThePaletteFromTheTopChrome) {
  QuillaryEditor* editor = openAt({1200, 800});
  editor->uxPreferences().setDock(QuillaryDockPosition::top);
  host.settle();
  const double palette = editor->paletteHeight();
  // The top chrome ends at 72 without a palette, which is the header's bottom at 60 plus 12. A
  // palette docked at the top adds its own height and another 12. The height is read from the
  // editor, so the check holds for whatever size the palette takes.
  EXPECT_EQ(editor->_topChromeBottom(), 72 + palette + 12);
  push({{"pdfTextSelection", V(codecMap({{"active", V(true)}, {"canCopy", V(true)}, {"token", V(std::string("t1"))}}))}});
  EXPECT_FALSE(shown(editor, "quillary-floating-tools"));
  EXPECT_TRUE(shown(editor, "quillary-pdf-text-selection"));
  EXPECT_EQ(editor->_topChromeBottom(), 72);
}

TEST_F(CompositionTest, BlockedShowsNoChromeAndThePageTakesNoInput) {
  QuillaryEditor* editor = openAt({1200, 800});
  QWidget* page = editor->findChild<QuillaryView*>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isEnabled());
  // `setInputs` replaces the whole set, so the test starts from the host's usual inputs and adds
  // only the overlay. This also shows that an editor that is already open and in use can become
  // blocked.
  QuillaryEditorInputs inputs = host.inputs();
  inputs.blockingOverlay = [](QWidget* parent) { return new QLabel(QStringLiteral("Update required"), parent); };
  editor->setInputs(std::move(inputs));
  host.settle();
  for (const char* key : {"quillary-header", "quillary-floating-tools", "quillary-history", "quillary-page-counter",
                          "quillary-side-panel", "quillary-search-surface"}) {
    EXPECT_FALSE(shown(editor, key)) << key;
  }
  EXPECT_TRUE(shown(editor, "quillaryBlockedLayer"));
  EXPECT_FALSE(page->isEnabled());
  EXPECT_TRUE(page->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_FALSE(editor->_controlsEnabled());
}

TEST_F(CompositionTest, NoPagesDisableThePagesButtonWhileTheCounterReadsTheCurrentPage) {
  QuillaryEditor* editor = openAt({1200, 800});
  push({{"pages", V(int64_t(0))}});
  auto* pages = findByKey<QPushButton>(editor, QStringLiteral("quillary-header-pages"));
  ASSERT_NE(pages, nullptr);
  EXPECT_FALSE(pages->isEnabled());
  // The current page still reads 1 when the engine reports no pages; only the total follows the
  // engine's count.
  EXPECT_EQ(labelText(editor, "quillary-page-counter-text"), "1 / 0");
  push({{"pages", V(int64_t(3))}});
  EXPECT_TRUE(pages->isEnabled());
  EXPECT_EQ(labelText(editor, "quillary-page-counter-text"), "1 / 3");
}

TEST_F(CompositionTest, TheInsertButtonIsAbsentInPreviewReadingAndTextEditing) {
  QuillaryEditor* editor = openAt({1200, 800});
  EXPECT_TRUE(shown(editor, "quillary-header-insert"));
  const char* flags[] = {"readOnlyPreview", "textEditing"};
  for (const char* flag : flags) {
    push({{flag, V(true)}});
    EXPECT_FALSE(shown(editor, "quillary-header-insert")) << flag;
    // Reset before the next case, so that each absence has one cause and the reading mode below is
    // tested with both flags off.
    push({{flag, V(false)}});
  }
  QCoro::Task<void> reading = editor->_toggleReading();
  host.settle();
  EXPECT_FALSE(shown(editor, "quillary-header-insert"));
}

TEST_F(CompositionTest, AnImageBeingChosenTurnsTheInsertIconIntoASpinnerAndStopsTheMenu) {
  QuillaryEditor* editor = openAt({1200, 800});
  EXPECT_FALSE(shown(editor, "quillary-header-insert-spinner"));
  auto picked = std::make_shared<talvo::Completer<std::optional<QByteArray>>>();
  QCoro::Task<void> inserting = editor->_insertImage({}, [picked]() -> QCoro::Task<std::optional<QByteArray>> {
    // The future is copied into a local before the coroutine suspends. Captures live in the lambda
    // object, not in the coroutine's frame, so reading `picked` after resuming would depend on
    // that object still existing.
    talvo::SharedTask<std::optional<QByteArray>> chosen = picked->future();
    co_return co_await chosen;
  });
  host.settle();
  ASSERT_TRUE(editor->insertingImage());
  EXPECT_TRUE(shown(editor, "quillary-header-insert-spinner"));
  EXPECT_FALSE(findByKey<QPushButton>(editor, QStringLiteral("quillary-header-more"))->isEnabled());
  EXPECT_FALSE(findByKey<QPushButton>(editor, QStringLiteral("quillary-header-insert"))->isEnabled());
  // An empty result means that no image was chosen. The insert must end on this path too, or the
  // spinner would stay and the menu would remain disabled.
  picked->complete(std::nullopt);
  host.settle();
  EXPECT_FALSE(shown(editor, "quillary-header-insert-spinner"));
  EXPECT_TRUE(findByKey<QPushButton>(editor, QStringLiteral("quillary-header-more"))->isEnabled());
}

TEST_F(CompositionTest, KeyboardShortcutsAndBookInfoShowTheirTexts) {
  QuillaryEditor* editor = openAt({1200, 800});
  QCoro::Task<void> keys = editor->_keyboardHelp();
  host.settle();
  std::vector<std::string> shortcuts;
  for (QLabel* label : findByKey(host.navigator, QStringLiteral("keyboard-shortcuts"))->findChildren<QLabel*>(
           QStringLiteral("keyboard-keys"))) {
    shortcuts.push_back(label->text().toStdString());
  }
  EXPECT_EQ(shortcuts, (std::vector<std::string>{"\u2318 / Ctrl + Z", "\u2318 / Ctrl + Shift + Z", "\u2318 / Ctrl + A",
                                                 "\u2318 / Ctrl + C", "\u2318 / Ctrl + V"}));
  EXPECT_EQ(labelText(host.navigator, "keyboard-heading"), "Text editing");
  host.navigator->pop();
  host.settle();
  QCoro::Task<void> info = editor->_bookInfo();
  host.settle();
  EXPECT_EQ(labelText(host.navigator, "book-info-title"), "Biology 101");
  EXPECT_EQ(labelText(host.navigator, "book-info-pages"),
            "Pages: " + std::to_string(editor->engineState().pages));
}

TEST_F(CompositionTest, TheMoreMenuOffersKeyboardShortcutsOnlyOnDesktops) {
  const struct {
    vexa::ui::TargetPlatform platform;
    std::vector<std::string> values;
  } rows[] = {{vexa::ui::TargetPlatform::windows, {"view", "toolbar", "keyboard", "info"}},
              {vexa::ui::TargetPlatform::linux_, {"view", "toolbar", "keyboard", "info"}},
              {vexa::ui::TargetPlatform::macOS, {"view", "toolbar", "keyboard", "info"}},
              {vexa::ui::TargetPlatform::android, {"view", "toolbar", "info"}},
              {vexa::ui::TargetPlatform::iOS, {"view", "toolbar", "info"}}};
  for (const auto& row : rows) {
    std::vector<std::string> values;
    // The entries are asked for by platform, without opening an editor, so the mobile lists can be
    // checked on a desktop machine. The comparison includes their order.
    for (const QuillaryMoreEntry& entry : quillaryMoreEntries(row.platform)) values.emplace_back(entry.value);
    EXPECT_EQ(values, row.values) << vexa::ui::toString(row.platform).toStdString();
  }
}

TEST_F(CompositionTest, ViewOptionsInAReadOnlyPreviewOfferOnlyFitWidth) {
  QuillaryEditor* editor = openAt({1200, 800});
  for (bool preview : {false, true}) {
    push({{"readOnlyPreview", V(preview)}});
    QCoro::Task<void> panel = editor->_viewOptions();
    host.settle();
    EXPECT_TRUE(findByKey(host.navigator, QStringLiteral("view-fit-width")) != nullptr) << preview;
    EXPECT_EQ(findByKey(host.navigator, QStringLiteral("view-reading")) != nullptr, !preview) << preview;
    tap(findByKey(host.navigator, QStringLiteral("view-fit-width")));
    host.settle();
    EXPECT_EQ(findByKey(host.navigator, QStringLiteral("view-options")), nullptr);
  }
  // The fit button is tapped in both rounds and the calls are not cleared in between, so two
  // commands mean that it also works in the preview.
  EXPECT_EQ(host.sent("fit").size(), 2u);
}

TEST_F(CompositionTest, NotesAndSyncFollowsTheSaveStateAndTheHostsConfiguration) {
  QuillaryEditor* editor = openAt({1200, 800});
  ASSERT_TRUE(editor->_hasNotesAndSync());
  push({{"saveState", V(std::string("dirty"))}});
  QCoro::Task<void> panel = editor->_notesAndSync();
  host.settle();
  // Looks the row up again at each call, so a panel that replaces its widgets on a state change is
  // still read correctly. A missing row reads as empty text and fails the comparison.
  auto rowText = [this] {
    QWidget* row = findByKey(host.navigator, QStringLiteral("notes-sync-save"));
    QLabel* label = row ? row->findChild<QLabel*>() : nullptr;
    return label ? label->text().toStdString() : std::string();
  };
  EXPECT_EQ(rowText(), "Save locally");
  // The panel stays open during this push, so the new text shows that it follows the engine's
  // state while on screen and not just when it opens.
  push({{"saveState", V(std::string("saved"))}});
  EXPECT_EQ(rowText(), "Saved on this device");
  host.navigator->pop();
  host.settle();

  // The reader screen's configuration: no local save; the desktop dock has the select tool.
  QuillaryChromeConfiguration::Settings settings;
  settings.showLocalSave = false;
  QuillaryEditorInputs inputs = host.inputs();
  inputs.configuration = QuillaryChromeConfiguration(settings);
  editor->setInputs(inputs);
  host.settle();
  QCoro::Task<void> again = editor->_notesAndSync();
  host.settle();
  EXPECT_EQ(findByKey(host.navigator, QStringLiteral("notes-sync-save")), nullptr);
}

TEST_F(CompositionTest, SelectPdfTextIsOfferedOnlyWhenTheSelectToolIsOutOfTheDock) {
  const QList<QuillaryTool> withSelect{QuillaryTool::pen, QuillaryTool::select, QuillaryTool::hand};
  const QList<QuillaryTool> withoutSelect{QuillaryTool::pen, QuillaryTool::hand};
  const struct {
    QList<QuillaryTool> configured;
    std::vector<std::string> supported;
    // The entry is offered unless the select tool is both configured by the host and supported by
    // the engine. In the last row the host asks for the tool but the engine lacks it, so the dock
    // cannot show it and the entry has to take its place.
    bool offered;
  } rows[] = {{withSelect, {"pen", "select", "hand"}, false},
              {withoutSelect, {"pen", "select", "hand"}, true},
              {withSelect, {"pen", "hand"}, true}};
  for (const auto& row : rows) {
    vexa::EncodableList supported;
    for (const std::string& tool : row.supported) supported.emplace_back(tool);
    // Set before the editor opens, so the first state it receives already carries the row's
    // supported tools.
    host.openState = withEntries(defaultOpenState(), {{"supportedTools", V(supported)}});
    QuillaryEditor* editor = openAt({1200, 800}, [&row](QuillaryEditorInputs& inputs) {
      QuillaryChromeConfiguration::Settings settings;
      settings.tools = row.configured;
      inputs.configuration = QuillaryChromeConfiguration(settings);
    });
    ASSERT_TRUE(editor->_canSelectPdf());
    QCoro::Task<void> panel = editor->_notesAndSync();
    host.settle();
    QWidget* select = findByKey(host.navigator, QStringLiteral("notes-sync-select-pdf"));
    EXPECT_EQ(select != nullptr, row.offered) << row.supported.size();
    if (select) {
      tap(select);
      host.settle();
      EXPECT_EQ(host.sent("pdfTextSelection").size(), 1u);
    }
    host.dispose();
    host.settle();
    // Clears the recorded commands, so the count of one selection command in a later row does not
    // include those of an earlier row.
    host.engine.clearCalls();
  }
}

TEST_F(CompositionTest, PagesWhileSearchingClosesTheSearchFirstAndAFailedClearKeepsTheBar) {
  QuillaryEditor* editor = openAt({800, 800});
  QCoro::Task<void> search = editor->_startSearch();
  host.settle();
  // Opening the pages waits for the search to be cleared in the engine. When that fails, the bar
  // must stay, since the engine may still hold the search, and no sheet may open over it. At a
  // width of 800 the pages would come as a sheet, so its absence shows that the step was given up.
  host.engine.fail(host.editorChannel(), "clearSearch", "quillary_error", "Search busy");
  QCoro::Task<void> failed = editor->_pages();
  host.settle();
  EXPECT_TRUE(editor->searching());
  EXPECT_TRUE(shown(editor, "quillary-search-bar"));
  EXPECT_EQ(sheet("quillary-pages-sheet"), nullptr);

  host.engine.answerValue(host.editorChannel(), "clearSearch", V());
  QCoro::Task<void> opened = editor->_pages();
  host.settle();
  EXPECT_FALSE(editor->searching());
  EXPECT_NE(sheet("quillary-pages-sheet"), nullptr);
}

TEST_F(CompositionTest, NotesDockFromTheWideNotesWidthAndOpenASheetBelowIt) {
  host.openState = withEntries(defaultOpenState(), {{"supportsAnnotationIndex", V(true)}});
  QuillaryEditor* editor = openAt({700, 800});
  QCoro::Task<void> docked = editor->_notes();
  host.settle();
  EXPECT_TRUE(editor->notesPanelOpen());
  EXPECT_TRUE(shown(editor, "quillary-side-notes"));
  // At 700 the same call works as a toggle, so the second one closes the docked panel. At 699 it
  // opens a sheet and leaves the panel's flag unset, so widening the window later does not dock
  // the notes unasked.
  QCoro::Task<void> closed = editor->_notes();
  host.settle();
  EXPECT_FALSE(editor->notesPanelOpen());

  resize({699, 800});
  QCoro::Task<void> sheetNotes = editor->_notes();
  host.settle();
  EXPECT_NE(sheet("quillary-notes-sheet"), nullptr);
  EXPECT_FALSE(editor->notesPanelOpen());
}

TEST_F(CompositionTest, TheReadingToggleIsIgnoredWhileTogglingThenTheBottomInsetFollows) {
  QuillaryEditor* editor = openAt({1200, 800});
  // Holding the reply keeps the first toggle in flight, which is the only time the guard matters.
  // One waiting call after the second toggle shows that it sent nothing, and the release then lets
  // the first one finish in reading mode.
  host.engine.hold(host.editorChannel(), "tool");
  QCoro::Task<void> first = editor->_toggleReading();
  host.settle();
  ASSERT_TRUE(editor->toolPreferences().toggling());
  QCoro::Task<void> second = editor->_toggleReading();
  host.settle();
  EXPECT_EQ(host.engine.waiting(host.editorChannel(), "tool"), 1u);
  host.engine.release(host.editorChannel(), "tool", vexa::MethodReply::Success());
  host.settle();
  EXPECT_TRUE(editor->_reading());
  const auto sent = host.sent("viewportInsets");
  ASSERT_FALSE(sent.empty());
  // Only the last report counts, since earlier layouts sent insets of their own. The pair is top
  // and bottom: 72 for the header, and 24 below because reading mode has taken the dock and the
  // history bar away.
  EXPECT_TRUE(sameNativeValue(sent.back().argument, V(vexa::EncodableList{V(72.0), V(24.0)})));
}

}  // namespace
}  // namespace quillary_vexa::testing
