/*
 * Checks the colour arithmetic against fixed values, then drives the colour picker and the custom
 * colour button inside a real window. The fixtures put a widget on a navigator page, find its
 * controls by key and act on them as a user would, while callbacks append to vectors that the
 * tests compare. Sheets open asynchronously, so those tests start `choose()`, pump events, and
 * only then look at the sheet or at the finished task.
 */
#include "chrome/color_math.h"
#include "chrome/color_picker.h"
#include "chrome/editor_chrome.h"
#include "chrome_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tap;

// The luminances are rounded to three places, hence the tolerance of 0.001. The rows only pin the
// switch from white to dark content somewhere between 0.132 and 0.244.
TEST(ColorMathTest, ContrastFollowsTheLuminanceRule) {
  struct Row {
    quint32 color;
    double luminance;
    bool dark;
  };
  const Row rows[] = {
      {0xFFE75936, 0.244, true},   // accent with black confirm text
      {0xFF295CDB, 0.132, false},  // accent with white confirm text
      {0xFFFFFF00, 0.928, true},   // yellow swatch: dark tick
      {0xFF202634, 0.019, false},  // default ink: white tick
      {0xFFFFFFFF, 1.0, true},
      {0xFF000000, 0.0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(quillaryHexText(row.color).toStdString());
    EXPECT_NEAR(quillaryRelativeLuminance(row.color), row.luminance, 0.001);
    EXPECT_EQ(quillaryDarkContentOn(row.color), row.dark);
  }
  EXPECT_EQ(QuillaryColorSwatch::tickColor(0xFFFFFF00), QColor::fromRgbF(0, 0, 0, 0.87));
  EXPECT_EQ(QuillaryColorSwatch::tickColor(0xFF202634), QColor(Qt::white));
}

// Each row is converted to HSV and back, and the way back must match to the bit, alpha included.
// Black and grey have no chroma, so their hue is expected to be 0. For 0x80FF8800 the hue is 60 *
// 136 / 255 = 32.
TEST(ColorMathTest, HsvFollowsTheHexconeBothWays) {
  struct Row {
    quint32 color;
    QuillaryHsv hsv;
  };
  const Row rows[] = {
      {0xFFFF0000, {0, 1, 1, 1}},
      {0xFF00FF00, {120, 1, 1, 1}},
      {0xFF0000FF, {240, 1, 1, 1}},
      {0xFFFF00FF, {300, 1, 1, 1}},
      {0xFF000000, {0, 0, 0, 1}},
      {0xFF808080, {0, 0, 128 / 255.0, 1}},
      {0x80FF8800, {32, 1, 1, 128 / 255.0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(quillaryHexText(row.color).toStdString());
    const QuillaryHsv hsv = quillaryHsvFromColor(row.color);
    EXPECT_NEAR(hsv.hue, row.hsv.hue, 1e-9);
    EXPECT_NEAR(hsv.saturation, row.hsv.saturation, 1e-9);
    EXPECT_NEAR(hsv.value, row.hsv.value, 1e-9);
    EXPECT_NEAR(hsv.alpha, row.hsv.alpha, 1e-9);
    EXPECT_EQ(quillaryColorFromHsv(hsv), row.color);
  }
  // Red whose blue exceeds its green wraps into the last sector, not below zero.
  EXPECT_NEAR(quillaryHsvFromColor(0xFFFF0080).hue, 360 - 60 * 128 / 255.0, 1e-9);
  // Hue 360 is red again.
  EXPECT_EQ(quillaryColorFromHsv({360, 1, 1, 1}), 0xFFFF0000u);
}

// Writing drops the alpha; parsing returns an opaque colour. The parser takes either letter case,
// surrounding spaces and a single leading '#', but needs exactly six hexadecimal digits.
TEST(ColorMathTest, HexTextsAndTheirParsing) {
  EXPECT_EQ(quillaryHexText(0xFF295CDB), "295CDB");
  EXPECT_EQ(quillaryHexText(0x8000D5FF), "00D5FF");
  const std::pair<const char*, std::optional<quint32>> rows[] = {
      {"#ff8800", 0xFFFF8800u}, {" FF8800 ", 0xFFFF8800u}, {"00d5ff", 0xFF00D5FFu},
      {"12345", std::nullopt},  {"GGGGGG", std::nullopt},  {"##ff8800", std::nullopt},
      {"ff88001", std::nullopt}, {"", std::nullopt},       {"#", std::nullopt},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(quillaryParseHex(QString::fromLatin1(text)), expected);
  }
}

// The optional second argument decides between the inks in place of the colour's own lightness:
// white given 0.35 gets the lighter ink and stays white. In the last row 140, 203 and 195 times
// 0.72 round to 101, 146 and 140, which is 65928C.
TEST(ColorMathTest, TapeInkIsDarkerOnLightTapeAndLighterOnDark) {
  EXPECT_EQ(quillaryTapeInk(0xFFFFFFFF), 0xFFB8B8B8u);  // 0.72 of 255 is 184
  EXPECT_EQ(quillaryTapeInk(0xFF000000), 0xFF595959u);  // 0.35 of 255 is 89
  // Exactly 0.35 is not above it: the lighter ink.
  EXPECT_EQ(quillaryTapeInk(0xFF000000, 0.35), 0xFF595959u);
  EXPECT_EQ(quillaryTapeInk(0xFFFFFFFF, 0.35), 0xFFFFFFFFu);
  EXPECT_EQ(quillaryTapeInk(0xFFFFFFFF, 0.3500001), 0xFFB8B8B8u);
  // The default tape colour is light; its ink keeps no alpha of its own.
  EXPECT_EQ(quillaryTapeInk(0x408CCBC3), 0xFF65928Cu);
}

class ColorPickerTest : public ChromeWindowTest {
 protected:
  QuillaryColorPicker* showPicker(quint32 initial, quint32 accent = 0xFF295CDB) {
    return showOnPage<QuillaryColorPicker>([this, initial, accent](QWidget* parent) {
      QuillaryColorPicker::Inputs inputs;
      inputs.initialColor = initial;
      inputs.onSelected = [this](quint32 color) { selected.push_back(color); };
      inputs.onCancel = [this] { ++cancels; };
      inputs.accentColor = accent;
      auto* picker = new QuillaryColorPicker(inputs, parent);
      picker->setFixedWidth(400);
      return picker;
    });
  }
  QLineEdit* hex() const { return findByKey<QLineEdit>(navigator, "color-picker-hex"); }
  QPushButton* confirm() const { return findByKey<QPushButton>(navigator, "color-picker-use"); }
  QSlider* slider(const char* key) const { return findByKey<QSlider>(navigator, QString::fromLatin1(key)); }
  void type(const QString& text) {
    // Selecting everything first makes the typed text replace the old value instead of adding to
    // it.
    hex()->selectAll();
    vexa::ui::testing::typeText(hex(), text);
  }

  std::vector<quint32> selected;
  int cancels = 0;
};

// The field keeps what was typed, '#' and lower case included, although the picker already uses
// the colour. Only a slider change writes the normal form back.
TEST_F(ColorPickerTest, TypedHexIsKeptUntilASliderRewritesIt) {
  QuillaryColorPicker* picker = showPicker(0xFF295CDB);
  EXPECT_EQ(hex()->text(), "295CDB");
  type(QStringLiteral("#ff8800"));
  EXPECT_TRUE(picker->hexValid());
  EXPECT_EQ(picker->color(), 0xFFFF8800u);
  EXPECT_EQ(hex()->text(), "#ff8800");
  EXPECT_EQ(findByKey<QuillaryColorSwatch>(navigator, "color-picker-swatch")->color(), 0xFFFF8800u);

  QSlider* hue = slider("color-picker-hue");
  EXPECT_EQ(hue->value(), 320);  // 32.0 degrees in tenths
  // QSlider emits no change when set to the value it already has, so the test steps away to 321
  // and back. Returning to 32.0 degrees must give exactly FF8800 again.
  hue->setValue(321);
  hue->setValue(320);
  EXPECT_EQ(hex()->text(), "FF8800");
  EXPECT_EQ(hex()->cursorPosition(), 6);
  tap(confirm());
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0], 0xFFFF8800u);
}

// One text is too short and the other has the right length but wrong letters. In both cases the
// picker's colour and swatch stay at the last valid colour.
TEST_F(ColorPickerTest, InvalidHexShowsTheErrorAndDisablesConfirmUntilTheColourIsSetAgain) {
  QuillaryColorPicker* picker = showPicker(0xFF295CDB);
  for (const char* text : {"12345", "GGGGGG"}) {
    SCOPED_TRACE(text);
    type(QString::fromLatin1(text));
    EXPECT_FALSE(picker->hexValid());
    EXPECT_TRUE(findByKey(navigator, "color-picker-hex-error")->isVisible());
    EXPECT_EQ(findByKey<QLabel>(navigator, "color-picker-hex-error")->text(), "Enter six hexadecimal digits");
    EXPECT_FALSE(confirm()->isEnabled());
    EXPECT_EQ(picker->color(), 0xFF295CDBu);
    EXPECT_EQ(findByKey<QuillaryColorSwatch>(navigator, "color-picker-swatch")->color(), 0xFF295CDBu);
  }
  tap(confirm());
  EXPECT_TRUE(selected.empty());
  // A slider sets the colour anew and rewrites the field from it, which ends the error state.
  slider("color-picker-brightness")->setValue(500);
  EXPECT_TRUE(picker->hexValid());
  EXPECT_FALSE(findByKey(navigator, "color-picker-hex-error")->isVisible());
  EXPECT_TRUE(confirm()->isEnabled());
  EXPECT_EQ(hex()->text(), quillaryHexText(picker->color()));
}

// The six digits carry no alpha, so the 0x80 of the initial colour has to be carried through
// typing, sliding and confirming.
TEST_F(ColorPickerTest, AlphaSurvivesEveryChangeAndTheConfirmedColour) {
  QuillaryColorPicker* picker = showPicker(0x80FF0000);
  type(QStringLiteral("00ff00"));
  EXPECT_EQ(picker->color(), 0x8000FF00u);
  slider("color-picker-saturation")->setValue(500);
  EXPECT_EQ(picker->color() >> 24, 0x80u);
  tap(confirm());
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0] >> 24, 0x80u);
}

// Saturation runs from left to right and value from bottom to top over a height of 140, so a press
// at y = 70 gives 0.5. The last move lies far outside and must stop at 1 and 1.
TEST_F(ColorPickerTest, TheAreaClampsPressesAndDragsToItsRange) {
  QuillaryColorPicker* picker = showPicker(0xFF295CDB);
  QWidget* area = find("color-picker-area");
  ASSERT_NE(area, nullptr);
  const auto send = [area](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, area->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &event);
  };
  const double hue = picker->hsv().hue;
  send(QEvent::MouseButtonPress, QPointF(0, 70), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(picker->hsv().saturation, 0);
  EXPECT_DOUBLE_EQ(picker->hsv().value, 0.5);
  send(QEvent::MouseMove, QPointF(area->width() / 2.0, 140), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(picker->hsv().saturation, 0.5);
  EXPECT_DOUBLE_EQ(picker->hsv().value, 0);
  send(QEvent::MouseMove, QPointF(area->width() + 300, -200), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(picker->hsv().saturation, 1);
  EXPECT_DOUBLE_EQ(picker->hsv().value, 1);
  // The drag passed through saturation 0 and value 0, where a colour has no hue to recover. This
  // holds only if the picker keeps its HSV state instead of deriving it from the colour.
  EXPECT_DOUBLE_EQ(picker->hsv().hue, hue);
  EXPECT_EQ(area->accessibleDescription(), "100%, 100%");
}

// The indicator rounds without wrapping, so 359.6 reads 360 and not 0. The confirm label is black
// or white according to the accent, with the same two accents as in the luminance table.
TEST_F(ColorPickerTest, IndicatorAndConfirmLabelFollowTheirRules) {
  EXPECT_EQ(QuillaryColorPicker::hueIndicator(359.6), "360°");
  EXPECT_EQ(QuillaryColorPicker::hueIndicator(0.4), "0°");
  showPicker(0xFF000000, 0xFFE75936);
  EXPECT_EQ(confirm()->property("labelColor").value<QColor>(), QColor(Qt::black));
  // The old window goes first, then SetUp makes a new window, environment and navigator, so the
  // key lookups can find only the second picker.
  window.reset();
  SetUp();
  showPicker(0xFF000000, 0xFF295CDB);
  EXPECT_EQ(confirm()->property("labelColor").value<QColor>(), QColor(Qt::white));
  tap(findByKey(navigator, "color-picker-cancel"));
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(selected.empty());
}

// Labels can come from a given locale, from a configuration's settings or from the environment
// around a view. `resolve` fills in only the texts left unset: "Back" stays while the confirm text
// turns Arabic.
TEST(ColorPickerLabelsTest, DefaultsComeFromTheLocaleAndGivenTextsStay) {
  // This test has no window fixture, and a QWidget needs an application object before it is
  // created.
  vexa::ui::testing::ensureApplication();
  const QuillaryColorPickerLabels arabic = QuillaryColorPickerLabels::localized(QLocale(QStringLiteral("ar")));
  EXPECT_EQ(arabic.customColor, QStringLiteral("لون مخصص"));
  EXPECT_EQ(arabic.hexError, QStringLiteral("أدخل ستة رموز للون"));
  EXPECT_EQ(arabic.hex, QStringLiteral("HEX"));
  QuillaryChromeConfiguration::Settings settings;
  settings.locale = QLocale(QStringLiteral("ar"));
  EXPECT_EQ(QuillaryChromeConfiguration(settings).colorPickerLabels(), arabic);
  EXPECT_EQ(QuillaryChromeConfiguration().colorPickerLabels().useColor, QStringLiteral("Use color"));

  QWidget view;
  vexa::ui::Environment environment;
  environment.setScope(&view);
  environment.setLocale(QStringLiteral("ar"));
  QuillaryColorPickerLabels given;
  given.cancel = QStringLiteral("Back");
  const QuillaryColorPickerLabels resolved = given.resolve(&view);
  EXPECT_EQ(resolved.cancel, QStringLiteral("Back"));
  EXPECT_EQ(resolved.useColor, QStringLiteral("استخدام اللون"));
}

class CustomColorButtonTest : public ChromeWindowTest {
 protected:
  // The wrapper passed here returns the content unchanged and only records its flag, so `tracked`
  // gains one entry for each wrapped widget.
  QuillaryCustomColorButton* showButton(quint32 color, std::optional<QuillaryTool> tool = std::nullopt) {
    return showOnPage<QuillaryCustomColorButton>([this, color, tool](QWidget* parent) {
      return QuillaryChromeConfiguration().customColorButton(
          color, [this](quint32 chosen) { chosenColors.push_back(chosen); },
          [this](QWidget* content, bool dismissOnLocaleChange) {
            tracked.push_back(dismissOnLocaleChange);
            return content;
          },
          QuillaryCustomColorOptions{true, QStringLiteral("custom-pen"), false, tool}, parent);
    });
  }
  int sheets() const {
    int count = 0;
    // A route may have no widget, so that is checked before searching it; each route adds 0 or 1.
    for (vexa::ui::Route* route : navigator->routes()) count += route->widget() && findByKey(route->widget(), "quillary-color-sheet");
    return count;
  }

  std::vector<quint32> chosenColors;
  std::vector<bool> tracked;
};

// Whether a colour counts as custom depends on the tool's palette: 0xFF295CDB is a preset for the
// pen but custom for the marker, and 0xFFFF00D4 is the reverse. Alpha takes part in the
// comparison, so 0x80295CDB is custom even for the pen.
TEST_F(CustomColorButtonTest, PresetColoursAreNotCustomForTheToolsPalette) {
  struct Row {
    quint32 color;
    std::optional<QuillaryTool> tool;
    bool selected;
  };
  const Row rows[] = {
      {0xFF295CDB, std::nullopt, false},        {0xFF295CDB, QuillaryTool::pen, false},
      {0xFFFF00D4, QuillaryTool::pen, true},    {0xFFFF00D4, QuillaryTool::marker, false},
      {0xFF295CDB, QuillaryTool::marker, true}, {0xFFFF8088, QuillaryTool::stickyNote, false},
      {0x80295CDB, QuillaryTool::pen, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(quillaryHexText(row.color).toStdString());
    // Each row pushes another page, so the lookups below search inside this button rather than the
    // whole navigator.
    QuillaryCustomColorButton* button = showButton(row.color, row.tool);
    EXPECT_EQ(button->objectName(), "custom-pen");
    EXPECT_EQ(button->inputs().selected, row.selected);
    EXPECT_EQ(findByKey(button, "quillary-custom-color-button")->property("selected").toBool(), row.selected);
    EXPECT_EQ(findByKey(button, "quillary-custom-color-button")->toolTip(), "Custom color");
  }
}

// While a sheet is open, a second `choose()` finishes at once without opening another. Confirming
// an untouched sheet still reports the initial colour.
TEST_F(CustomColorButtonTest, TwoQuickPressesOpenOneSheetAndTheChoiceComesBack) {
  QuillaryCustomColorButton* button = showButton(0xFF112233);
  auto first = vexa::ui::testing::observe(button->choose());
  auto second = vexa::ui::testing::observe(button->choose());
  pumpEvents();
  EXPECT_TRUE(second->done);
  EXPECT_FALSE(first->done);
  EXPECT_EQ(sheets(), 1);
  EXPECT_TRUE(button->choosing());
  EXPECT_FALSE(findByKey(button, "quillary-custom-color-button")->isEnabled());
  ASSERT_EQ(tracked, std::vector<bool>{false});  // the sheet stays over a locale change
  EXPECT_EQ(findByKey<QLineEdit>(navigator, "color-picker-hex")->text(), "112233");
  tap(find("color-picker-use"));
  pumpEvents();
  EXPECT_TRUE(first->done);
  EXPECT_EQ(chosenColors, std::vector<quint32>{0xFF112233});
  EXPECT_FALSE(button->choosing());
  EXPECT_EQ(sheets(), 0);

  // After the first sheet has closed the button can open again; cancelling completes the task and
  // adds no colour.
  auto cancelled = vexa::ui::testing::observe(button->choose());
  pumpEvents();
  tap(find("color-picker-cancel"));
  pumpEvents();
  EXPECT_TRUE(cancelled->done);
  EXPECT_EQ(chosenColors.size(), 1u);
}

// The sheet belongs to the navigator and outlives the button. Confirming it must still complete
// the task, but the callback is not called.
TEST_F(CustomColorButtonTest, AColourArrivingAfterTheButtonWentAwayIsDropped) {
  QuillaryCustomColorButton* button = showButton(0xFF112233);
  auto open = vexa::ui::testing::observe(button->choose());
  pumpEvents();
  ASSERT_EQ(sheets(), 1);
  delete button;
  tap(find("color-picker-use"));
  pumpEvents();
  EXPECT_TRUE(open->done);
  EXPECT_TRUE(chosenColors.empty());
}

// With no tool given, 0xFF112233 is custom and shows one selected swatch, while the preset
// 0xFF295CDB shows no swatch at all.
TEST_F(CustomColorButtonTest, SwatchMarksItsSelectionOnlyWhenAskedTo) {
  QuillaryCustomColorButton* custom = showButton(0xFF112233);
  const QList<QuillaryColorSwatch*> marks = custom->findChildren<QuillaryColorSwatch*>();
  ASSERT_EQ(marks.size(), 1);
  EXPECT_TRUE(marks[0]->selected());
  EXPECT_EQ(marks[0]->width(), 25);
  QuillaryCustomColorButton* preset = showButton(0xFF295CDB);
  EXPECT_TRUE(preset->findChildren<QuillaryColorSwatch*>().isEmpty());
}

}  // namespace
}  // namespace quillary_vexa::testing
