/*
 * Checks how the tool dock divides its width, how the palette picks a strip for the active tool,
 * and how both move between looks. The tests build a widget on the fixture's preferences, change
 * those preferences or tap a button, then read back object names, properties and recorded
 * callbacks. Timed changes are not waited for: a test pauses the running animation and sets its
 * time by hand, which needs the change made without pumping events. Taps only reach the recording
 * callbacks, so a widget's marks move when the preferences change and not when it is pressed.
 */
#include "chrome/chrome_style.h"
#include "chrome/compact_settings.h"
#include "chrome/tool_dock.h"
#include "chrome/tool_palette.h"
#include "tool_chrome_support.h"

#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

#include <functional>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tap;
using T = QuillaryTool;

// The order matters: the expected rows below are cut from the front of this list, and nineTools()
// gives the dock the same order.
const QList<T> kNine{T::pen, T::marker, T::shapes, T::eraser, T::select, T::hand, T::textBox, T::tape, T::stickyNote};

// Runs the two steps of the dock's layout in turn: slotCount turns widths into a number of slots,
// and of() turns that number into shown and hidden tools. The More button takes a slot of its own,
// so eight slots for nine tools show seven tools and hide two.
TEST(DockRowTest, SlotsDecideWhatIsShownAndHidden) {
  // In the second row tape is eighth and would be hidden behind More; as the active tool it takes
  // the seventh place from textBox, while the first six stay put. One slot goes to More alone, and
  // no slot at all shows the full list in a scrolling row instead. With no width limit the count
  // is the number of tools.
  const struct {
    const char* name;
    std::optional<double> available;
    double window;
    T active;
    int count;
    QList<T> shown;
    bool more;
    bool scrolls;
  } rows[] = {
      {"wide window", 400, 1200, T::pen, 8, kNine.mid(0, 7), true, false},
      {"active eighth", 400, 1200, T::tape, 8, {T::pen, T::marker, T::shapes, T::eraser, T::select, T::hand, T::tape},
       true, false},
      {"narrow window clamps", 480, 500, T::pen, 6, kNine.mid(0, 5), true, false},
      {"no slot scrolls", 80, 1200, T::pen, 0, kNine, false, true},
      {"one slot", 100, 1200, T::pen, 1, {}, true, false},
      {"unbounded", std::nullopt, 1200, T::pen, 9, kNine, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int count = QuillaryDockRow::slotCount(row.available, row.window, static_cast<int>(kNine.size()));
    EXPECT_EQ(count, row.count);
    const QuillaryDockRow dock = QuillaryDockRow::of(kNine, row.active, count);
    EXPECT_EQ(dock.shown, row.shown);
    EXPECT_EQ(!dock.hidden.isEmpty(), row.more);
    EXPECT_EQ(dock.scrolls, row.scrolls);
    // The two answers must differ, so a tool sits in exactly one of the lists: none is lost and
    // none is shown twice.
    for (T tool : kNine) EXPECT_NE(dock.shown.contains(tool), dock.hidden.contains(tool));
  }
}

TEST(ToolIconTest, OnlyTheInkToolsMarkInTheirColour) {
  // This test has no window fixture, and Qt widgets cannot be made before the application object
  // exists.
  vexa::ui::testing::ensureApplication();
  const QColor ink(0xE4, 0x5D, 0x60), accent(0x29, 0x5C, 0xDB), idle(Qt::darkGray);
  for (T tool : kNine) {
    SCOPED_TRACE(quillaryName(tool));
    // Tools outside this set fall back to the accent when selected; at rest the ink colour plays
    // no part for either group.
    const bool inked = tool == T::pen || tool == T::marker || tool == T::shapes || tool == T::tape || tool == T::stickyNote;
    EXPECT_EQ(QuillaryToolIcon::usesInkColor(tool), inked);
    QuillaryToolIcon selected({.selected = true, .idleColor = idle, .accentColor = accent, .inkColor = ink, .tool = tool});
    EXPECT_EQ(selected.symbolColor(), inked ? ink : accent);
    QuillaryToolIcon resting({.selected = false, .idleColor = idle, .accentColor = accent, .inkColor = ink, .tool = tool});
    EXPECT_EQ(resting.symbolColor(), idle);
  }
}

class ToolDockTest : public ToolChromeTest {
 protected:
  // Builds a dock wired to the recording members below. No value for available means an unbounded
  // row, and no value for tools leaves the configuration's own set unfiltered.
  QuillaryToolDock* showDock(std::optional<double> available, QuillaryChromeConfiguration configuration,
                             std::optional<QList<T>> tools = std::nullopt, bool enabled = true) {
    return showOnPage<QuillaryToolDock>([=, this](QWidget* parent) {
      QuillaryToolDock::Inputs inputs;
      inputs.preferences = preferences.get();
      inputs.onToolPressed = [this](T tool) { pressed.push_back(tool); };
      inputs.enabled = enabled;
      inputs.configuration = configuration;
      inputs.tools = tools;
      inputs.onMoreTools = [this] { ++moreTools; };
      inputs.onFavorites = [this] { ++favorites; };
      auto* dock = new QuillaryToolDock(inputs, parent);
      // Set before the dock is handed to the page, so its first layout there already knows the
      // width.
      dock->setAvailableWidth(available);
      return dock;
    });
  }
  // Lists the tool buttons by their key prefix, which leaves out the More button and the
  // favourites launcher.
  QStringList toolKeys(const QWidget* dock) const {
    QStringList keys;
    for (const QPushButton* button : dock->findChildren<QPushButton*>()) {
      if (button->objectName().startsWith(QStringLiteral("quillary-tool-"))) keys.push_back(button->objectName());
    }
    return keys;
  }

  // Filled by the dock's callbacks. Pressing a tool only adds to this list; the preferences keep
  // their active tool.
  std::vector<T> pressed;
  int moreTools = 0;
  int favorites = 0;
};

TEST_F(ToolDockTest, WideWindowShowsSevenToolsMoreAndFavourites) {
  // The slot count depends on the window as well as on the available width, so the window is sized
  // before the dock is built.
  window->resize(1200, 700);
  select(T::tape);
  QuillaryToolDock* dock = showDock(400, nineTools());
  EXPECT_EQ(toolKeys(dock).size(), 7);
  QWidget* tape = findByKey(dock, "quillary-tool-tape");
  ASSERT_NE(tape, nullptr);
  EXPECT_TRUE(tape->property("selected").toBool());
  // Tape is active and eighth, so it has pushed textBox, the seventh, behind More.
  EXPECT_EQ(findByKey(dock, "quillary-tool-textBox"), nullptr);
  QWidget* more = findByKey(dock, "quillary-more-tools");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->toolTip(), "More tools");
  // More is marked only when the active tool has no button of its own, and here tape has one.
  EXPECT_FALSE(more->property("selected").toBool());
  QWidget* launcher = findByKey(dock, "quillary-favorites-launcher");
  ASSERT_NE(launcher, nullptr);
  EXPECT_EQ(launcher->toolTip(), "Favorite tools");
  tap(findByKey(dock, "quillary-tool-marker"));
  tap(more);
  tap(launcher);
  // One entry shows that More and the launcher went to their own callbacks and not through
  // onToolPressed.
  EXPECT_EQ(pressed, std::vector<T>{T::marker});
  EXPECT_EQ(moreTools, 1);
  EXPECT_EQ(favorites, 1);
}

// Taking another tool moves the highlight over 140 ms, driven here by the animation's own
// clock: the old button's background and underline fade as the new one's grow in. With
// animations turned off it moves at once.
TEST_F(ToolDockTest, TheHighlightMovesToTheTakenToolOver140Ms) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    environment->setReducedMotion(reduced);
    select(T::pen);
    QuillaryToolDock* dock = showDock(std::nullopt, nineTools());
    // A new dock starts with its active tool at full emphasis, with nothing to fade in.
    ASSERT_EQ(dock->emphasis(T::pen), 1);
    ASSERT_EQ(dock->emphasis(T::marker), 0);
    (void)preferences->select(T::marker);  // not pumped: the animation's clock is the test's
    QVariantAnimation* fade = dock->selectionFade();
    auto* marker = findByKey(dock, "quillary-tool-marker")->findChild<QuillaryToolIcon*>();
    ASSERT_NE(marker, nullptr);
    if (reduced) {
      EXPECT_NE(fade->state(), QAbstractAnimation::Running);
      EXPECT_EQ(dock->emphasis(T::marker), 1);
      EXPECT_EQ(dock->emphasis(T::pen), 0);
      EXPECT_EQ(marker->underline(), 1);
      continue;
    }
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 140);
    // Pausing stops real time from moving the fade, so the values read below depend only on the
    // times set by hand.
    fade->pause();
    fade->setCurrentTime(0);
    EXPECT_EQ(dock->emphasis(T::pen), 1);
    EXPECT_EQ(dock->emphasis(T::marker), 0);
    fade->setCurrentTime(70);
    // Half of 140 ms is progress 0.5, and the cubic ease-out gives 1 - 0.5^3 = 0.875. The marker
    // then stands at 0.875 and the pen at 0.125, so the two sum to one.
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5);
    EXPECT_NEAR(dock->emphasis(T::marker), eased, 1e-9);
    EXPECT_NEAR(dock->emphasis(T::pen), 1 - eased, 1e-9);
    EXPECT_NEAR(marker->underline(), eased, 1e-9);
    EXPECT_EQ(dock->emphasis(T::hand), 0);  // the others stay as they were
    fade->setCurrentTime(140);
    EXPECT_EQ(dock->emphasis(T::marker), 1);
    EXPECT_EQ(dock->emphasis(T::pen), 0);
    EXPECT_EQ(marker->underline(), 1);
    // The pen's button has no background left, the marker's the accent at 8 %.
    auto* pen = findByKey<QPushButton>(dock, "quillary-tool-pen");
    auto* markerButton = findByKey<QPushButton>(dock, "quillary-tool-marker");
    const QColor accent = quillaryAccent(nineTools().resolve(dock), 0.08);
    EXPECT_TRUE(pen->styleSheet().contains(QStringLiteral("transparent"))) << pen->styleSheet().toStdString();
    // The style sheet carries the colour as text with its alpha first, so the 8 % is compared
    // along with the hue.
    EXPECT_TRUE(markerButton->styleSheet().contains(accent.name(QColor::HexArgb)))
        << markerButton->styleSheet().toStdString();
  }
  environment->setReducedMotion(true);
}

TEST_F(ToolDockTest, NarrowAndTinyDocks) {
  window->resize(500, 700);
  // 480 would hold more, but the 500 wide window brings the row down to six slots: five tools and
  // More.
  QuillaryToolDock* clamped = showDock(480, nineTools());
  EXPECT_EQ(toolKeys(clamped).size(), 5);
  EXPECT_NE(findByKey(clamped, "quillary-more-tools"), nullptr);

  window->resize(1200, 700);
  // 80 leaves room for no slot, so the row scrolls through the nine tools and needs no More
  // button.
  QuillaryToolDock* scrolling = showDock(80, nineTools());
  EXPECT_EQ(toolKeys(scrolling).size(), 9);
  EXPECT_EQ(findByKey(scrolling, "quillary-more-tools"), nullptr);
  EXPECT_NE(findByKey(scrolling, "quillary-dock-scroll"), nullptr);

  // 100 gives a single slot, which More takes.
  QuillaryToolDock* single = showDock(100, nineTools());
  EXPECT_TRUE(toolKeys(single).isEmpty());
  ASSERT_NE(findByKey(single, "quillary-more-tools"), nullptr);
  // The active pen has no button here, so More carries the selection for it.
  EXPECT_TRUE(findByKey(single, "quillary-more-tools")->property("selected").toBool());
  EXPECT_NE(findByKey(single, "quillary-favorites-launcher"), nullptr);
}

TEST_F(ToolDockTest, EngineToolsFilterTheDockAndTheGrid) {
  const QList<T> supported{T::pen, T::hand};
  QuillaryToolDock* dock = showDock(std::nullopt, nineTools(), supported);
  // The keys are compared in order. Both tools fit in an unbounded row, so nothing is left for
  // More.
  EXPECT_EQ(toolKeys(dock), (QStringList{"quillary-tool-pen", "quillary-tool-hand"}));
  EXPECT_EQ(findByKey(dock, "quillary-more-tools"), nullptr);
  // The grid's list goes through the same filter, so dock and grid agree on the tools.
  EXPECT_EQ(quillaryVisibleTools(nineTools(), supported), supported);
}

TEST_F(ToolDockTest, ShapesFollowTheirStyleAndADisabledDockIgnoresPresses) {
  // The shape is set before the dock exists, so the tooltip and symbol checked first come from its
  // construction.
  patch(T::shapes, {.shape = QuillaryShape::arrow});
  QuillaryToolDock* dock = showDock(std::nullopt, QuillaryChromeConfiguration(), std::nullopt, false);
  QWidget* shapes = findByKey(dock, "quillary-tool-shapes");
  ASSERT_NE(shapes, nullptr);
  EXPECT_EQ(shapes->toolTip(), "Shapes: Arrow");
  EXPECT_EQ(symbolsIn(shapes), std::vector<QuillaryIconSymbol>{QuillaryIconSymbol::arrow});
  EXPECT_FALSE(shapes->isEnabled());
  // Qt sends no mouse input to a disabled widget, so the callback must stay silent.
  tap(shapes);
  EXPECT_TRUE(pressed.empty());
  // The dock follows the preferences: a new shape arrives without a new dock.
  patch(T::shapes, {.shape = QuillaryShape::ellipse});
  // The button is looked up again, so the check holds whether the dock updated it or put a new one
  // in its place.
  EXPECT_EQ(symbolsIn(findByKey(dock, "quillary-tool-shapes")), std::vector<QuillaryIconSymbol>{QuillaryIconSymbol::circle});
}

TEST_F(ToolDockTest, AllToolsGridColumnsSelectionAndTaps) {
  // 250 is the least width for three columns; with no width known the grid also takes three.
  EXPECT_EQ(QuillaryAllTools::columnsFor(250), 3);
  EXPECT_EQ(QuillaryAllTools::columnsFor(249), 2);
  EXPECT_EQ(QuillaryAllTools::columnsFor(std::nullopt), 3);
  std::vector<T> chosen;
  QuillaryAllTools* grid = showOnPage<QuillaryAllTools>([&chosen](QWidget* parent) {
    return new QuillaryAllTools({.tools = {T::pen, T::hand, T::eraser, T::tape},
                                 .tool = T::hand,
                                 .onSelected = [&chosen](T tool) { chosen.push_back(tool); }},
                                parent);
  });
  // 248 is under the limit, so four tiles make two rows of two and the eraser, third in the list,
  // begins the second row.
  grid->resize(248, grid->heightForWidth(248));
  pumpEvents();
  QWidget* pen = findByKey(grid, "quillary-all-tools-pen");
  QWidget* hand = findByKey(grid, "quillary-all-tools-hand");
  QWidget* eraser = findByKey(grid, "quillary-all-tools-eraser");
  EXPECT_EQ(pen->width(), 120);  // (248 - 8) / 2
  EXPECT_EQ(eraser->y(), pen->y() + pen->height() + 8);
  // 256 is over the limit. Three columns have two gaps of 8 between them, and the eraser moves up
  // beside the pen and the hand.
  grid->resize(256, grid->heightForWidth(256));
  pumpEvents();
  EXPECT_EQ(eraser->y(), pen->y());
  EXPECT_EQ(pen->width(), 80);  // (256 - 16) / 3
  EXPECT_TRUE(hand->property("selected").toBool());
  EXPECT_FALSE(pen->property("selected").toBool());
  EXPECT_EQ(pen->toolTip(), "Pen");
  // The tap reports the eraser once; the grid was told its selected tool at construction.
  tap(eraser);
  EXPECT_EQ(chosen, std::vector<T>{T::eraser});
}

class ToolPaletteTest : public ToolChromeTest {
 protected:
  // Builds a palette whose style changes are recorded and not passed on, so a test decides itself
  // when a change is accepted by patching the preferences.
  QuillaryToolPalette* showPalette(bool showSettings = true, bool withFavorites = true) {
    return showOnPage<QuillaryToolPalette>([=, this](QWidget* parent) {
      QuillaryToolPalette::Inputs inputs;
      inputs.preferences = preferences.get();
      inputs.onToolPressed = [](T) {};
      inputs.onStyleChanged = [this](T tool, QuillaryToolStylePatch change) { changes.emplace_back(tool, change); };
      inputs.showSettings = showSettings;
      // The palette hosts whatever widget this returns; a named label is enough to find it again.
      inputs.textModePicker = [](QWidget* p) {
        auto* picker = new QLabel("picker", p);
        picker->setObjectName("test-text-mode-picker");
        return picker;
      };
      if (withFavorites) {
        inputs.favorites = [](QWidget* p) {
          auto* bar = new QLabel("favorites", p);
          bar->setObjectName("test-favorites");
          return bar;
        };
      }
      // The default configuration is used here, not the nine-tool one of the dock tests.
      inputs.configuration = QuillaryChromeConfiguration();
      return new QuillaryToolPalette(inputs, parent);
    });
  }
  std::vector<std::pair<T, QuillaryToolStylePatch>> changes;
};

TEST_F(ToolPaletteTest, TheStripFollowsTheActiveTool) {
  QuillaryToolPalette* palette = showPalette();
  // Pen and marker share one strip, while hand and sticky note have none. The steps run on one
  // palette, so each also checks the change from the strip before it.
  const struct {
    T tool;
    const char* strip;  // the strip's objectName; null for none
  } rows[] = {
      {T::textBox, "test-text-mode-picker"}, {T::select, "quillary-select-modes"},
      {T::eraser, nullptr},                  {T::pen, "quillary-compact-tool-settings"},
      {T::marker, "quillary-compact-tool-settings"}, {T::hand, nullptr},
      {T::stickyNote, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(quillaryName(row.tool));
    select(row.tool);
    // Read after each selection, because the strip belongs to the tool that was active when it was
    // made.
    QWidget* strip = palette->strip();
    // The eraser's strip is known by its type and not by a name, so the null in its row is not
    // read as "no strip".
    if (row.tool == T::eraser) {
      EXPECT_NE(qobject_cast<QuillaryCompactEraserSettings*>(strip), nullptr);
    } else if (row.strip) {
      ASSERT_NE(strip, nullptr);
      EXPECT_EQ(strip->objectName(), row.strip);
    } else {
      EXPECT_EQ(strip, nullptr);
    }
  }
  EXPECT_NE(findByKey(palette, "test-favorites"), nullptr);
  EXPECT_NE(palette->dock(), nullptr);
}

TEST_F(ToolPaletteTest, SelectModesSendOnlyTheirMode) {
  QuillaryToolPalette* palette = showPalette();
  select(T::select);
  QWidget* strip = palette->strip();
  ASSERT_NE(strip, nullptr);
  QList<QuillaryModeButton*> modes = strip->findChildren<QuillaryModeButton*>();
  ASSERT_EQ(modes.size(), 2);
  EXPECT_EQ(modes[0]->toolTip(), "Freeform");
  EXPECT_EQ(modes[1]->toolTip(), "Boxed");
  EXPECT_TRUE(modes[1]->selected());  // box is the default mode
  tap(modes[0]);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, T::select);
  // The patch is compared whole and not just by its mode.
  EXPECT_EQ(changes[0].second, QuillaryToolStylePatch{.selectionMode = QuillarySelectionMode::freeform});
  // The mark moves only when the accepted change comes back.
  EXPECT_FALSE(modes[0]->selected());
}

// An accepted mode moves the tint over 140 ms on the animation's own clock: the new choice's
// background and border grow in as the old one's fade. The first strip of the tool, and any
// with animations turned off, shows the choice at once.
TEST_F(ToolPaletteTest, AChosenModeTakesItsTintOver140Ms) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    environment->setReducedMotion(reduced);
    // The first pass ends on freeform, so the mode is put back to box before the second one.
    patch(T::select, {.selectionMode = QuillarySelectionMode::box});
    // Starting from a tool without a strip makes the later selection build the select strip for
    // the first time, which must show its choice without a fade.
    select(T::hand);
    QuillaryToolPalette* palette = showPalette();
    select(T::select);
    // Looks the button up in the current strip at each call, since an accepted change replaces the
    // strip.
    auto mode = [&](const char* key) { return findByKey<QuillaryModeButton>(palette->strip(), key); };
    QuillaryModeButton* before = mode("select-mode-box");
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(before->selected());
    EXPECT_EQ(before->tint(), 1);  // at once
    EXPECT_NE(before->tintTransition()->state(), QAbstractAnimation::Running);
    (void)preferences->patchStyle(T::select, {.selectionMode = QuillarySelectionMode::freeform});  // not pumped
    QuillaryModeButton* freeform = mode("select-mode-freeform");
    QuillaryModeButton* box = mode("select-mode-box");
    ASSERT_TRUE(freeform && box);
    // The button is a new object, so the fade has to carry on from what the old strip showed. The
    // old pointer is only compared from here on, not followed.
    ASSERT_NE(box, before);
    ASSERT_TRUE(freeform->selected());
    if (reduced) {
      EXPECT_EQ(freeform->tint(), 1);
      EXPECT_EQ(box->tint(), 0);
      continue;
    }
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5);
    // Each button runs its own animation, so each is paused and stepped by itself. At 70 ms
    // freeform stands at 0.875 and box at 0.125.
    for (QuillaryModeButton* button : {freeform, box}) {
      QVariantAnimation* tint = button->tintTransition();
      ASSERT_EQ(tint->state(), QAbstractAnimation::Running);
      EXPECT_EQ(tint->duration(), 140);
      tint->pause();
      tint->setCurrentTime(0);
      EXPECT_EQ(button->tint(), button == freeform ? 0 : 1);
      tint->setCurrentTime(70);
      EXPECT_NEAR(button->tint(), button == freeform ? eased : 1 - eased, 1e-9);
      tint->setCurrentTime(140);
      EXPECT_EQ(button->tint(), button == freeform ? 1 : 0);
    }
  }
  environment->setReducedMotion(true);
}

// The palette's panel and the dock's row move to a new theme's colours over 200 ms on the
// animation's own clock, and a palette made in place of another moves on from what that one
// drew. Their first colours, and every change with animations turned off, come at once.
TEST_F(ToolPaletteTest, ThePanelsMoveToNewColoursOver200Ms) {
  const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5);
  // Steps one colour move through its start, middle and end. The colour comes in as a function so
  // that it is read again after each time is set. A failed ASSERT leaves only this lambda, and the
  // test goes on after the call.
  const auto expectMove = [eased](QVariantAnimation* move, const std::function<QColor()>& drawn, QColor from, QColor to) {
    ASSERT_EQ(move->state(), QAbstractAnimation::Running);
    EXPECT_EQ(move->duration(), 200);
    move->pause();
    move->setCurrentTime(0);
    EXPECT_EQ(drawn().rgba(), from.rgba());
    move->setCurrentTime(100);
    // 100 of 200 ms is progress 0.5, eased to 0.875 of the way from the old green to the new; one
    // channel stands for the mix.
    EXPECT_NEAR(drawn().greenF(), from.greenF() + (to.greenF() - from.greenF()) * eased, 1e-3);
    move->setCurrentTime(200);
    EXPECT_EQ(drawn().rgba(), to.rgba());
  };
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    environment->setReducedMotion(true);  // the page comes in at once
    QuillaryToolPalette* palette = showPalette();
    // The tested setting comes in only now, after the page has been shown and before any colour
    // changes.
    environment->setReducedMotion(reduced);
    QuillaryToolDock* dock = palette->dock();
    const QColor light = palette->palette().color(QPalette::Window);
    EXPECT_EQ(palette->shapeLook().fill, light);
    EXPECT_EQ(dock->shapeLook().fill, light);
    EXPECT_NE(palette->shapeTransition()->state(), QAbstractAnimation::Running);
    QPalette night = palette->palette();
    const QColor dark(0x20, 0x24, 0x30), darkText(0xF0, 0xF0, 0xF0);
    night.setColor(QPalette::Window, dark);
    night.setColor(QPalette::WindowText, darkText);
    palette->setPalette(night);  // the dock inherits it
    QColor darkLine = darkText;
    // The outline is the text colour at 6 %, so a change of theme moves it together with the fill.
    darkLine.setAlphaF(0.06);
    if (reduced) {
      EXPECT_EQ(palette->shapeLook().fill, dark);
      EXPECT_EQ(palette->shapeLook().outline.rgba(), darkLine.rgba());
      EXPECT_EQ(dock->shapeLook().fill, dark);
      continue;
    }
    expectMove(palette->shapeTransition(), [palette] { return palette->shapeLook().fill; }, light, dark);
    // The fill's move has been run to 200 ms by now, so the outline has arrived as well.
    EXPECT_EQ(palette->shapeLook().outline.rgba(), darkLine.rgba());
    expectMove(dock->shapeTransition(), [dock] { return dock->shapeLook().fill; }, light, dark);

    // Taken as a copy at the end of the move, so it holds the dark look that the next palette
    // starts from.
    const QuillaryShapeLook drawn = palette->shapeLook();
    QuillaryToolPalette::Inputs inputs;
    inputs.preferences = preferences.get();
    inputs.drawnShape = drawn;
    auto* next = new QuillaryToolPalette(inputs);  // made away from the window, as the editor does
    // The dark colours were set on the first palette alone, so under the same parent the new one
    // inherits the light ones and has to move from dark to light.
    next->setParent(palette->parentWidget());
    // Changing the parent hides a Qt widget, so it has to be shown explicitly.
    next->show();
    expectMove(next->shapeTransition(), [next] { return next->shapeLook().fill; }, dark, light);
    expectMove(next->dock()->shapeTransition(), [next] { return next->dock()->shapeLook().fill; }, dark, light);
  }
  environment->setReducedMotion(true);
}

TEST_F(ToolPaletteTest, WithoutSettingsOnlyFavouritesAndDockRemain) {
  // The pen is active and would otherwise bring its compact settings.
  QuillaryToolPalette* palette = showPalette(false);
  EXPECT_EQ(palette->strip(), nullptr);
  EXPECT_NE(findByKey(palette, "test-favorites"), nullptr);
  EXPECT_NE(findByKey(palette, "quillary-tool-pen"), nullptr);
}

TEST_F(ToolPaletteTest, FloatingLayoutPlacesAndReportsThePalette) {
  std::vector<double> measured;
  QuillaryFloatingTools* floating = showOnPage<QuillaryFloatingTools>([&, this](QWidget* parent) {
    QuillaryToolPalette::Inputs inputs;
    inputs.preferences = preferences.get();
    // Palette and overlay are made without a parent; the floating widget takes them in, as the
    // lookups by key below show.
    auto* palette = new QuillaryToolPalette(inputs);
    auto* overlay = new QWidget;
    return new QuillaryFloatingTools({.palette = palette,
                                      .overlay = overlay,
                                      .bottomInset = 100,
                                      .onMeasured = [&measured](double height) { measured.push_back(height); }},
                                     parent);
  });
  floating->resize(800, 600);
  pumpEvents();
  QWidget* palette = findByKey(floating, "palette");
  QWidget* overlay = findByKey(floating, "selection");
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(overlay, nullptr);
  const int ph = palette->height();
  EXPECT_GT(ph, 44);
  EXPECT_EQ(palette->width(), 460);
  EXPECT_EQ(palette->x(), (800 - 460) / 2);
  // The palette stands 16 above the bottom inset of 100. With a height of 60 that would be y =
  // 424, and the overlay would end 8 higher, at 416.
  EXPECT_EQ(palette->y(), 600 - ph - 16 - 100);
  EXPECT_EQ(overlay->geometry(), QRect(0, 0, 800, palette->y() - 8));
  ASSERT_FALSE(measured.empty());
  EXPECT_EQ(measured.back(), ph);

  // A top offset past the room below ends the palette at the bottom inset.
  measured.clear();
  // The bottom inset comes first and the top offset second. 5000 lies far past the area, so the
  // position is held at the lowest place, where the 16 margin no longer counts.
  floating->setInsets(100, 5000);
  EXPECT_TRUE(measured.empty());  // reported after the frame, not during the layout
  pumpEvents();
  EXPECT_EQ(palette->y(), 600 - ph - 100);
  // With a top offset the overlay no longer ends at the palette but 8 above the bottom inset, at
  // 492.
  EXPECT_EQ(overlay->geometry(), QRect(0, 0, 800, 600 - 100 - 8));
  // Exactly one report arrives for the new layout, although the height is the same as before.
  EXPECT_EQ(measured, std::vector<double>{double(ph)});
  floating->setInsets(100, 40);
  pumpEvents();
  // An offset that fits is used as it is.
  EXPECT_EQ(palette->y(), 40);

  // A narrow area: the palette takes the width less the margins.
  floating->resize(300, 600);
  pumpEvents();
  // 300 less 12 on each side; the 460 of the wide area is an upper limit.
  EXPECT_EQ(palette->width(), 276);
}

}  // namespace
}  // namespace quillary_vexa::testing
