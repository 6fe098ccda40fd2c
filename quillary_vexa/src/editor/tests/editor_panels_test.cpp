// Chrome panels over the page: the layout rules they follow, the one-at-a-time mechanism that
// opens them, and the toolbar settings panel, against the engine double.

#include "editor_test_support.h"

#include "editor/responsive_editor_chrome.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QAbstractButton>
#include <QVariantAnimation>

// Checks panels in two stages. Plain value tests feed window sizes, tool lists and anchors to the
// layout functions and compare the results with fixed tables. The PanelTest fixture then opens an
// editor on a test host, asks it for panels through _presentChrome and observes the returned task,
// which finishes when the panel closes or the request is refused. ToolbarSettingsTest builds on
// that fixture and reads results from widgets, preferences and the log of commands sent to the
// engine. The host's opening state has to be set before open(), and settle() lets pending work
// finish before its outcome is read.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

using vexa::ui::TargetPlatform;
using vexa::ui::testing::findByKey;
using vexa::ui::testing::observe;
using vexa::ui::testing::tap;

// The first two rows pin the limits: a window is compact below a width of 600 and short below a
// height of 560, so 599 by 559 is both and 600 by 560 is neither. A bottom sheet needs a compact
// window on Android or iOS; at a width of 600 Android gets none.
TEST(EditorLayoutTest, ClassifiesTheSpaceAndCountsLinuxAsDesktop) {
  const struct {
    QSizeF size;
    TargetPlatform platform;
    bool compact, isShort, bottomSheet;
  } rows[] = {
      {{599, 559}, TargetPlatform::windows, true, true, false},
      {{600, 560}, TargetPlatform::windows, false, false, false},
      {{500, 800}, TargetPlatform::linux_, true, false, false},
      {{500, 800}, TargetPlatform::macOS, true, false, false},
      {{500, 800}, TargetPlatform::android, true, false, true},
      {{599, 800}, TargetPlatform::iOS, true, false, true},
      {{600, 800}, TargetPlatform::android, false, false, false},
  };
  for (const auto& row : rows) {
    const QuillaryEditorLayout layout{row.size, row.platform};
    SCOPED_TRACE(row.size.width());
    EXPECT_EQ(layout.compact(), row.compact);
    EXPECT_EQ(layout.short_(), row.isShort);
    EXPECT_EQ(layout.bottomSheet(), row.bottomSheet);
  }
}

// When the tools do not all fit, one slot is kept back, so 4 slots show 3 tools. An active tool
// beyond that cut takes the last place: with tape active, pen, marker, shapes becomes pen, marker,
// tape. With 9 slots for 9 tools nothing is kept back, and 1 or 0 slots show no tool. In the last
// row the active tool is missing from the list, and it is not added.
TEST(EditorLayoutTest, DockToolsKeepTheActiveToolInSight) {
  using T = QuillaryTool;
  const QList<T> nine{T::pen, T::marker, T::shapes, T::eraser, T::select, T::hand, T::textBox, T::tape, T::stickyNote};
  const struct {
    QList<T> tools;
    T active;
    int slotCount;
    QList<T> expected;
  } rows[] = {
      {nine, T::tape, 4, {T::pen, T::marker, T::tape}},
      {nine, T::pen, 4, {T::pen, T::marker, T::shapes}},
      {nine, T::pen, 9, nine},
      {nine, T::tape, 12, nine},
      {nine, T::tape, 1, {}},
      {nine, T::tape, 0, {}},
      {{T::pen, T::marker, T::shapes, T::eraser}, T::tape, 3, {T::pen, T::marker}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.slotCount);
    EXPECT_EQ(QuillaryEditorLayout::dockTools(row.tools, row.active, row.slotCount), row.expected);
  }
}

// In these rows a floating panel keeps 12 px from the window's edges and a bottom sheet 8. Without
// an anchor, a width of 500 gives left (500 - 380) / 2 = 60 and top 800 - 12 - 200 = 588. The
// height limit is the window height less 24 and the keyboard, but not below zero: 800 - 24 - 300 =
// 476, while 20 - 24 becomes 0.
TEST(AdaptivePanelTest, PlacementFollowsTheWindowTheAnchorAndTheKeyboard) {
  const struct {
    const char* name;
    QuillaryPanelSpace space;
    std::optional<QRectF> anchor;
    QRectF frame;
    double maxHeight;
  } rows[] = {
      {"floating on Windows at 500", {{500, 800}, TargetPlatform::windows}, {}, {60, 588, 380, 200}, 776},
      {"bottom sheet on a phone", {{500, 800}, TargetPlatform::android}, {}, {8, 592, 484, 200}, 776},
      {"narrow desktop window", {{300, 800}, TargetPlatform::linux_}, {}, {12, 588, 276, 200}, 776},
      {"upper anchor pushes by a quarter at most",
       {{1000, 800}, TargetPlatform::windows}, QRectF(400, 100, 200, 200), {310, 12 + 194, 380, 200}, 776},
      {"upper anchor pushes by its bottom", {{1000, 800}, TargetPlatform::windows}, QRectF(40, 20, 40, 60),
       {12, 12 + 80, 380, 200}, 776},
      {"lower anchor lifts above itself", {{1000, 800}, TargetPlatform::windows}, QRectF(400, 700, 100, 40),
       {260, 800 - 12 - 100 - 200, 380, 200}, 776},
      {"keyboard shrinks height and bottom", {{500, 800}, TargetPlatform::windows, {}, 300}, {},
       {60, 800 - 12 - 300 - 200, 380, 200}, 476},
      {"too short a window", {{500, 20}, TargetPlatform::windows}, {}, {60, 8, 380, 0}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The wanted size is 380 by 200. An anchor near the top pushes the panel down by its bottom
    // edge, up to a quarter of the height limit: a bottom of 300 is cut to 776 / 4 = 194, a bottom
    // of 80 stays 80. The panel centres on the anchor, so a centre of 500 gives left 310, while a
    // centre of 60 would give -130 and is held at 12. The low anchor at 700 lifts the panel by 800
    // - 700 = 100.
    const QuillaryPanelPlacement placed = quillaryPlacePanel(row.space, row.anchor, 380, 200);
    EXPECT_EQ(placed.frame, row.frame);
    EXPECT_DOUBLE_EQ(placed.maxHeight, row.maxHeight);
  }
}

class PanelTest : public EditorTest {
 protected:
  // A panel body showing the engine's save state, counting how often it was made.
  QuillaryEditor::PanelBuilder saveStateBody() {
    // The label copies the save state once, when it is made, so a later state shows up only if the
    // panel calls the builder again. The counter tells a rebuild, or a refused request that never
    // built its body, from a panel left alone.
    return [this](QWidget* context) -> QWidget* {
      ++builds;
      auto* label = new QLabel(host.editor()->engineState().saveState, context);
      label->setObjectName("save-state");
      return label;
    };
  }
  QWidget* panel() const { return findByKey(host.navigator, "quillary-adaptive-panel"); }
  // Counts by type rather than by key, so that a second panel would show up even though panel()
  // returns a single widget.
  int panels() const { return host.navigator->findChildren<QuillaryAdaptivePanel*>().size(); }

  int builds = 0;
};

// A shown frame moves to a new theme's fill and outline over 200 ms on the animation's own
// clock; its first colours, and any change with animations turned off, come at once.
TEST_F(PanelTest, TheFrameMovesToNewColoursOver200Ms) {
  open();
  // Both passes make a frame of their own, because the first colours are taken over without a
  // transition and a reused frame would no longer be new.
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    host.environment.setReducedMotion(reduced);
    QuillaryAdaptivePanel::Inputs inputs;
    inputs.owner = host.editor();
    auto* frame = new QuillaryAdaptivePanel(inputs, host.editor());
    frame->resize(300, 200);
    frame->show();
    const QColor light = frame->palette().color(QPalette::Window), lightLine = frame->palette().color(QPalette::Mid);
    EXPECT_EQ(frame->shapeLook().fill, light);
    EXPECT_EQ(frame->shapeLook().outline, lightLine);
    // Showing the frame must not start a transition: there is no earlier colour to move from.
    EXPECT_NE(frame->shapeTransition()->state(), QAbstractAnimation::Running);
    QPalette night = frame->palette();
    const QColor dark(0x20, 0x24, 0x30), darkLine(0x50, 0x54, 0x60);
    night.setColor(QPalette::Window, dark);
    night.setColor(QPalette::Mid, darkLine);
    // The palette change is what starts the transition, so the light colours had to be read before
    // this line.
    frame->setPalette(night);
    QVariantAnimation* move = frame->shapeTransition();
    // With reduced motion the fill has to be the dark colour at once, without any time passing.
    if (reduced) {
      EXPECT_NE(move->state(), QAbstractAnimation::Running);
      EXPECT_EQ(frame->shapeLook().fill, dark);
      delete frame;
      continue;
    }
    ASSERT_EQ(move->state(), QAbstractAnimation::Running);
    EXPECT_EQ(move->duration(), 200);
    // Pausing takes the animation off the real clock, so the times set by hand below give the same
    // colours however slow the machine is.
    move->pause();
    move->setCurrentTime(0);
    EXPECT_EQ(frame->shapeLook().fill.rgba(), light.rgba());
    move->setCurrentTime(100);
    // Half the time is not half the way: the out-cubic curve gives 1 - 0.5 * 0.5 * 0.5 = 0.875, so
    // both colours must be seven eighths of the way to the dark ones at 100 ms.
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5);
    EXPECT_NEAR(frame->shapeLook().fill.redF(), light.redF() + (dark.redF() - light.redF()) * eased, 1e-3);
    EXPECT_NEAR(frame->shapeLook().outline.blueF(), lightLine.blueF() + (darkLine.blueF() - lightLine.blueF()) * eased,
                1e-3);
    move->setCurrentTime(200);
    EXPECT_EQ(frame->shapeLook().fill.rgba(), dark.rgba());
    EXPECT_EQ(frame->shapeLook().outline.rgba(), darkLine.rgba());
    delete frame;
  }
}

TEST_F(PanelTest, ASecondRequestCompletesAtOnceAndTheFirstPanelStays) {
  QuillaryEditor* editor = open();
  // The probe lets the test see whether the task has finished without waiting for it; this one
  // stays open as long as the panel does.
  auto first = observe(editor->_presentChrome(saveStateBody()));
  host.settle();
  ASSERT_NE(panel(), nullptr);
  EXPECT_TRUE(editor->presentingChrome());
  EXPECT_EQ(editor->presentedChromeRouteCount(), 1u);
  EXPECT_EQ(vexa::ui::Route::of(panel())->settings().name, "quillary-chrome-panel");
  auto second = observe(editor->_presentChrome(saveStateBody()));
  host.settle();
  EXPECT_TRUE(second->done);
  // The refused request must finish by itself without ending the first one, and the single build
  // shows that its body was never made.
  EXPECT_FALSE(first->done);
  EXPECT_EQ(panels(), 1);
  EXPECT_EQ(builds, 1);

  // The barrier closes it.
  auto* route = static_cast<vexa::ui::ModalRoute*>(vexa::ui::Route::of(panel()));
  EXPECT_EQ(route->barrier()->accessibleName(), "Close");
  EXPECT_EQ(route->barrierOptions().color, QColor(0, 0, 0, 31));
  // The tap goes to the barrier's top left corner, well away from the panel at the bottom centre.
  tap(route->barrier(), QPoint(2, 2));
  host.settle();
  EXPECT_TRUE(first->done);
  EXPECT_FALSE(editor->presentingChrome());
  EXPECT_EQ(editor->presentedChromeRouteCount(), 0u);
  EXPECT_EQ(panel(), nullptr);
}

// Covers the blocking overlay; the next test covers leaving. The request must still finish, or a
// caller waiting for it would hang.
TEST_F(PanelTest, LeavingOrBlockedOpensNothingAndNeverAsksForFocus) {
  QuillaryEditor* editor = open();
  // A disposed controller fails focusChrome; no failure shows that it was never asked.
  host.controller()->dispose();
  QuillaryEditorInputs blocked = host.inputs();
  blocked.blockingOverlay = [](QWidget* parent) { return new QLabel("Reconfirm", parent); };
  editor->setInputs(std::move(blocked));
  host.settle();
  auto refused = observe(editor->_presentChrome(saveStateBody()));
  host.settle();
  EXPECT_TRUE(refused->done);
  EXPECT_EQ(panel(), nullptr);
  EXPECT_FALSE(editor->presentingChrome());
  // The same disposed controller does produce such an event in
  // AFailingFocusIsReportedAsACommandFailureAndShown, where no overlay stops the request first, so
  // its absence here means something.
  for (const std::string& event : host.events) EXPECT_EQ(event.find("failure command"), std::string::npos) << event;
}

TEST_F(PanelTest, LeavingEditorOpensNothing) {
  // The unfinished completer keeps beforeClose pending and so holds the editor in its leaving
  // state while the panel is requested. The callback shares ownership of it, so it lives as long
  // as either side needs it.
  auto hold = std::make_shared<talvo::Completer<void>>();
  QuillaryEditor* editor = open([hold](QuillaryEditorInputs& inputs) {
    inputs.beforeClose = [hold](QuillaryController&) { return hold->future().toTask(); };
  });
  auto leaving = observe(editor->_leave());
  host.settle();
  ASSERT_TRUE(editor->leaving());
  auto refused = observe(editor->_presentChrome(saveStateBody()));
  host.settle();
  EXPECT_TRUE(refused->done);
  EXPECT_EQ(panel(), nullptr);
  EXPECT_EQ(builds, 0);
  // Lets the held close finish before the fixture is torn down.
  hold->complete();
  host.settle();
}

TEST_F(PanelTest, AFailingFocusIsReportedAsACommandFailureAndShown) {
  QuillaryEditor* editor = open();
  host.controller()->dispose();
  auto refused = observe(editor->_presentChrome(saveStateBody()));
  host.settle();
  EXPECT_TRUE(refused->done);
  EXPECT_EQ(panel(), nullptr);
  EXPECT_FALSE(editor->presentingChrome());
  // A match of rfind at position 0 means the event starts with this prefix; the message after it
  // is left open.
  EXPECT_TRUE(std::any_of(host.events.begin(), host.events.end(), [](const std::string& event) {
    return event.rfind("failure command:", 0) == 0;
  }));
  EXPECT_TRUE(editor->error());
}

// The panel stays open while the save state goes from saving to saved. Two builds or more with
// still one panel mean that the body was remade in place, not that a second panel was opened.
TEST_F(PanelTest, AnOpenPanelShowsTheNextEngineState) {
  QuillaryEditor* editor = open();
  host.pushState(withEntries(host.openState, {{"saveState", V(std::string("saving"))}}));
  auto shown = observe(editor->_presentChrome(saveStateBody()));
  host.settle();
  ASSERT_EQ(labelText(host.navigator, "save-state"), "saving");
  host.pushState(withEntries(host.openState, {{"saveState", V(std::string("saved"))}}));
  EXPECT_EQ(labelText(host.navigator, "save-state"), "saved");
  EXPECT_GE(builds, 2);
  EXPECT_EQ(panels(), 1);
}

TEST_F(PanelTest, DockRectIsNothingWithoutALaidOutPaletteAndThePanelGoesWithoutAnchor) {
  QuillaryEditor* editor = open();
  // The editor's own palette is set aside for a stand-in placed by hand.
  editor->_setPalette(nullptr);
  EXPECT_FALSE(editor->_dockRect().has_value());
  auto* palette = new QWidget(editor);
  palette->setGeometry(300, 600, 400, 52);
  editor->_setPalette(palette);
  // A palette that exists but is hidden must count as absent, or the panel would be placed around
  // something the user cannot see.
  palette->hide();
  EXPECT_FALSE(editor->_dockRect().has_value());
  palette->show();
  const std::optional<QRectF> rect = editor->_dockRect();
  ASSERT_TRUE(rect.has_value());
  EXPECT_EQ(rect->size(), QSizeF(400, 52));
  // The rectangle is in the navigator's coordinates, not the editor's, since it is passed on as
  // the anchor for a panel shown there.
  EXPECT_EQ(rect->topLeft(), QPointF(palette->mapTo(host.navigator, QPoint(0, 0))));
  // Deleting the widget without telling the editor checks that _dockRect does not go on using a
  // dead pointer.
  delete palette;
  EXPECT_FALSE(editor->_dockRect().has_value());

  auto shown = observe(editor->_presentChrome(saveStateBody(), editor->_dockRect()));
  host.settle();
  ASSERT_NE(panel(), nullptr);
  // No anchor in a 1200-wide window: centred, at the bottom.
  const int margin = QuillaryAdaptivePanel::kShadowMargin;
  // The widget's geometry includes the shadow margin on all four sides; taking it off leaves the
  // visible frame. Its left edge is then (1200 - 380) / 2 = 410.
  const QRect frame = vexa::ui::Route::of(panel())->widget()->findChild<QWidget*>("quillaryTransient")->geometry()
                          .adjusted(margin, margin, -margin, -margin);
  EXPECT_EQ(frame.width(), 380);
  EXPECT_EQ(frame.left(), 410);
  // QRect::bottom() is top + height - 1, so one is added to get the real edge, 788.
  EXPECT_EQ(frame.bottom() + 1, 800 - 12);
}

class ToolbarSettingsTest : public PanelTest {
 protected:
  void openSettings() {
    // Keeps the probe in the fixture, so that a test can check later whether the panel has closed.
    // Opening the settings again replaces it.
    settings = observe(host.editor()->_toolbarSettings());
    host.settle();
  }
  // Gives null when the panel has no stylus row, which the tests use to check that it is absent.
  QAbstractButton* stylusSwitch() const {
    return findByKey<QAbstractButton>(host.navigator, "toolbar-stylus-only");
  }
  std::shared_ptr<vexa::ui::testing::TaskProbe<void>> settings;
};

TEST_F(ToolbarSettingsTest, AReadOnlyPreviewHasNoRowsAndNoStylusWithoutSupport) {
  host.openState = withEntries(defaultOpenState(), {{"readOnlyPreview", V(true)}});
  open();
  openSettings();
  ASSERT_NE(findByKey(host.navigator, "toolbar-settings"), nullptr);
  EXPECT_EQ(labelText(host.navigator, "quillary-panel-title"), "Toolbar settings");
  EXPECT_EQ(findByKey(host.navigator, "toolbar-move-tools"), nullptr);
  EXPECT_EQ(stylusSwitch(), nullptr);
  tap(findByKey(host.navigator, "quillary-panel-close"));
  host.settle();
  EXPECT_TRUE(settings->done);

  // The host is emptied and shown again with another opening state; the state has to be replaced
  // before open(). This time the preview flag is off, so the move row returns while the stylus row
  // stays away.
  host.dispose();
  host.openState = withEntries(defaultOpenState(), {{"supportsStylusOnly", V(false)}});
  open();
  openSettings();
  EXPECT_NE(findByKey(host.navigator, "toolbar-move-tools"), nullptr);
  EXPECT_EQ(stylusSwitch(), nullptr);
}

// Right to left the switch's words start at the right edge, the switch itself at the left.
TEST(StylusSwitch, InArabicItsWordsSitOnTheReadingSide) {
  EditorTestHost host(EditorTestHost::Options{QStringLiteral("ar"), QSize(1000, 680)});
  QuillaryEditor* editor = host.show();
  host.settle();
  auto settings = observe(editor->_toolbarSettings());
  host.settle();
  auto* stylus = findByKey<QAbstractButton>(host.navigator, "toolbar-stylus-only");
  ASSERT_NE(stylus, nullptr);
  ASSERT_EQ(stylus->layoutDirection(), Qt::RightToLeft);
  const QImage shot = stylus->grab().toImage();
  // The middle of the top pixel rows lies clear of text and switch, so it gives the plain
  // background.
  const QColor ground = shot.pixelColor(shot.width() / 2, 1);
  // The words' ink, right of the switch's track (which ends 68 px in).
  int left = shot.width();
  int right = -1;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 80; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // A difference of more than 60 out of 255 counts as ink, which leaves out faint edge
      // smoothing.
      if (std::abs(c.lightness() - ground.lightness()) > 60) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  ASSERT_GE(right, 0) << "no words drawn";
  // The first check wants ink within 36 px of the right edge, where Arabic begins; the second
  // keeps the words from reaching over to the switch.
  EXPECT_GT(right, shot.width() - 36) << "the words end at " << right << " of " << shot.width();
  EXPECT_GT(left, 100);
}

TEST_F(ToolbarSettingsTest, StylusSwitchSendsFirstAndStoresOnlyAfterSuccess) {
  QuillaryEditor* editor = open();
  ASSERT_FALSE(editor->uxPreferences().stylusOnly());
  openSettings();
  ASSERT_NE(stylusSwitch(), nullptr);
  EXPECT_FALSE(stylusSwitch()->property("on").toBool());
  // Opening the editor may already have sent this command, so the test counts from here.
  const std::size_t before = host.sent("inputConfiguration").size();

  host.engine.fail(host.editorChannel(), "inputConfiguration", "quillary_error", "Stylus refused");
  tap(stylusSwitch());
  host.settle();
  EXPECT_TRUE(settings->done);  // the panel closed first
  // One more command together with an unchanged preference shows the order: the engine is asked
  // first, and its refusal keeps the value from being stored.
  ASSERT_EQ(host.sent("inputConfiguration").size(), before + 1);
  EXPECT_FALSE(editor->uxPreferences().stylusOnly());
  EXPECT_TRUE(contains(host.events, "failure command: Stylus refused"));
  EXPECT_TRUE(editor->error());
  // The switch shows the engine's unchanged value when opened again.
  openSettings();
  EXPECT_FALSE(stylusSwitch()->property("on").toBool());

  // Replaces the refusal with an empty success reply, so the same tap now goes through.
  host.engine.answerValue(host.editorChannel(), "inputConfiguration", V());
  tap(stylusSwitch());
  host.settle();
  EXPECT_TRUE(editor->uxPreferences().stylusOnly());
  const auto calls = host.sent("inputConfiguration");
  EXPECT_TRUE(sameNativeValue(calls.back().argument, V(vexa::EncodableMap{{V(std::string("stylusOnly")), V(true)}})));
}

// The switch sits at the row's end and turns on towards it, mirrored in Arabic.
TEST_F(ToolbarSettingsTest, TheStylusSwitchIsMirroredRightToLeft) {
  for (const char* locale : {"en", "ar"}) {
    host.environment.setLocale(QString::fromLatin1(locale));
    open();
    openSettings();
    QAbstractButton* row = stylusSwitch();
    ASSERT_NE(row, nullptr) << locale;
    const QImage picture = row->grab().toImage();
    // Just inside the track's top edge, above the knob and the text: only the track differs
    // from the row's background there.
    const int y = picture.height() / 2 - 14;
    const QColor background = picture.pixelColor(picture.width() / 2, 2);
    auto differs = [&](int x) { return picture.pixelColor(x, y) != background; };
    // The track begins 16 px from the row's end and is 52 px wide, so 16 + 26 = 42 px in is its
    // middle. Looking at the same distance from both sides tells which end holds it.
    const bool trackAtRight = differs(picture.width() - 16 - 26);
    const bool trackAtLeft = differs(16 + 26);
    EXPECT_EQ(trackAtRight, std::string(locale) == "en") << locale;
    EXPECT_EQ(trackAtLeft, std::string(locale) == "ar") << locale;
    tap(findByKey(host.navigator, "quillary-panel-close"));
    host.settle();
    // The next locale needs an editor built from nothing, so the host is emptied at the end of the
    // pass.
    host.dispose();
  }
}

TEST_F(ToolbarSettingsTest, MovingToolsToTheBottomGrowsTheBottomInset) {
  QuillaryEditor* editor = open();
  editor->uxPreferences().setDock(QuillaryDockPosition::top);
  host.settle();
  // Reads the second value, the bottom one, of the latest insets sent.
  const auto bottomInset = [this] {
    const auto calls = host.sent("viewportInsets");
    return std::get<vexa::EncodableList>(calls.back().argument)[1];
  };
  EXPECT_TRUE(sameNativeValue(bottomInset(), V(24.0)));
  openSettings();
  auto* move = findByKey(host.navigator, "toolbar-move-tools");
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->accessibleName(), "Move tools to bottom");
  // Taken before the tap, so that the check below can show that moving the dock does not also
  // choose a tool.
  const std::size_t toolCommands = host.sent("tool").size();
  tap(move);
  host.settle();
  EXPECT_TRUE(settings->done);
  EXPECT_EQ(editor->uxPreferences().dock(), QuillaryDockPosition::bottom);
  // The bottom inset grows from 24 to the palette's height plus 76, since the dock now covers the
  // lower part of the page.
  EXPECT_TRUE(sameNativeValue(bottomInset(), V(editor->paletteHeight() + 76)));
  EXPECT_EQ(host.sent("tool").size(), toolCommands);
  openSettings();
  EXPECT_EQ(findByKey(host.navigator, "toolbar-move-tools")->accessibleName(), "Move tools to top");
}

}  // namespace
}  // namespace quillary_vexa::testing
