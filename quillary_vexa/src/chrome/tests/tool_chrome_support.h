/*
 * Lays the ground for the chrome tests: a window fixture that owns one preferences object, helpers
 * that change it and then pump events, and a reader of the icons under a widget. A test builds its
 * widgets on the preferences, calls select or patch, and can check the widgets as soon as the call
 * returns.
 */
#pragma once

#include "chrome/icons.h"
#include "chrome_test_support.h"
#include "model/tool_preferences.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace quillary_vexa::testing {

inline QCoro::Task<void> acceptEveryTool(QuillaryTool, QuillaryToolStyle) { co_return; }

// A chrome window with tool preferences whose engine accepts every change at once.
class ToolChromeTest : public ChromeWindowTest {
 protected:
  void SetUp() override {
    ChromeWindowTest::SetUp();
    preferences = std::make_unique<QuillaryToolPreferences>(&acceptEveryTool, QuillaryTool::pen);
  }
  void TearDown() override {
    // The preferences go last, since the docks and palettes built by the tests hold a raw pointer
    // to them.
    ChromeWindowTest::TearDown();
    preferences.reset();
  }

  void select(QuillaryTool tool) {
    (void)preferences->select(tool);
    vexa::ui::testing::pumpEvents();
  }
  void patch(QuillaryTool tool, QuillaryToolStylePatch change) {
    (void)preferences->patchStyle(tool, change);
    vexa::ui::testing::pumpEvents();
  }

  // Every tool, sticky notes included, for the dock's nine-tool cases.
  static QuillaryChromeConfiguration nineTools() {
    QuillaryChromeConfiguration::Settings settings;
    settings.tools = {QuillaryTool::pen,    QuillaryTool::marker,  QuillaryTool::shapes,
                      QuillaryTool::eraser, QuillaryTool::select,  QuillaryTool::hand,
                      QuillaryTool::textBox, QuillaryTool::tape,   QuillaryTool::stickyNote};
    return QuillaryChromeConfiguration(settings);
  }

  static std::vector<QuillaryIconSymbol> symbolsIn(const QWidget* widget) {
    std::vector<QuillaryIconSymbol> out;
    // findChildren walks the whole subtree, so icons nested in inner buttons count too.
    for (const QuillarySymbolIcon* icon : widget->findChildren<QuillarySymbolIcon*>()) out.push_back(icon->symbol());
    return out;
  }

  std::unique_ptr<QuillaryToolPreferences> preferences;
};

}  // namespace quillary_vexa::testing
