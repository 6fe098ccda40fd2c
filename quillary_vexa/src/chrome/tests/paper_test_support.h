/*
 * Gives paper tests a chrome window and UX preferences over an in-memory store, with a virtual
 * clock that runs queued work when settle() flushes it.
 */
#pragma once

#include "chrome_test_support.h"
#include "model/ux_preferences.h"
#include "testing/memory_ux_store.h"
#include "utils/json.h"
#include "utils/virtual_clock.h"

#include <memory>

namespace quillary_vexa::testing {

// A chrome window with loaded UX preferences over the store double.
class PaperChromeTest : public ChromeWindowTest {
 protected:
  void SetUp() override {
    ChromeWindowTest::SetUp();
    store = std::make_shared<MemoryQuillaryUxStore>(clock);
    ux = std::make_unique<QuillaryUxPreferences>(store, clock);
    (void)ux->load();
    settle();
  }
  void TearDown() override {
    // The window part goes first, since pickers in it were given ux as a raw pointer.
    ChromeWindowTest::TearDown();
    ux.reset();
  }
  void settle() {
    clock.flush();
    vexa::ui::testing::pumpEvents();
  }
  static talvo::Json json(const char* text) { return talvo::Json::parse(text); }

  talvo::VirtualClock clock;
  std::shared_ptr<MemoryQuillaryUxStore> store;
  std::unique_ptr<QuillaryUxPreferences> ux;
};

}  // namespace quillary_vexa::testing
