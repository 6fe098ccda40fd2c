/*
 * Checks how the map preview follows an address cubit: which changes reopen its map, which session
 * it listens to and when it closes one. The fixture installs a scripted map service, and the tests
 * build the widget on holder and pump events so that opening and closing can run. Sessions collect
 * in the service's list in the order they were requested, so an index tells a replaced map from
 * the current one.
 */
#include "capabilities/platform_capabilities.h"
#include "screens/map_screen/tests/scripted_map.h"
#include "screens/map_screen/view_map_widget.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace talvo::testing {
namespace {

class MapPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::ui::testing::ensureApplication();
    PlatformCapabilitiesRegistry::resetForTesting();
    auto capabilities = std::make_shared<PlatformCapabilities>();
    capabilities->map = service;
    PlatformCapabilitiesRegistry::install(capabilities);
  }
  void TearDown() override { PlatformCapabilitiesRegistry::resetForTesting(); }

  std::vector<std::shared_ptr<ScriptedMapSession>>& sessions() { return *service->sessions; }

  std::shared_ptr<ScriptedMapService> service = std::make_shared<ScriptedMapService>();
  // Outlives the previews, which are locals of the test bodies, so the cubit they follow stays
  // valid until they are gone.
  AddressCubit holder;
};

TEST_F(MapPreview, WithoutALocationNoMapOpens) {
  ViewMapWidget preview(true, holder);
  // Pumped first, so that a map opened by queued work would be seen in the list.
  vexa::ui::testing::pumpEvents();
  EXPECT_TRUE(sessions().empty());
  EXPECT_EQ(preview.error(), QStringLiteral("No saved location is available."));
  EXPECT_FALSE(preview.showsMap());
}

TEST_F(MapPreview, FollowsThePointAndTheAddressTextButNotTheAreaOrCity) {
  const GeoPoint tahrir(30.044, 31.235);
  holder.updateAddress(tahrir, QStringLiteral("Downtown"), QStringLiteral("Cairo"),
                       QStringLiteral("Tahrir Square"));
  ViewMapWidget preview(true, holder);
  vexa::ui::testing::pumpEvents();
  ASSERT_EQ(sessions().size(), 1u);
  EXPECT_EQ(sessions()[0]->request, (MapRequest{tahrir, false}));
  sessions()[0]->add(MapReady{});
  EXPECT_TRUE(preview.showsMap());

  struct Step {
    const char* what;
    GeoPoint point;
    QString area, city, address;
    size_t sessionsAfter;
  };
  // The steps accumulate, and sessionsAfter is the total so far. The first changes only area and
  // city and stays at 1, the second only the address text and gives 2, the third only the point
  // and gives 3.
  const Step steps[] = {
      {"area and city only", tahrir, "Garden City", "Giza", "Tahrir Square", 1},
      {"new address text", tahrir, "Garden City", "Giza", "Tahrir Square, gate 2", 2},
      {"new point", GeoPoint(30.05, 31.24), "Garden City", "Giza", "Tahrir Square, gate 2", 3},
  };
  for (const Step& step : steps) {
    holder.updateAddress(step.point, step.area, step.city, step.address);
    vexa::ui::testing::pumpEvents();
    EXPECT_EQ(sessions().size(), step.sessionsAfter) << step.what;
    // The preview has to hold the newest session, not merely have asked for it.
    EXPECT_EQ(preview.session(), sessions().back()) << step.what;
  }
  // Every session but the current one was closed when the map reopened.
  EXPECT_TRUE(sessions()[0]->closed);
  EXPECT_TRUE(sessions()[1]->closed);
  EXPECT_FALSE(sessions()[2]->closed);

  // Events of a replaced session no longer reach the preview.
  sessions()[1]->add(MapSessionFailed{QStringLiteral("x"), QStringLiteral("late")});
  EXPECT_FALSE(preview.error());
  sessions()[2]->add(MapSessionFailed{QStringLiteral("map_gone"), QStringLiteral("The map stopped.")});
  EXPECT_EQ(preview.error(), QStringLiteral("The map stopped."));
  EXPECT_FALSE(preview.showsMap());
}

// A web map has one view, and its page dies with it: the preview keeps the view it was given
// through the session's events, and never asks for another.
TEST_F(MapPreview, KeepsTheSessionsViewOnceTheMapIsReady) {
  holder.updateAddress(GeoPoint(30, 31), {}, {}, QStringLiteral("Home"));
  ViewMapWidget preview(true, holder);
  vexa::ui::testing::pumpEvents();
  ASSERT_EQ(sessions().size(), 1u);
  // The view is already in place before MapReady arrives. The guarded pointer turns null if that
  // widget is deleted, so a view swapped for a new one would be noticed below.
  const QPointer<QWidget> first = preview.findChild<QWidget*>(QStringLiteral("scripted-map-view"));
  ASSERT_TRUE(first);
  sessions()[0]->add(MapReady{});
  // A repeated ready event gives the preview a second chance to build another view; the count of
  // one shows that it does not.
  sessions()[0]->add(MapReady{});
  vexa::ui::testing::pumpEvents();
  EXPECT_TRUE(first);
  EXPECT_EQ(preview.findChildren<QWidget*>(QStringLiteral("scripted-map-view")).size(), 1);
  EXPECT_TRUE(preview.showsMap());
}

// A web map's close may wait for an answer of its page, which goes with the view the preview
// has just dropped: the new point's map must not wait behind it.
TEST_F(MapPreview, ANewPointOpensItsMapWhileTheOldOneIsStillClosing) {
  holder.updateAddress(GeoPoint(30, 31), {}, {}, QStringLiteral("Home"));
  ViewMapWidget preview(true, holder);
  vexa::ui::testing::pumpEvents();
  ASSERT_EQ(sessions().size(), 1u);
  sessions()[0]->add(MapReady{});
  // Set before the address changes, so the close that follows stays pending until closeDone
  // completes.
  sessions()[0]->holdClose = true;
  holder.updateAddress(GeoPoint(30.05, 31.24), {}, {}, QStringLiteral("Work"));
  vexa::ui::testing::pumpEvents();
  // The scripted session raises this flag as soon as close() is called, so it means the close has
  // begun, not that it has ended.
  EXPECT_TRUE(sessions()[0]->closed);
  ASSERT_EQ(sessions().size(), 2u);
  EXPECT_EQ(sessions()[1]->request, (MapRequest{GeoPoint(30.05, 31.24), false}));
  sessions()[1]->add(MapReady{});
  EXPECT_TRUE(preview.showsMap());
  // The old close ending late changes nothing.
  sessions()[0]->closeDone.complete();
  vexa::ui::testing::pumpEvents();
  EXPECT_EQ(preview.session(), sessions()[1]);
  EXPECT_TRUE(preview.showsMap());
}

TEST_F(MapPreview, AFailedOpenLeavesTheBackgroundAndClosingTheWidgetClosesItsSession) {
  holder.updateAddress(GeoPoint(30, 31), {}, {}, QStringLiteral("Home"));
  // The scripted service records a session even when it answers with a failure. This first preview
  // therefore takes index 0, and the one built after the reset gets index 1.
  service->failure = QStringLiteral("maps_key_missing");
  {
    ViewMapWidget preview(true, holder);
    vexa::ui::testing::pumpEvents();
    EXPECT_EQ(preview.error(), QStringLiteral("Scripted."));
    EXPECT_FALSE(preview.showsMap());
  }
  service->failure.reset();
  {
    ViewMapWidget preview(true, holder);
    vexa::ui::testing::pumpEvents();
    ASSERT_EQ(sessions().size(), 2u);
  }
  // The preview is destroyed at the end of the block above; pumping lets any queued part of its
  // close run before the check.
  vexa::ui::testing::pumpEvents();
  EXPECT_TRUE(sessions()[1]->closed);
}

}  // namespace
}  // namespace talvo::testing
