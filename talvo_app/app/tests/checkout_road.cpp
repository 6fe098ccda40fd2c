// A book bought through the real screens: sign in, library → module → its second subject
// (not bought yet) → the demo's "Analytical Methods" (book 3) → its details page → the cart → the checkout → the delivery point on the
// map (tiles and the address from the demo backend) → the address form → the order placed.
// Screenshots "checkout_<step>_<lang>.png"; "ordered=1" in notes.txt once the order went.

#include "app/tests/harness_shell.h"
#include "app/tests/reader_road.h"
#include "app/tests/startup_test_road.h"

#include "design_system/talvo_form_text.h"

#include <QLabel>

namespace talvo::testing {
namespace {

constexpr int kCheckoutBookId = 3;  // "Analytical Methods", in a subject the demo student has not bought
constexpr int kMapLimitMs = 60000;

class Checkout {
 public:
  explicit Checkout(RoadDriver& d) : d_(d) {}

  std::vector<RoadStep> steps() {
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("checkout"));
    toSubject(d_, steps, QStringLiteral("checkout"), false, 1);
    steps.push_back({QStringLiteral("subject page"),
                     [this] { return book(QStringLiteral("subject-book-main")) != nullptr; },
                     [this] { tapInView(book(QStringLiteral("subject-book-main"))); }});
    steps.push_back({QStringLiteral("book details"), d_.shown(QStringLiteral("book-details-add")),
                     [this] {
                       d_.shot(QStringLiteral("checkout_book"));
                       d_.tapKey(QStringLiteral("book-details-add"));
                     }});
    steps.push_back({QStringLiteral("added to the cart"),
                     d_.shown(QStringLiteral("book-added-go-cart")),
                     [this] { d_.tapKey(QStringLiteral("book-added-go-cart")); }});
    steps.push_back({QStringLiteral("cart"), d_.shown(QStringLiteral("cart-continue")), [this] {
                       d_.shot(QStringLiteral("checkout_cart"));
                       d_.tapKey(QStringLiteral("cart-continue"));
                     }});
    steps.push_back({QStringLiteral("payment"), d_.shown(QStringLiteral("checkout-choose-location")),
                     [this] {
                       d_.shot(QStringLiteral("checkout_payment"));
                       d_.tapKey(QStringLiteral("checkout-choose-location"));
                     }});
    // The map opens on the default point, which the demo's look-up resolves.
    steps.push_back({QStringLiteral("map"),
                     [this] {
                       QWidget* confirm = d_.visibleByKey(QStringLiteral("map-confirm"));
                       return confirm && confirm->isEnabled() && !selectedAddress().isEmpty();
                     },
                     [this] {
                       d_.note(QStringLiteral("map_address=") + selectedAddress());
                       d_.shot(QStringLiteral("checkout_map"));
                       d_.tapKey(QStringLiteral("map-confirm"));
                     },
                     kMapLimitMs});
    steps.push_back({QStringLiteral("address form"), d_.shown(QStringLiteral("address-save")),
                     [this] {
                       d_.shot(QStringLiteral("checkout_address_form"));
                       d_.tapKey(QStringLiteral("address-save"));
                     }});
    steps.push_back({QStringLiteral("address chosen"),
                     [this] {
                       return d_.visibleByKey(QStringLiteral("checkout-address-text")) &&
                              !d_.visibleByKey(QStringLiteral("UserLocation"));
                     },
                     [this] {
                       d_.shot(QStringLiteral("checkout_address"));
                       d_.tapKey(QStringLiteral("checkout-confirm"));
                     }});
    steps.push_back({QStringLiteral("order placed"),
                     [this] {
                       return cartQuantity() == 0 &&
                              !d_.visibleByKey(QStringLiteral("PaymentScreen")) && successShown();
                     },
                     [this] {
                       d_.shot(QStringLiteral("checkout_success"));
                       d_.note(QStringLiteral("ordered=1"));
                     }});
    return steps;
  }

 private:
  QWidget* book(const QString& key) const { return subjectBookCard(d_, kCheckoutBookId, key); }

  // The picker's address line once the map resolved one (not its hints).
  QString selectedAddress() const {
    auto* label = qobject_cast<QLabel*>(d_.visibleByKey(QStringLiteral("map-selected-address")));
    if (!label) return {};
    const QString text = label->text();
    if (text == talvoUiText(QStringLiteral("address_choose_pin")) ||
        text == talvoUiText(QStringLiteral("address_point_unresolved"))) {
      return {};
    }
    return text;
  }

  bool successShown() const {
    const QString text = talvoUiText(QStringLiteral("checkout_success"));
    QWidget* top = d_.window();
    if (!top) return false;
    for (QLabel* label : top->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == text) return true;
    }
    return false;
  }

  RoadDriver& d_;
};

const StartupTestRoad kCheckout{"checkout", roadSteps<Checkout>};

}  // namespace
}  // namespace talvo::testing
