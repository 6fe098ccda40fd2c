/*
 * Drives a live style panel through taps and slider drags and checks the patches it sends back. A
 * test shows a panel for a tool and a style, acts on controls found by object name, then reads the
 * recorded patches, the labels and the panel's own width, opacity and radius. Patches are recorded
 * but not fed back, so after a change is reported the panel still shows the value from its inputs.
 * Preset widths and slider range depend on the target platform, so tests that rely on them set it
 * before showing the panel.
 */
#include "chrome/color_picker.h"
#include "chrome/style_panel.h"
#include "chrome_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tap;
using T = QuillaryTool;

// Patches pile up across the panels shown in one test, so a test either clears the list or counts
// on from what earlier steps added.
class StylePanelTest : public ChromeWindowTest {
 protected:
  // An omitted style falls back to the tool's default. The callbacks write into this fixture,
  // which makes a sent patch visible without changing the style the panel was given.
  QuillaryStylePanel::Inputs inputsFor(T tool, std::optional<QuillaryToolStyle> style = std::nullopt) {
    QuillaryStylePanel::Inputs inputs;
    inputs.tool = tool;
    inputs.style = style.value_or(quillaryDefaultToolStyle(tool));
    inputs.onChanged = [this](QuillaryToolStylePatch patch) { patches.push_back(patch); };
    inputs.onClose = [this] { ++closed; };
    inputs.trackTransient = [](QWidget* content, bool) { return content; };
    return inputs;
  }
  QuillaryStylePanel* showPanel(T tool, std::optional<QuillaryToolStyle> style = std::nullopt) {
    // Stored on return, so the lookups below search this panel and not one shown earlier in the
    // same test.
    return panel = showOnPage<QuillaryStylePanel>([=, this](QWidget* parent) {
      auto* made = new QuillaryStylePanel(inputsFor(tool, style), parent);
      made->setMinimumWidth(380);
      return made;
    });
  }
  QWidget* in(const QString& key) const { return findByKey(panel, key); }
  // Dereferences the result of the cast directly, so the key must name an existing QLabel.
  QString text(const char* key) const { return qobject_cast<QLabel*>(in(QString::fromLatin1(key)))->text(); }
  QSlider* slider(const char* key) const { return qobject_cast<QSlider*>(in(QString::fromLatin1(key))); }
  static void drag(QSlider* slider, int position, bool release) {
    // Marking the slider as down first makes the move count as a user's drag. With release false
    // the handle stays held, so a test can read the values in mid-drag; setting it up again later
    // emits sliderReleased.
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    if (release) slider->setSliderDown(false);
  }
  QStringList selectedSwatches() const {
    QStringList out;
    for (const QPushButton* button : panel->findChildren<QPushButton*>()) {
      // The prefix leaves out the custom colour button, whose name is style-custom-color.
      if (button->objectName().startsWith("style-color-") && button->property("selected").toBool()) {
        out.push_back(button->objectName());
      }
    }
    return out;
  }

  QuillaryStylePanel* panel = nullptr;
  std::vector<QuillaryToolStylePatch> patches;
  int closed = 0;
};

TEST_F(StylePanelTest, EachControlSendsOneFieldAndMovesNoMark) {
  // The platform decides the pen's width presets: Linux has a chip for width 1, which the Windows
  // set lacks.
  environment->setTargetPlatform(vexa::ui::TargetPlatform::linux_);
  const struct {
    T tool;
    const char* key;
    QuillaryToolStylePatch patch;
  } rows[] = {
      {T::pen, "style-color-202634", {.color = 0xFF202634}},
      {T::pen, "style-width-1", {.width = 1}},
      {T::pen, "style-pattern-dashed", {.strokePattern = QuillaryStrokePattern::dashed}},
      {T::marker, "style-color-FFFF00", {.color = 0xFFFFFF00}},
      {T::marker, "style-width-4", {.width = 4}},
      {T::marker, "style-pattern-dotted", {.strokePattern = QuillaryStrokePattern::dotted}},
      {T::shapes, "style-shape-arrow", {.shape = QuillaryShape::arrow}},
      {T::shapes, "style-constrain-true", {.constrainShape = true}},
      {T::shapes, "style-constrain-false", {.constrainShape = false}},  // already selected: still sent
      {T::tape, "style-tape-stars", {.tapePattern = QuillaryTapePattern::stars}},
      {T::tape, "style-width-2", {.width = 2}},
      {T::eraser, "style-eraser-partialInk", {.eraserMode = QuillaryEraserMode::partialInk}},
      {T::select, "style-select-freeform", {.selectionMode = QuillarySelectionMode::freeform}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    showPanel(row.tool);
    // showPanel keeps earlier patches, so clearing here gives each row a count of its own.
    patches.clear();
    QWidget* control = in(QString::fromLatin1(row.key));
    ASSERT_NE(control, nullptr);
    const bool before = control->property("selected").toBool();
    tap(control);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0], row.patch);
    // The mark follows the inputs, which have not changed. An unselected control therefore stays
    // unselected after its tap, and style-constrain-false stays selected.
    EXPECT_EQ(control->property("selected").toBool(), before);
  }
  // The panel of the last row is still shown, and one tap must give exactly one close call.
  tap(in("quillary-heading-close"));
  EXPECT_EQ(closed, 1);
}

TEST_F(StylePanelTest, PresetsAndMaximaFollowToolAndPlatform) {
  const struct {
    vexa::ui::TargetPlatform platform;
    T tool;
    // Marker chips show the width times five, so the label 20 belongs to the chip for width 4.
    QStringList chips;
    // In hundredths of a width: 800 is 8.00 and 4000 is 40.00.
    int maximum;
  } rows[] = {
      {vexa::ui::TargetPlatform::linux_, T::pen, {"1", "2", "4"}, 800},
      {vexa::ui::TargetPlatform::windows, T::pen, {"2", "8", "24", "40"}, 4000},
      {vexa::ui::TargetPlatform::windows, T::marker, {"5", "10", "20"}, 800},
      {vexa::ui::TargetPlatform::linux_, T::marker, {"5", "10", "20"}, 800},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(quillaryName(row.tool));
    environment->setTargetPlatform(row.platform);
    showPanel(row.tool);
    QStringList chips;
    for (const QPushButton* button : panel->findChildren<QPushButton*>()) {
      if (button->objectName().startsWith("style-width-") && button->objectName() != "style-width-slider") {
        chips.push_back(button->text());
      }
    }
    // The texts were collected in child order, so this checks the order of the chips as well as
    // their values.
    EXPECT_EQ(chips, row.chips);
    EXPECT_EQ(slider("style-width-slider")->maximum(), row.maximum);
  }
}

TEST_F(StylePanelTest, WidthsOutsideTheSliderAndNearPresets) {
  environment->setTargetPlatform(vexa::ui::TargetPlatform::linux_);
  QuillaryToolStyle wide = quillaryDefaultToolStyle(T::pen);
  // 24 lies past the pen's Linux maximum of 8.00, so the handle stops at 800 while the label still
  // shows the true width.
  wide.width = 24;
  showPanel(T::pen, wide);
  EXPECT_EQ(slider("style-width-slider")->value(), 800);
  EXPECT_EQ(text("style-width-text"), "24.0");

  environment->setTargetPlatform(vexa::ui::TargetPlatform::windows);
  // 7.995 is 0.005 short of the preset 8 and counts as equal to it; 7.98 is 0.02 short and does
  // not.
  for (const double width : {7.995, 7.98}) {
    SCOPED_TRACE(width);
    QuillaryToolStyle near = quillaryDefaultToolStyle(T::pen);
    near.width = width;
    showPanel(T::pen, near);
    EXPECT_EQ(in("style-width-8")->property("selected").toBool(), width == 7.995);
  }
}

TEST_F(StylePanelTest, ColoursOutsideThePaletteMarkTheCustomButton) {
  QuillaryToolStyle odd = quillaryDefaultToolStyle(T::pen);
  // Opaque, but not one of the palette's colours, so no swatch is marked and the custom button
  // takes the mark.
  odd.color = 0xFF123456;
  showPanel(T::pen, odd);
  EXPECT_TRUE(selectedSwatches().isEmpty());
  EXPECT_TRUE(qobject_cast<QuillaryCustomColorButton*>(in("style-custom-color"))->inputs().selected);
  QuillaryToolStyle blue = odd;
  blue.color = 0xFF295CDB;
  showPanel(T::pen, blue);
  // A swatch key holds the six colour digits without the alpha: 0xFF295CDB becomes
  // style-color-295CDB.
  EXPECT_EQ(selectedSwatches(), QStringList{"style-color-295CDB"});
  EXPECT_EQ(in("style-color-295CDB")->toolTip(), "Blue");
  EXPECT_FALSE(qobject_cast<QuillaryCustomColorButton*>(in("style-custom-color"))->inputs().selected);
  showPanel(T::tape);  // its default colour is in no palette
  EXPECT_TRUE(selectedSwatches().isEmpty());
}

TEST_F(StylePanelTest, SlidersFollowTheDragAndSnapBackOnRelease) {
  environment->setTargetPlatform(vexa::ui::TargetPlatform::linux_);
  showPanel(T::marker);
  const double width = quillaryDefaultToolStyle(T::marker).width;
  // Position 300 is a width of 3.00, and the marker's label shows five times that, 15.0.
  drag(slider("style-width-slider"), 300, false);
  EXPECT_DOUBLE_EQ(panel->width_(), 3);
  EXPECT_EQ(text("style-width-text"), "15.0");
  // While the handle is held, the drag changes the local value and the label but sends nothing.
  EXPECT_TRUE(patches.empty());
  slider("style-width-slider")->setSliderDown(false);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0], QuillaryToolStylePatch{.width = 3.0});
  // Release sends the dragged value and then restores the width from the inputs, since the panel
  // was given no new style.
  EXPECT_DOUBLE_EQ(panel->width_(), width);
  EXPECT_EQ(slider("style-width-slider")->value(), static_cast<int>(std::lround(width * 100)));

  // Opacity positions are whole percents, so 80 is sent as 0.8. After the release the label is
  // back at the default of 45%.
  drag(slider("style-opacity-slider"), 80, true);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[1], QuillaryToolStylePatch{.markerOpacity = 0.8});
  EXPECT_EQ(text("style-opacity-text"), "45%");

  showPanel(T::eraser);
  // Radius positions are hundredths like widths: 2000 is 20. The label returns to the default 8
  // after the release.
  drag(slider("style-radius-slider"), 2000, false);
  EXPECT_EQ(text("style-radius-text"), "20");
  slider("style-radius-slider")->setSliderDown(false);
  EXPECT_EQ(patches.back(), QuillaryToolStylePatch{.eraserRadius = 20.0});
  EXPECT_EQ(text("style-radius-text"), "8");
  EXPECT_EQ(text("style-eraser-description"), "Erase an entire stroke. Undo restores it.");
}

TEST_F(StylePanelTest, RebuildsRefreshTheLocalValuesByTheirRules) {
  showPanel(T::pen);
  drag(slider("style-width-slider"), 500, false);
  ASSERT_DOUBLE_EQ(panel->width_(), 5);
  slider("style-width-slider")->setSliderDown(false);
  // The release has put the width back, so a second, held drag is needed to get a local value that
  // differs from the inputs.
  drag(slider("style-width-slider"), 500, false);
  panel->setInputs(inputsFor(T::pen));  // same tool, same width: the drag's value stays
  EXPECT_DOUBLE_EQ(panel->width_(), 5);
  QuillaryToolStyle shapes = quillaryDefaultToolStyle(T::shapes);
  // Giving shapes the pen's width rules out a width change as the cause of the refresh: it is the
  // change of tool that drops the dragged 5.
  shapes.width = quillaryDefaultToolStyle(T::pen).width;
  panel->setInputs(inputsFor(T::shapes, shapes));  // another tool with the same width
  EXPECT_DOUBLE_EQ(panel->width_(), shapes.width);
  QuillaryToolStyle faint = shapes;
  // Tool and width stay the same this time, so opacity and radius must be refreshed by their own
  // changes, even though the tool is neither marker nor eraser.
  faint.markerOpacity = 0.3;
  faint.eraserRadius = 30;
  panel->setInputs(inputsFor(T::shapes, faint));
  EXPECT_DOUBLE_EQ(panel->opacity_(), 0.3);
  EXPECT_DOUBLE_EQ(panel->radius_(), 30);
}

}  // namespace
}  // namespace quillary_vexa::testing
