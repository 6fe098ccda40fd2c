#pragma once

class QWidget;

namespace talvo::testing {

// Drives the real app from inside its process as the start-up test asks through the
// environment: TALVO_TEST_DRIVER names the road (a table filled by StartupTestRoad lines, see
// startup_test_road.h), TALVO_TEST_PHASE the phase of a road that spans several runs,
// TALVO_TEST_OUT the folder for screenshots and "result.txt" ("OK", or "FAIL" and the step),
// TALVO_TEST_SUFFIX the screenshots' language suffix; "intro-painted.txt" there holds the
// CLOCK_REALTIME microseconds of the intro's first paint. Does nothing without TALVO_TEST_DRIVER.
void startStartupTestDriver(QWidget* rootView);

}  // namespace talvo::testing
