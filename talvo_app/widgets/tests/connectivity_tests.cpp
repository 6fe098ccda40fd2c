/*
 * Checks how the connectivity banner reacts to reports and how network readings become such
 * reports. The fixture emits the source's changed signal by hand and moves manual timers forward,
 * so the slides and the two-second hold run without real waiting. A table covers the mapping from
 * reachability and medium, and the last test asks the source directly.
 */
#include "design_system/talvo_motion.h"
#include "theme/talvo_colors.h"
#include "widgets/connectivity_indicator.h"

#include "vexa/asset_bundle.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/testing/manual_timers.h"
#include "vexa/ui/testing/ui_test_support.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

using R = ConnectivityResult;

// The window is declared after the timers and the source, so it is destroyed first, while both
// still exist for the widgets inside it.
class Connectivity : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::ui::testing::ensureApplication();
    window = std::make_unique<QWidget>();
    provideMotionTimers(window.get(), timers);
    page = new QWidget;
    indicator = new ConnectivityIndicator(page, &source, window.get());
    indicator->resize(800, 600);
    window->show();
    vexa::ui::testing::pumpEvents();
  }
  void send(ConnectivityEvent event) { emit source.changed(event); }
  void advance(int ms) { vexa::ui::testing::advance(timers, std::chrono::milliseconds(ms)); }
  bool shown() const { return indicator->banner()->isVisible() && indicator->bannerProgress() > 0; }

  vexa::ui::testing::ManualUiTimers timers;
  ConnectivitySource source;
  std::unique_ptr<QWidget> window;
  QWidget* page = nullptr;
  ConnectivityIndicator* indicator = nullptr;
};

TEST_F(Connectivity, OfflineSlidesInRedAndOnlineSlidesOutGreenAfterTwoSeconds) {
  EXPECT_FALSE(indicator->banner()->isVisible());
  EXPECT_EQ(page->y(), 0);
  send({R::none});
  EXPECT_TRUE(indicator->offline());
  advance(300);
  EXPECT_DOUBLE_EQ(indicator->bannerProgress(), 1.0);
  EXPECT_EQ(indicator->bannerColor(), QColor::fromRgba(TalvoColors::offlineRed));
  EXPECT_EQ(indicator->bannerText(), QStringLiteral("لا يوجد اتصال بالإنترنت"));
  EXPECT_EQ(indicator->banner()->y(), 0);
  EXPECT_EQ(page->y(), indicator->banner()->height());

  send({R::wifi});
  EXPECT_FALSE(indicator->offline());
  EXPECT_EQ(indicator->bannerColor(), QColor::fromRgba(TalvoColors::onlineGreen));
  EXPECT_EQ(indicator->bannerText(), QStringLiteral("تم استعادة الاتصال"));
  // The hold lasts 2000 ms from the online report: at 1990 the banner is still fully out, and the
  // next 310 ms cover the last 10 of the hold and the 300 ms slide.
  advance(1990);
  EXPECT_DOUBLE_EQ(indicator->bannerProgress(), 1.0);
  advance(10 + 300);
  EXPECT_DOUBLE_EQ(indicator->bannerProgress(), 0.0);
  EXPECT_FALSE(indicator->banner()->isVisible());
  EXPECT_EQ(page->y(), 0);
}

TEST_F(Connectivity, NoneBesideAnotherKindIsOfflineAndRepeatsDoNothing) {
  send({R::wifi, R::none});
  EXPECT_TRUE(indicator->offline());
  advance(300);
  // The same report again must not restart the slide, so progress is still 1.0 without moving the
  // timers.
  send({R::wifi, R::none});
  EXPECT_TRUE(indicator->offline());
  EXPECT_DOUBLE_EQ(indicator->bannerProgress(), 1.0);
  // Another online kind after online changes nothing either.
  send({R::ethernet});
  send({R::wifi});
  EXPECT_FALSE(indicator->offline());
}

TEST_F(Connectivity, OfflineAgainWithinTheTwoSecondsKeepsItRed) {
  send({R::none});
  advance(300);
  send({R::wifi});
  advance(1000);
  send({R::none});
  // This ends 4000 ms after the online report, well past its 2000 ms hold, so a hide left over
  // from that report would show here.
  advance(3000);
  EXPECT_TRUE(indicator->offline());
  EXPECT_DOUBLE_EQ(indicator->bannerProgress(), 1.0);
  EXPECT_EQ(indicator->bannerColor(), QColor::fromRgba(TalvoColors::offlineRed));
}

TEST(ConnectivityReading, TheTransportMediumNamesTheKind) {
  using Reach = QNetworkInformation::Reachability;
  using Medium = QNetworkInformation::TransportMedium;
  // Disconnected gives none even with a WiFi medium. Otherwise the medium names the kind, with
  // Site treated like Online, and Bluetooth or an unknown medium giving other.
  const struct {
    Reach reachability;
    Medium medium;
    ConnectivityEvent event;
  } rows[] = {
      {Reach::Online, Medium::WiFi, {R::wifi}},
      {Reach::Site, Medium::WiFi, {R::wifi}},
      {Reach::Online, Medium::Ethernet, {R::ethernet}},
      {Reach::Online, Medium::Cellular, {R::mobile}},
      {Reach::Online, Medium::Bluetooth, {R::other}},
      {Reach::Unknown, Medium::Unknown, {R::other}},
      {Reach::Disconnected, Medium::WiFi, {R::none}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(connectivityEventOf(row.reachability, row.medium), row.event)
        << int(row.reachability) << " " << int(row.medium);
}

// Before the first report the answer is empty. Asking twice shows that reading does not use the
// report up.
TEST_F(Connectivity, AskingAPlainSourceAnswersTheLastReport) {
  EXPECT_TRUE(runTask(source.checkConnectivity()).empty());
  send({R::wifi, R::vpn});
  EXPECT_EQ(runTask(source.checkConnectivity()), (ConnectivityEvent{R::wifi, R::vpn}));
  EXPECT_EQ(runTask(source.checkConnectivity()), (ConnectivityEvent{R::wifi, R::vpn}));  // still
}

}  // namespace
}  // namespace talvo::testing
