// The address form in a real window, in English and Arabic, with a required field left blank;
// the screenshots land in the build folder for a person to look at.
#include "screens/auth/tests/page_host.h"
#include "capabilities/platform_capabilities.h"
#include "screens/map_screen/add_address.h"
#include "screens/map_screen/tests/scripted_map.h"
#include "screens/map_screen/user_location.h"
#include "state/app_bloc.h"
#include "state/language_cubit.h"
#include "theme/talvo_fonts.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

// Runs each test once per language; the parameter is the language code, which the tests compare
// with "ar" to pick their texts and the expected direction.
class AddressWindow : public PageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    locale = QString::fromLatin1(GetParam());
    loadTalvoFonts(*bundle);
    setUpHolders();
    // Puts the application's language in line with the test's locale, so page texts and layout
    // direction follow the parameter.
    AppBloc::languageCubit().onUpdate(Locale(locale));
  }
  // The holder given to the form, owned by the test so that it outlives the page.
  AddressCubit addresses;
};

TEST_P(AddressWindow, TheFormWithTheResolvedAddress) {
  const bool arabic = locale == QLatin1String("ar");
  const ResolvedAddress resolved(
      arabic ? QString::fromUtf8("١٢ شارع التحرير") : QStringLiteral("12 Tahrir Street"),
      arabic ? QString::fromUtf8("الدقي") : QStringLiteral("Dokki"), QString());
  host([&](QWidget* parent) {
    return new AddAddress(GeoPoint(30.033333, 31.233334), resolved, addresses, parent);
  }, QSize(900, 860));
  EXPECT_EQ(window->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
  auto* page = current<AddAddress>();
  ASSERT_TRUE(page);
  page->_save();  // the city is blank: its message shows
  settle();
  EXPECT_TRUE(page->city().error->isVisible());
  // The fields sit in the same column as the save button under them, in a wide window too.
  for (const int width : {900, 1400}) {
    window->resize(width, 860);
    settle();
    // Gives a widget's left edge in window coordinates and its width. The two widgets can have
    // different parents, so their own x values could not be compared.
    const auto span = [&](QWidget* w) {
      return std::pair(w->mapTo(window.get(), QPoint(0, 0)).x(), w->width());
    };
    EXPECT_EQ(span(page->street().edit), span(page->findChild<QWidget*>(QStringLiteral("address-save"))))
        << width;
  }
  // Back to the first size, so the screenshot does not depend on the last width tried.
  window->resize(900, 860);
  settle();
  const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/address_form_") + locale +
                       QStringLiteral(".png");
  EXPECT_FALSE(vexa::ui::testing::screenshot(window.get(), path).isNull());
  EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(AddressWindow, ThePickerWithAResolvedPoint) {
  const bool arabic = locale == QLatin1String("ar");
  auto maps = std::make_shared<ScriptedMapService>();
  // The scripted map has to be installed before the page is hosted, because the UserLocation
  // constructor already opens a map. No location service is set, as the test presses neither
  // button that needs one.
  PlatformCapabilitiesRegistry::resetForTesting();
  auto capabilities = std::make_shared<PlatformCapabilities>();
  capabilities->auth = auth;
  capabilities->device = std::make_shared<NoDeviceService>();
  capabilities->map = maps;
  PlatformCapabilitiesRegistry::install(capabilities);
  host([](QWidget* parent) { return new UserLocation(true, AddAddressType::OTHER, parent); },
       QSize(900, 860));
  // The constructor must have opened exactly one session; the assertion also guards the at(0)
  // calls below.
  ASSERT_EQ(maps->sessions->size(), 1u);
  // The test plays the map's part: ready ends the loading state, and the selection brings the
  // address without which canConfirm stays false.
  maps->sessions->at(0)->add(MapReady{});
  maps->sessions->at(0)->add(MapSelectionChanged{
      UserLocation::cairoFallback(),
      ResolvedAddress(arabic ? QString::fromUtf8("ميدان التحرير، وسط البلد، القاهرة")
                             : QStringLiteral("Tahrir Square, Downtown, Cairo"),
                      QString(), QString())});
  settle();
  EXPECT_TRUE(current<UserLocation>()->canConfirm());
  // The locale is part of the name, so the second language does not overwrite the first one's
  // picture.
  const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/map_picker_") + locale +
                       QStringLiteral(".png");
  EXPECT_FALSE(vexa::ui::testing::screenshot(window.get(), path).isNull());
  EXPECT_TRUE(QFileInfo::exists(path));
}

// Two tests in two languages give four runs.
INSTANTIATE_TEST_SUITE_P(Languages, AddressWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
