#pragma once

class QWidget;

namespace talvo {
struct AppEntryOptions;
}

namespace talvo::testing {

// The privacy and hostile-server roads of the real app, driven from inside its process.
// TALVO_TEST_HARNESS names the road: "secrets" (signs in with TALVO_TEST_PLANTED_EMAIL and
// TALVO_TEST_PLANTED_PASSWORD, browses to a book, downloads and opens it, saves a note and
// waits for its upload), "secrets_browser" (the same after the browser sign-in, the browser
// played by the driver, choosing the account of TALVO_TEST_PLANTED_UID), "signed_in" (a later
// start reaches the home with the kept session) or "hostile_<family>" ("hostile_signin",
// "hostile_inbox", "hostile_subject", "hostile_reader"), which scripts each hostile reply on
// the family's route through the backend's control routes and checks the screen's error state.
// TALVO_TEST_OUT, TALVO_TEST_SUFFIX and result.txt as for the start-up driver;
// TALVO_TEST_MONITORING_DSN sends monitoring events to the test's backend. Does nothing
// without TALVO_TEST_HARNESS.
void startHarnessDriver(QWidget* rootView, AppEntryOptions& options);

}  // namespace talvo::testing
