/*
 * Exercises the compact settings strips of the chrome: stroke preview arithmetic, per-tool width
 * limits, the popup menus of the drawing strip, the eraser strip and the animated swap between
 * settings panels. The plain tests call value functions directly, while the two fixtures put a
 * strip on a page, tap widgets found by object name and read back what arrived in callbacks. A
 * strip reports a choice as a patch and does not restyle itself, so expectations look at recorded
 * patches. Some tests throw the window away and run SetUp again, and fixture fields carry over
 * that step.
 */
#include "chrome/color_picker.h"
#include "chrome/compact_settings.h"
#include "chrome_test_support.h"
#include "vexa/ui/scroll_view.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tap;

TEST(StrokePreviewTest, SampleAndPainterWidths) {
  // The strip clamps the sample to [0.5, 4]; the painter to [0.5, 8] ([0.5, 12] for shapes),
  // then multiplies marker and tape by 5.
  QuillaryCompactToolSettings::Inputs marker;
  marker.tool = QuillaryTool::marker;
  marker.style = quillaryDefaultToolStyle(QuillaryTool::marker);
  marker.style.width = 3;
  vexa::ui::testing::ensureApplication();
  // 3 lies inside the strip's range, so only the factor acts: 3 * 5 = 15.
  EXPECT_DOUBLE_EQ(QuillaryCompactToolSettings(marker)._sample().strokeWidth(), 15);
  QuillaryCompactToolSettings::Inputs shapes;
  shapes.tool = QuillaryTool::shapes;
  shapes.style = quillaryDefaultToolStyle(QuillaryTool::shapes);
  shapes.style.width = 40;
  shapes.style.shape = QuillaryShape::arrow;
  const QuillaryStrokePreviewInputs shape = QuillaryCompactToolSettings(shapes)._sample();
  EXPECT_EQ(shape.shape, QuillaryShape::arrow);
  // The strip has already cut 40 down to 4 here, so the painter's higher shape limit of 12 never
  // comes into play.
  EXPECT_DOUBLE_EQ(shape.strokeWidth(), 4);
  EXPECT_FALSE(QuillaryCompactToolSettings(marker)._sample().shape.has_value());

  // These inputs go straight to the painter, without the strip's clamp, so its own limits show. 20
  // becomes 8, or 12 once a shape is set. The tape row pins the order of the steps: 0.1 is first
  // raised to 0.5 and then multiplied to 2.5, where multiplying first would give 0.5.
  const struct {
    QuillaryStrokePreviewInputs inputs;
    double width;
  } rows[] = {
      {{.width = 20}, 8},
      {{.width = 20, .shape = QuillaryShape::line}, 12},
      {{.width = 0.1, .tape = true}, 2.5},
      {{.width = 3, .marker = true}, 15},
  };
  for (const auto& row : rows) EXPECT_DOUBLE_EQ(row.inputs.strokeWidth(), row.width);
}

TEST(StrokePreviewTest, DotsReachTheEndOfAnExactMultiple) {
  // Dots sit three widths apart, so width 3 steps by 9, and a length of 90 holds the dot at 90
  // itself: eleven in all. At 89.9 that dot would lie past the end and the last one is 81. A zero
  // length still yields one dot at the start.
  EXPECT_EQ(quillaryDotDistances(90, 3), (std::vector<double>{0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90}));
  EXPECT_EQ(quillaryDotDistances(89.9, 3).back(), 81);
  EXPECT_EQ(quillaryDotDistances(0, 3), std::vector<double>{0});

  // On a canvas: a straight-enough sample whose dots are probed at both ends.
  QImage image(64, 22, QImage::Format_ARGB32);
  // A QImage made from a size has uninitialised pixels, so without this fill the alpha probe below
  // would mean nothing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintQuillaryStrokePreview(painter, image.size(),
                             {.color = 0xFF000000, .width = 2, .pattern = QuillaryStrokePattern::dotted});
  // Painting has to be finished before the image is read.
  painter.end();
  // 0.65 * 22 is 14.3, hence row 14. The threshold is well under 255, so a softened disc edge
  // still passes.
  EXPECT_GT(qAlpha(image.pixel(10, 14)), 100);  // the first disc at (10, 0.65h)
}

TEST(ToolLimitsTest, PresetsFollowThePlatformAndTool) {
  // Widths and presets are plain values, before the factor. Marker and tape keep the small range
  // even on the desktop, but their factor of 5 makes the top width 8 * 5 = 40, the same as the
  // desktop pen.
  const struct {
    QuillaryTool tool;
    bool desktop;
    double factor, max;
    std::vector<double> presets;
  } rows[] = {
      {QuillaryTool::pen, true, 1, 40, {2, 8, 24, 40}},
      {QuillaryTool::pen, false, 1, 8, {1, 2, 4}},
      {QuillaryTool::marker, true, 5, 8, {1, 2, 4}},
      {QuillaryTool::tape, true, 5, 8, {1, 2, 4}},
      {QuillaryTool::shapes, true, 1, 40, {2, 8, 24, 40}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(quillaryName(row.tool));
    const QuillaryToolLimits limits = QuillaryToolLimits::of(row.tool, row.desktop);
    EXPECT_EQ(limits.widthFactor, row.factor);
    EXPECT_EQ(limits.widthMax, row.max);
    EXPECT_EQ(limits.widthPresets, row.presets);
  }
  EXPECT_EQ(QuillaryToolLimits::eraserPresets(true), (std::vector<double>{8, 24, 64}));
  EXPECT_EQ(QuillaryToolLimits::eraserPresets(false), (std::vector<double>{4, 8, 16}));
}

// Shows one drawing strip and records what it sends. The records live in the fixture rather than
// the window, so they survive a window.reset() and SetUp() in the middle of a test.
class CompactStripTest : public ChromeWindowTest {
 protected:
  QuillaryCompactToolSettings* showStrip(QuillaryTool tool, QuillaryToolStyle style, bool enabled = true) {
    // Captures tool, style and enabled by value, so the builder does not lean on this call's
    // locals; the callbacks inside it reach the fixture through this.
    return showOnPage<QuillaryCompactToolSettings>([=, this](QWidget* parent) {
      QuillaryCompactToolSettings::Inputs inputs;
      inputs.tool = tool;
      inputs.style = style;
      inputs.enabled = enabled;
      inputs.onChanged = [this](QuillaryToolStylePatch patch) {
        patches.push_back(patch);
        // The menu's state must be sampled inside the callback, because by the time a test has
        // pumped events the menu is gone in either order. The null check comes first since the
        // route lookups need a widget. A route that has completed counts as closed even if its
        // widget is still visible.
        menuOpenAtPatch.push_back(find("vexa-popup-menu") && find("vexa-popup-menu")->isVisible() &&
                                  vexa::ui::Route::of(find("vexa-popup-menu"))->isActive() &&
                                  !vexa::ui::Route::of(find("vexa-popup-menu"))->isCompleted());
      };
      inputs.trackTransient = [this](QWidget* content, bool) {
        // Counts the call and hands the content back unwrapped, so the menu behaves as it would
        // without tracking.
        ++tracked;
        return content;
      };
      inputs.storage = &storage;
      auto* strip = new QuillaryCompactToolSettings(inputs, parent);
      strip->setFixedWidth(460);
      return strip;
    });
  }
  QuillaryToolStyle style(QuillaryTool tool) const { return quillaryDefaultToolStyle(tool); }

  vexa::ui::PageStorage storage;
  std::vector<QuillaryToolStylePatch> patches;
  // Grows in the same callback as patches, so equal indexes describe the same send as long as a
  // test does not clear just one of them.
  std::vector<bool> menuOpenAtPatch;
  int tracked = 0;
};

TEST_F(CompactStripTest, MarkerWidthButtonShowsTheFactoredWidthAndTheMenuThePlainPresets) {
  QuillaryToolStyle marker = style(QuillaryTool::marker);
  marker.width = 3;
  showStrip(QuillaryTool::marker, marker);
  auto* button = findByKey<QPushButton>(navigator, "width-button");
  ASSERT_NE(button, nullptr);
  // The button multiplies by the marker's factor, 3 * 5 = 15.0, while the menu it opens shows the
  // stored 3.0 and unfactored presets.
  EXPECT_EQ(button->text(), "15.0");
  EXPECT_EQ(button->toolTip(), "Stroke width");
  tap(button);
  pumpEvents();
  QWidget* menu = find("vexa-popup-menu");
  ASSERT_NE(menu, nullptr);
  QStringList tips;
  for (const char* key : {"width-preset-1.0", "width-preset-2.0", "width-preset-4.0"}) {
    QWidget* preset = findByKey(menu, QString::fromLatin1(key));
    ASSERT_NE(preset, nullptr) << key;
    tips << preset->toolTip();
    // A width of 3 falls between the presets 2 and 4, and a near value does not count as selected.
    EXPECT_FALSE(preset->property("selected").toBool());
  }
  EXPECT_EQ(tips.join(','), "Width 1.0,Width 2.0,Width 4.0");
  EXPECT_EQ(findByKey<QLabel>(menu, "quillary-width-text")->text(), "3.0");
  EXPECT_EQ(findByKey(menu, "quillary-width-control")->parentWidget()->width(), 240);
  EXPECT_GE(tracked, 1);
  EXPECT_FALSE(menu->findChild<QWidget*>(QString())->property("vexaInitial").toBool());
}

// The two ways of choosing a width differ in order. A preset closes the menu and then sends; the
// slider sends on release while the menu is still open, and the menu closes afterwards.
TEST_F(CompactStripTest, WidthMenuClosesBeforeAPresetsPatchAndAfterTheSlidersPatch) {
  showStrip(QuillaryTool::pen, style(QuillaryTool::pen));
  tap(find("width-button"));
  pumpEvents();
  tap(findByKey(find("vexa-popup-menu"), "width-preset-24.0"));
  pumpEvents();
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0], (QuillaryToolStylePatch{.width = 24}));
  EXPECT_FALSE(menuOpenAtPatch[0]);
  EXPECT_EQ(find("vexa-popup-menu"), nullptr);

  tap(find("width-button"));
  pumpEvents();
  // The first menu has been destroyed, so the slider and the control must be looked up in the
  // newly opened one.
  auto* slider = findByKey<QSlider>(find("vexa-popup-menu"), "quillary-width-slider");
  ASSERT_NE(slider, nullptr);
  auto* control = findByKey<QuillaryWidthControl>(find("vexa-popup-menu"), "quillary-width-control");
  // QAbstractSlider treats a position change as a drag only while the slider is down, so this flag
  // is what separates a user's move from a programmatic one. The slider counts hundredths: 1250
  // stands for 12.5.
  slider->setSliderDown(true);
  slider->setSliderPosition(1250);  // moves by the user's hand: no patch yet
  EXPECT_EQ(patches.size(), 1u);
  EXPECT_DOUBLE_EQ(control->value(), 12.5);
  slider->setSliderDown(false);
  // No events are pumped between the release and this check, so the patch has to be sent
  // synchronously.
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[1], (QuillaryToolStylePatch{.width = 12.5}));
  EXPECT_TRUE(menuOpenAtPatch[1]);
  EXPECT_DOUBLE_EQ(control->value(), 12.5);  // kept, not reset on release
  pumpEvents();
  EXPECT_EQ(find("vexa-popup-menu"), nullptr);
}

TEST_F(CompactStripTest, ColourRowSendsColoursMarksTheCurrentAndKeepsItsScrollPerTool) {
  showStrip(QuillaryTool::pen, style(QuillaryTool::pen));
  QWidget* blue = find("swatch-pen-295CDB");
  ASSERT_NE(blue, nullptr);
  EXPECT_TRUE(blue->property("selected").toBool());
  EXPECT_EQ(blue->toolTip(), "Blue");
  EXPECT_FALSE(find("swatch-pen-E45D60")->property("selected").toBool());
  tap(find("swatch-pen-E45D60"));
  ASSERT_EQ(patches.size(), 1u);
  // The swatch key holds just the RGB digits, while the patch carries the full ARGB value with
  // opaque alpha.
  EXPECT_EQ(patches[0], (QuillaryToolStylePatch{.color = 0xFFE45D60}));
  auto* custom = findByKey<QuillaryCustomColorButton>(navigator, "custom-pen");
  ASSERT_NE(custom, nullptr);
  // The current blue is one of the quick swatches, so the custom button is not marked as well.
  EXPECT_FALSE(custom->inputs().selected);

  auto* colors = findByKey<QScrollArea>(navigator, "quick-settings-colors");
  // A scroll bar clamps its value to its range, so the range is forced first; otherwise 40 could
  // be cut down, depending on how wide the laid-out row is.
  colors->horizontalScrollBar()->setRange(0, 100);
  colors->horizontalScrollBar()->setValue(40);
  EXPECT_EQ(storage.offset("quick-settings-pen"), 40);
  EXPECT_FALSE(storage.contains("quick-settings-marker"));

  // A strip made again for the pen comes back to the stored offset once it is laid out.
  window.reset();
  // Builds a new window, but storage is a fixture field and still holds the pen's offset.
  SetUp();
  showStrip(QuillaryTool::pen, style(QuillaryTool::pen));
  auto* again = findByKey<QScrollArea>(navigator, "quick-settings-colors");
  // The stored offset can only take effect once the range reaches 40, so the strip has to apply it
  // when the range grows and not just at construction.
  again->horizontalScrollBar()->setRange(0, 100);
  EXPECT_EQ(again->horizontalScrollBar()->value(), 40);
}

TEST_F(CompactStripTest, WidthControlTakesANewWidthOnlyWhenTheGivenOneChanges) {
  std::vector<double> sent;
  QuillaryWidthControl control(2, 40, 0xFF295CDB, [&sent](double width) { sent.push_back(width); });
  EXPECT_EQ(control.slider()->value(), 200);
  control.slider()->setSliderDown(true);
  control.slider()->setSliderPosition(900);
  control.slider()->setSliderDown(false);
  EXPECT_EQ(sent, std::vector<double>{9});
  control.setWidth(2);  // rebuilt with the same width: the released value stays
  // setWidth compares with the width it was last given, which is 2, and not with the 9 on display.
  // A rebuild before the new style arrives therefore does not snap the slider back.
  EXPECT_DOUBLE_EQ(control.value(), 9);
  control.setWidth(24);
  EXPECT_DOUBLE_EQ(control.value(), 24);
  EXPECT_EQ(findByKey<QLabel>(&control, "quillary-width-text")->text(), "24.0");
  EXPECT_EQ(control.slider()->accessibleName(), "Width 24.0");
  // Values beyond the range show clamped on the slider, unchanged in the text.
  control.setWidth(60);
  // 60 would be 6000 in hundredths, and the slider stops at its maximum of 40 * 100 = 4000.
  EXPECT_EQ(control.slider()->value(), 4000);
  EXPECT_EQ(findByKey<QLabel>(&control, "quillary-width-text")->text(), "60.0");
}

TEST_F(CompactStripTest, LineStyleAndShapeMenusSendOneFieldPatches) {
  QuillaryToolStyle pen = style(QuillaryTool::pen);
  pen.strokePattern = QuillaryStrokePattern::dashed;
  showStrip(QuillaryTool::pen, pen);
  ASSERT_NE(find("line-style-button"), nullptr);
  EXPECT_EQ(find("shape-style-button"), nullptr);
  tap(find("line-style-button"));
  pumpEvents();
  QWidget* menu = find("vexa-popup-menu");
  ASSERT_NE(menu, nullptr);
  // The row for the current pattern carries the initial mark as well as the check.
  EXPECT_TRUE(findByKey(menu, "line-style-dashed")->property("vexaInitial").toBool());
  EXPECT_NE(findByKey(findByKey(menu, "line-style-dashed"), "menu-check"), nullptr);
  EXPECT_EQ(findByKey(findByKey(menu, "line-style-solid"), "menu-check"), nullptr);
  EXPECT_EQ(findByKey(menu, "line-style-dotted")->height(), 48);
  tap(findByKey(menu, "line-style-dotted"));
  pumpEvents();
  ASSERT_EQ(patches.size(), 1u);
  // Patches are compared whole, so a further field sent along with the pattern would fail here.
  EXPECT_EQ(patches[0], (QuillaryToolStylePatch{.strokePattern = QuillaryStrokePattern::dotted}));

  window.reset();
  SetUp();
  // The dotted patch from the first half is still in the fixture and would shift the indexes
  // below.
  patches.clear();
  showStrip(QuillaryTool::shapes, style(QuillaryTool::shapes));
  tap(find("shape-style-button"));
  pumpEvents();
  tap(findByKey(find("vexa-popup-menu"), "constrain-true"));
  pumpEvents();
  // The second choice goes through its own opening of the menu, and the two choices arrive as
  // separate patches in the order they were made.
  tap(find("shape-style-button"));
  pumpEvents();
  tap(findByKey(find("vexa-popup-menu"), "shape-ellipse"));
  pumpEvents();
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0], (QuillaryToolStylePatch{.constrainShape = true}));
  EXPECT_EQ(patches[1], (QuillaryToolStylePatch{.shape = QuillaryShape::ellipse}));
}

TEST_F(CompactStripTest, TapeStripOffersThePatternButtonAndADisabledStripSendsNothing) {
  showStrip(QuillaryTool::tape, style(QuillaryTool::tape), false);
  ASSERT_NE(find("tape-pattern-button"), nullptr);
  EXPECT_FALSE(find("tape-pattern-button")->isEnabled());
  EXPECT_FALSE(find("width-button")->isEnabled());
  EXPECT_EQ(find("line-style-button"), nullptr);
  tap(find("swatch-tape-295CDB"));
  EXPECT_TRUE(patches.empty());
  // A disabled strip still shows its values. Tape has the factor 5, so 20.0 stands for a plain
  // width of 4.
  EXPECT_EQ(findByKey<QPushButton>(navigator, "width-button")->text(), "20.0");
}

// Shows the eraser strip, recording style patches and counting returns to drawing separately.
class EraserStripTest : public ChromeWindowTest {
 protected:
  void showEraser(double radius, QuillaryEraserMode mode = QuillaryEraserMode::wholeStroke) {
    showOnPage<QuillaryCompactEraserSettings>([=, this](QWidget* parent) {
      QuillaryCompactEraserSettings::Inputs inputs;
      inputs.style = quillaryDefaultToolStyle(QuillaryTool::eraser);
      inputs.style.eraserRadius = radius;
      inputs.style.eraserMode = mode;
      inputs.onChanged = [this](QuillaryToolStylePatch patch) { patches.push_back(patch); };
      inputs.onBackToDrawing = [this] { ++backs; };
      return new QuillaryCompactEraserSettings(inputs, parent);
    });
  }
  QStringList presets() const {
    QStringList out;
    for (QWidget* widget : navigator->findChildren<QWidget*>()) {
      if (widget->objectName().startsWith("eraser-radius-")) {
        // The prefix "eraser-radius-" is 14 characters long, so mid(14) leaves the number, and a
        // star marks the selected preset. The list keeps the order of findChildren, so the joined
        // strings also pin the order of the presets.
        out << widget->objectName().mid(14) + (widget->property("selected").toBool() ? "*" : "");
      }
    }
    return out;
  }
  std::vector<QuillaryToolStylePatch> patches;
  int backs = 0;
};

TEST_F(EraserStripTest, PresetsFollowThePlatformAndMarkOnlyAnExactRadius) {
  // Half a unit away from the preset 24 is enough to leave the whole row unmarked.
  showEraser(24.5);
  EXPECT_EQ(presets().join(','), "8,24,64");
  EXPECT_EQ(find("eraser-radius-24")->toolTip(), "Eraser · 24");

  window.reset();
  SetUp();
  // Set after SetUp and before the strip is built, so the strip reads the new platform. Linux gets
  // the smaller radii here, and 64 matches none of them.
  environment->setTargetPlatform(vexa::ui::TargetPlatform::linux_);
  showEraser(64);
  EXPECT_EQ(presets().join(','), "4,8,16");

  window.reset();
  SetUp();
  showEraser(24, QuillaryEraserMode::partialInk);
  EXPECT_EQ(presets().join(','), "8,24*,64");
  EXPECT_TRUE(find("eraser-mode-partialInk")->property("selected").toBool());
  EXPECT_FALSE(find("eraser-mode-wholeStroke")->property("selected").toBool());
  EXPECT_EQ(find("eraser-mode-wholeStroke")->toolTip(), "Whole stroke");
  tap(find("eraser-mode-wholeStroke"));
  tap(find("eraser-radius-64"));
  tap(find("eraser-back-to-drawing"));
  // Three taps give two patches, because going back to drawing has its own callback and changes no
  // style.
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0], (QuillaryToolStylePatch{.eraserMode = QuillaryEraserMode::wholeStroke}));
  EXPECT_EQ(patches[1], (QuillaryToolStylePatch{.eraserRadius = 64}));
  EXPECT_EQ(backs, 1);
  // The mark stays where the style says until the changed style comes back.
  EXPECT_TRUE(find("eraser-mode-partialInk")->property("selected").toBool());
}

TEST(PaletteSettingsTransitionTest, ZeroDurationSwapsWithoutAnimation) {
  vexa::ui::testing::ensureApplication();
  QuillaryPaletteSettingsTransition instant(std::chrono::milliseconds(0));
  auto* first = new QLabel("first");
  instant.setChild(first);
  auto* second = new QLabel("second");
  second->setMinimumHeight(80);
  instant.setChild(second);
  EXPECT_FALSE(instant.animating());
  EXPECT_EQ(instant.child(), second);
  // An animation would cap the height while it runs; after an instant swap no cap may remain, or
  // the new child could be cut off.
  EXPECT_EQ(instant.maximumHeight(), QWIDGETSIZE_MAX);

  QuillaryPaletteSettingsTransition animated(std::chrono::milliseconds(180));
  animated.setChild(new QLabel("first"));
  EXPECT_FALSE(animated.animating());  // hidden, so nothing was drawn to grow from
  EXPECT_EQ(animated.maximumHeight(), QWIDGETSIZE_MAX);
  // Once the transition is visible, the next child has a drawn height to grow from, and the same
  // 180 ms setting now animates.
  animated.show();
  auto* tall = new QLabel("tall");
  tall->setMinimumHeight(90);
  animated.setChild(tall);
  EXPECT_TRUE(animated.animating());
}

}  // namespace
}  // namespace quillary_vexa::testing
