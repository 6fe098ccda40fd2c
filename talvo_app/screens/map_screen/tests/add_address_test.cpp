/*
 * Drives the address form through the fixture's navigator and checks what it stores, what it
 * refuses and what its route answers. Each test opens the form with a chosen ResolvedAddress and
 * works its fields or buttons. The outcome is then read from two places: the fixture's own cubit
 * for the stored address, and the probe in result for the value the route was popped with.
 */
#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "screens/auth/tests/page_host.h"
#include "screens/map_screen/add_address.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

class AddressForm : public PageTest {
 protected:
  // The form above a first page, as the picker pushes it; `result` gets the route's answer.
  AddAddress* open(ResolvedAddress resolved) {
    host([](QWidget* parent) { return new QWidget(parent); });
    result = vexa::ui::testing::observe(navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [this, resolved](QWidget* parent) {
          // The form writes into the fixture's cubit, not the app-wide one, so a test can read the
          // saved state directly and leaves nothing behind for the next.
          return new AddAddress(point, resolved, addresses, parent);
        })));
    // The push has to settle before current() can find the form on top.
    settle();
    return current<AddAddress>();
  }

  const GeoPoint point{30.033333, 31.233334};
  AddressCubit addresses;
  std::shared_ptr<vexa::ui::testing::TaskProbe<QVariant>> result;
};

TEST_F(AddressForm, SavesTheJoinedStreetAndDetailsThenClosesWithTrue) {
  AddAddress* page = open(ResolvedAddress(QStringLiteral("12 Tahrir Street"),
                                          QStringLiteral("Dokki"), QStringLiteral("Giza")));
  ASSERT_TRUE(page);
  page->area().edit->setText(QStringLiteral("  Dokki  "));
  page->details().edit->setText(QStringLiteral(" Floor 3 "));
  vexa::ui::testing::tap(window->findChild<TalvoButton*>(QStringLiteral("address-save")));
  settle();
  const auto* saved = std::get_if<AddressUpdated>(&addresses.state());
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (AddressUpdated{point, QStringLiteral("12 Tahrir Street, Floor 3"),
                                    QStringLiteral("Dokki"), QStringLiteral("Giza")}));
  ASSERT_TRUE(result->done);
  EXPECT_EQ(result->value, QVariant(true));
}

TEST_F(AddressForm, StreetAndCityAreRequiredTheOthersAreNot) {
  AddAddress* page = open(ResolvedAddress(QStringLiteral("  "), {}, {}));
  // Calls the save directly, without the button. The street holds two spaces, which is not empty
  // until trimmed, so this also covers the blank case.
  page->_save();
  EXPECT_TRUE(std::holds_alternative<InitalAddressState>(addresses.state()));
  const QString required = talvoUiText(QStringLiteral("address_required"));
  EXPECT_EQ(page->street().error->text(), required);
  EXPECT_EQ(page->city().error->text(), required);
  EXPECT_TRUE(page->area().error->text().isEmpty());
  EXPECT_TRUE(page->details().error->text().isEmpty());
  EXPECT_FALSE(result->done);

  page->street().edit->setText(QStringLiteral("Road 9"));
  page->city().edit->setText(QStringLiteral("Cairo"));
  page->_save();
  const auto* saved = std::get_if<AddressUpdated>(&addresses.state());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->address, QStringLiteral("Road 9"));  // blank details leave no comma
}

TEST_F(AddressForm, InputIsCutAtEachFieldsLength) {
  // The 700 characters arrive through the constructor and 600 remain; the other fields get 200 by
  // setText and keep 150. Both routes into a field are therefore covered.
  AddAddress* page = open(ResolvedAddress(QString(700, QLatin1Char('s')), {}, {}));
  EXPECT_EQ(page->street().edit->text().size(), 600);
  for (const AddAddress::Field* field : {&page->area(), &page->city(), &page->details()}) {
    field->edit->setText(QString(200, QLatin1Char('x')));
    EXPECT_EQ(field->edit->text().size(), 150);
  }
}

TEST_F(AddressForm, ChangePinClosesWithFalseAndKeepsTheAddress) {
  // An address is stored beforehand so that an unwanted write, or a reset to the initial state,
  // would show up in the final comparison.
  addresses.updateAddress(GeoPoint(1, 2), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("old"));
  const AddressState before = addresses.state();
  AddAddress* page = open(ResolvedAddress(QStringLiteral("New"), {}, QStringLiteral("Giza")));
  // The preview already holds the new pin while the caller's cubit still holds (1, 2), which shows
  // that the two are separate.
  EXPECT_EQ(addressLocation(page->preview().state()), point);
  vexa::ui::testing::tap(window->findChild<TalvoButton*>(QStringLiteral("address-change-pin")));
  settle();
  ASSERT_TRUE(result->done);
  EXPECT_EQ(result->value, QVariant(false));
  EXPECT_EQ(addresses.state(), before);
}

}  // namespace
}  // namespace talvo::testing
