/*
 * Runs the map picker against scripted map and location services, so the test decides each map
 * event and position answer. open() installs the services in the capabilities registry, pushes the
 * picker above a blank page and lets it open a map session. Tests then add events to that session
 * and read the picker's getters, its buttons and the app-wide address cubit. Those that need
 * several pickers call TearDown and SetUp by hand between them, which renews the page and the
 * cubit but not the fixture's own members.
 */
#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "screens/auth/tests/page_host.h"
#include "screens/map_screen/add_address.h"
#include "screens/map_screen/tests/scripted_map.h"
#include "screens/map_screen/user_location.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

class ScriptedLocation final : public LocationPlatformService {
 public:
  LocationPermissionState permission = LocationPermissionState::granted;
  // Left unset, currentPosition() succeeds with (30.1, 31.3), the point the granted case expects
  // the map to move to. Set it to a failure to script a machine without a position.
  std::optional<PlatformResult<GeoPoint>> position;
  QCoro::Task<PlatformResult<GeoPoint>> currentPosition() const override {
    co_return position.value_or(PlatformResult<GeoPoint>::success(GeoPoint(30.1, 31.3)));
  }
  QCoro::Task<LocationPermissionState> requestPermission() const override { co_return permission; }
  QCoro::Task<void> openSystemSettings(LocationPermissionState) const override { co_return; }
};

class Picker : public PageTest {
 protected:
  // The app-wide cubit outlives a page, and a saved address decides where the next picker opens,
  // so it is dropped after each test. The base fixture goes first because references to the cubit
  // dangle after the reset.
  void TearDown() override {
    PageTest::TearDown();
    resetAppAddressCubitForTesting();
  }

  // The picker above a first page, on a map service of the test's choice.
  UserLocation* open(std::shared_ptr<const MapPlatformService> maps = nullptr) {
    setUpHolders();
    PlatformCapabilitiesRegistry::resetForTesting();
    auto capabilities = std::make_shared<PlatformCapabilities>();
    capabilities->auth = auth;
    capabilities->device = std::make_shared<NoDeviceService>();
    // The service member is read at this moment, so a test that wants a fresh list of sessions has
    // to replace it before calling open(). A service passed in takes its place and leaves that
    // list empty.
    capabilities->map = maps ? maps : service;
    capabilities->location = locations;
    PlatformCapabilitiesRegistry::install(capabilities);
    host([](QWidget* parent) { return new QWidget(parent); });
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [](QWidget* parent) { return new UserLocation(true, AddAddressType::OTHER, parent); }));
    settle();
    return current<UserLocation>();
  }
  // at() throws if the picker has not opened session i, so a missing session fails the test
  // instead of reading past the end.
  ScriptedMapSession& session(size_t i = 0) { return *service->sessions->at(i); }
  TalvoButton* button(const char* name) { return window->findChild<TalvoButton*>(QString::fromLatin1(name)); }

  std::shared_ptr<ScriptedMapService> service = std::make_shared<ScriptedMapService>();
  std::shared_ptr<ScriptedLocation> locations = std::make_shared<ScriptedLocation>();
  // Texts made at run time, as the map's replies are: a literal's text is never freed, so a
  // reference lost on the way to the form would go unseen.
  const ResolvedAddress tahrir{QString::fromUtf8("Tahrir Square"), QString::fromUtf8("Downtown"),
                               QString::fromUtf8("Cairo")};
};

TEST_F(Picker, OpensOnTheSavedPointOrOnCairo) {
  open();
  EXPECT_EQ(session().request, (MapRequest{UserLocation::cairoFallback(), true}));
  EXPECT_EQ(UserLocation::cairoFallback(), GeoPoint(30.033333, 31.233334));
  // Starts over within one test body: the first half ran without a saved address and got the Cairo
  // point, the second needs a new page and a saved one.
  TearDown();
  SetUp();
  setUpHolders();
  appAddressCubit().updateAddress(GeoPoint(29.97, 31.13), {}, {}, QStringLiteral("Giza"));
  // The old service still lists the first picker's session at index 0. With a new one, session()
  // means the second picker's.
  service = std::make_shared<ScriptedMapService>();
  open();
  EXPECT_EQ(session().request, (MapRequest{GeoPoint(29.97, 31.13), true}));
}

TEST_F(Picker, EventsChangeTheStateRowByRow) {
  UserLocation* page = open();
  EXPECT_TRUE(page->loading());
  const GeoPoint moved(30.05, 31.24);
  struct Row {
    const char* what;
    MapSessionEvent event;
    bool loading, ready, error, point, address, unresolved;
  };
  // The rows build on each other, each applied to the state the previous one left. A camera move
  // keeps a point but drops the address, since the text belonged to the old place. A geocoding
  // failure keeps the map usable and only marks the address unresolved, while another failure code
  // clears everything. The repeated selection puts a point and an address back first, so the last
  // row proves that they are cleared.
  const Row rows[] = {
      {"ready", MapReady{}, false, true, false, false, false, false},
      {"selection", MapSelectionChanged{moved, tahrir}, false, true, false, true, true, false},
      {"camera", MapCameraChanged{GeoPoint(30.06, 31.25)}, false, true, false, true, false, false},
      {"geocoding", MapSessionFailed{QStringLiteral("geocoding_failed"), QStringLiteral("none")},
       false, true, false, true, false, true},
      {"selection again", MapSelectionChanged{moved, tahrir}, false, true, false, true, true, false},
      {"failure", MapSessionFailed{QStringLiteral("map_crashed"), QStringLiteral("Gone.")},
       false, false, true, false, false, false},
  };
  for (const Row& row : rows) {
    session().add(row.event);
    EXPECT_EQ(page->loading(), row.loading) << row.what;
    EXPECT_EQ(page->mapReady(), row.ready) << row.what;
    EXPECT_EQ(page->mapError().has_value(), row.error) << row.what;
    EXPECT_EQ(page->selectedPoint().has_value(), row.point) << row.what;
    EXPECT_EQ(page->resolvedAddress().has_value(), row.address) << row.what;
    EXPECT_EQ(page->addressUnresolved(), row.unresolved) << row.what;
    // Confirm follows the resolved address.
    EXPECT_EQ(button("map-confirm")->isEnabledForTaps(), row.address) << row.what;
  }
  // With the address gone after the failure, the line returns to its prompt instead of keeping the
  // last address.
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("map-selected-address"))->text(),
            talvoUiText(QStringLiteral("address_choose_pin")));
  EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("map-error"))->isVisible());
}

// The look-up may answer in English on an Arabic page: the line still starts where the page does.
TEST_F(Picker, TheChosenAddressSitsAtTheStartOfItsBarInEitherDirection) {
  open();
  session().add(MapSelectionChanged{GeoPoint(30.05, 31.24), tahrir});
  auto* line = window->findChild<QLabel*>(QStringLiteral("map-selected-address"));
  ASSERT_TRUE(line);
  for (const auto& [direction, start] : {std::pair(Qt::RightToLeft, Qt::AlignRight),
                                         std::pair(Qt::LeftToRight, Qt::AlignLeft)}) {
    window->setLayoutDirection(direction);
    settle();
    // Qt mirrors left and right in a right-to-left widget unless AlignAbsolute is set, so
    // AlignRight alone would put the line on the left of an Arabic page. The flag is therefore
    // part of the expected value.
    EXPECT_EQ(line->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute),
              start | Qt::AlignAbsolute)
        << direction;
  }
}

TEST_F(Picker, AfterARetryTheFailedSessionsEventsAreDropped) {
  UserLocation* page = open();
  session(0).add(MapSessionFailed{QStringLiteral("map_crashed"), QStringLiteral("Gone.")});
  ASSERT_TRUE(page->mapError());
  (void)page->_openMap();
  settle();
  ASSERT_EQ(service->sessions->size(), 2u);
  // Reopening closes the failed session as well as adding a second one.
  EXPECT_TRUE(session(0).closed);
  // The old session can still send events after its close. This one must leave no address, while
  // the same kind of event from session 1 is taken.
  session(0).add(MapSelectionChanged{GeoPoint(1, 1), tahrir});
  EXPECT_FALSE(page->resolvedAddress());
  session(1).add(MapSelectionChanged{GeoPoint(2, 2), tahrir});
  EXPECT_EQ(page->selectedPoint(), GeoPoint(2, 2));
}

TEST_F(Picker, ConfirmOpensOneFormAndOnlyASavedFormClosesThePicker) {
  UserLocation* page = open();
  session().add(MapSelectionChanged{GeoPoint(30.05, 31.24), tahrir});
  (void)page->_confirmSelection();
  (void)page->_confirmSelection();
  settle();
  // The three routes are the first page, the picker and a single form: the second confirm, made
  // before the first had settled, pushed nothing.
  EXPECT_EQ(routeCount(), 3);
  ASSERT_TRUE(current<AddAddress>());
  // The same answer the form's change-pin button gives.
  navigator->pop(QVariant(false));
  settle();
  EXPECT_EQ(current<UserLocation>(), page);
  // The selection survives the return and the opening flag is down again, so the student can
  // confirm the same pin a second time, as the next step does.
  EXPECT_TRUE(page->resolvedAddress());
  EXPECT_FALSE(page->openingDetails());

  (void)page->_confirmSelection();
  settle();
  AddAddress* form = current<AddAddress>();
  ASSERT_TRUE(form);
  form->_save();
  settle();
  // The form's true closes the picker as well, so only the first page remains.
  EXPECT_EQ(routeCount(), 1);
  const auto* saved = std::get_if<AddressUpdated>(&appAddressCubit().state());
  ASSERT_TRUE(saved);
  // The details were left blank, so the saved text is the formatted address alone.
  EXPECT_EQ(saved->address, QStringLiteral("Tahrir Square"));
}

TEST_F(Picker, SettingsShowsOnlyForARefusalForeverOrTheServiceOff) {
  struct Case {
    LocationPermissionState permission;
    bool settings;
  };
  for (const Case& c : {Case{LocationPermissionState::denied, false},
                        Case{LocationPermissionState::deniedForever, true},
                        Case{LocationPermissionState::serviceDisabled, true}}) {
    locations->permission = c.permission;
    service = std::make_shared<ScriptedMapService>();
    UserLocation* page = open();
    session().add(MapReady{});
    ASSERT_TRUE(button("map-use-location")->isEnabledForTaps());
    runTask(page->_useCurrentLocation());
    // isVisibleTo asks whether the button would show if the window did, so the result does not
    // depend on the window itself being on screen.
    EXPECT_EQ(button("map-settings-action")->isVisibleTo(window.get()), c.settings);
    // The scripted position is still a success here, so an empty list shows that the refusal ended
    // the flow before the map was moved.
    EXPECT_TRUE(session().moves.empty());
    TearDown();
    SetUp();
  }
  // The location service is a fixture member that the manual TearDown and SetUp leave alone, so
  // the last refusal would otherwise still apply.
  locations->permission = LocationPermissionState::granted;
  service = std::make_shared<ScriptedMapService>();
  UserLocation* page = open();
  session().add(MapReady{});
  runTask(page->_useCurrentLocation());
  EXPECT_EQ(session().moves, std::vector<GeoPoint>{GeoPoint(30.1, 31.3)});
}

// A machine without a position to give says so and points to the pin, not to the network.
TEST_F(Picker, WithoutAPositionTheStudentIsToldToMoveThePin) {
  for (const char* code : {"location_unavailable", "location_timeout"}) {
    SCOPED_TRACE(code);
    service = std::make_shared<ScriptedMapService>();
    locations->position = PlatformResult<GeoPoint>::failure(
        QString::fromLatin1(code), QStringLiteral("The current location is unavailable."), true);
    UserLocation* page = open();
    session().add(MapReady{});
    runTask(page->_useCurrentLocation());
    settle();
    auto* bar = window->findChild<QWidget*>(QStringLiteral("vexa-snack-bar"));
    auto* label = bar ? bar->findChild<QLabel*>() : nullptr;
    ASSERT_TRUE(label) << "no message came";
    // The bar shows the app's own translated text, not the message carried by the failure.
    EXPECT_EQ(label->text(), talvoUiText(QStringLiteral("address_location_unavailable")));
    EXPECT_FALSE(button("map-settings-action")->isVisibleTo(window.get()));
    EXPECT_TRUE(session().moves.empty());
    TearDown();
    SetUp();
  }
}

TEST_F(Picker, WithoutAMapsKeyTheErrorPanelShows) {
  // The scripted service is not installed here, so session() would throw; the outcome is polled
  // for through the page instead.
  UserLocation* page = open(std::make_shared<WindowsMapPlatformService>(QString()));
  ASSERT_TRUE(waitFor([page] { return page->mapError().has_value(); }));
  EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("map-error"))->isVisible());
  EXPECT_FALSE(button("map-confirm")->isEnabledForTaps());
  EXPECT_FALSE(button("map-use-location")->isEnabledForTaps());
}

}  // namespace
}  // namespace talvo::testing
