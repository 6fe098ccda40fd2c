// A book bought through the real screens: sign in, library → module → its second subject
// (not bought yet) → the demo's "Analytical Methods" (book 3) → its details page → the cart → the checkout → the delivery point on the
// map (tiles and the address from the demo backend) → the address form → the order placed.
// Screenshots "checkout_<step>_<lang>.png"; "ordered=1" in notes.txt once the order went.
// The web engine is loaded with its module on the map's first use: "web_engine_at_start" and
// "web_engine_at_map" say whether its library was mapped at the intro and on the map, and
// "web_engine_warnings" counts what the engine said about being initialised without the
// shared GL context.

#include "app/tests/harness_shell.h"
#include "app/tests/reader_road.h"
#include "app/tests/startup_test_road.h"

#include "design_system/talvo_form_text.h"

#include <QLabel>

#include <dlfcn.h>

#include <atomic>

namespace talvo::testing {
namespace {

constexpr int kCheckoutBookId = 3;  // "Analytical Methods", in a subject the demo student has not bought
constexpr int kMapLimitMs = 60000;

bool webEngineMapped() {
  void* handle = ::dlopen("libQt6WebEngineCore.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// The engine's complaints about a missing shared GL context: "seems to be initialized from a
// plugin" as its library is loaded, "used before QtWebEngineCore::initialize()" on the first
// profile.
std::atomic<int> webEngineWarnings{0};
QtMessageHandler previousMessageHandler = nullptr;

void countWebEngineWarnings(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
  if (message.contains(QStringLiteral("WebEngine seems to be initialized")) ||
      message.contains(QStringLiteral("WebEngineContext used before"))) {
    ++webEngineWarnings;
  }
  if (previousMessageHandler) previousMessageHandler(type, context, message);
}

class Checkout {
 public:
  explicit Checkout(RoadDriver& d) : d_(d) {
    previousMessageHandler = qInstallMessageHandler(&countWebEngineWarnings);
  }

  std::vector<RoadStep> steps() {
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("checkout"));
    // The sign-in road starts on the painted intro.
    steps.front().act = [this, act = steps.front().act] {
      note(QStringLiteral("web_engine_at_start"), webEngineMapped());
      act();
    };
    toSubject(d_, steps, QStringLiteral("checkout"), false, 1);
    steps.push_back({QStringLiteral("subject page"),
                     [this] { return book(QStringLiteral("subject-book-main")) != nullptr; },
                     [this] { tapInView([this] { return book(QStringLiteral("subject-book-main")); }); }});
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
                       note(QStringLiteral("web_engine_at_map"), webEngineMapped());
                       d_.note(QStringLiteral("web_engine_warnings=") +
                               QString::number(webEngineWarnings.load()));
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
  void note(const QString& key, bool value) {
    d_.note(key + (value ? QStringLiteral("=1") : QStringLiteral("=0")));
  }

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
