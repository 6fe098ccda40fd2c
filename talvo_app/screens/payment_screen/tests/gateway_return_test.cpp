// The gateway's return matching on a fixed origin: which addresses count as the backend's
// success, fail and pending pages, and that only the first return is recorded.
#include "screens/payment_screen/fawaterak_payment.h"
#include "state/commerce_cubits.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace talvo {
namespace {

// Collects the outcomes a payment state holder emits, leaving out states of other kinds. The
// listener captures this, so a Recorded must stay where it was built and not be copied or moved.
// listening is declared last and so destroyed first, while outcomes and payments still exist.
struct Recorded {
  PaymentCubit payments;
  std::vector<PaymentChangeState> outcomes;
  Subscription listening = payments.listen([this](const PaymentState& state) {
    if (const auto* changed = std::get_if<PaymentChangeState>(&state)) outcomes.push_back(*changed);
  });
};

TEST(GatewayReturnMatching, AddressesAgainstTheBackendOrigin) {
  // An empty outcome means the address must not count as a return.
  struct Row {
    const char* address;
    std::optional<PaymentStateEnum> outcome;
  };
  // The host is compared without regard to case, the path with it, and dot segments are resolved
  // first, so /payments/x/../fawaterak/fail is the fail page. A further segment such as
  // /success/123 still matches, but /successful does not. Port 443 equals no port. A pending page
  // reports fail. Port 99999 exceeds 65535, so that address is invalid.
  const Row rows[] = {
      {"https://BACKEND.example/payments/fawaterak/success?invoice=7", PaymentStateEnum::success},
      {"https://backend.example:8443/payments/fawaterak/success", std::nullopt},
      {"https://backend.example:443/payments/fawaterak/success", PaymentStateEnum::success},
      {"https://backend.example/payments/fawaterak/success/123", PaymentStateEnum::success},
      {"https://backend.example/payments/fawaterak/successful", std::nullopt},
      {"https://backend.example/Payments/fawaterak/success", std::nullopt},
      {"https://backend.example/payments/x/../fawaterak/fail", PaymentStateEnum::fail},
      {"https://backend.example/payments/fawaterak/pending#done", PaymentStateEnum::fail},
      {"https://other.example/payments/fawaterak/success", std::nullopt},
      {"http://backend.example/payments/fawaterak/success", std::nullopt},
      {"HTTPS://backend.example/payments/fawaterak/./success", PaymentStateEnum::success},
      {"https://backend.example/payments/fawaterak", std::nullopt},
      {"not an address", std::nullopt},
      {"https://backend.example:99999/payments/fawaterak/success", std::nullopt},
  };
  for (const Row& row : rows) {
    // A new holder and watch for each row, because a watch that has recorded one return ignores
    // later ones and would hide the rows after it.
    Recorded recorded;
    GatewayReturnWatch watch(QUrl(QStringLiteral("https://backend.example")), recorded.payments,
                             QVariant(QStringLiteral("ref-1")));
    watch._handleNavigationStateChange(QString::fromUtf8(row.address));
    SCOPED_TRACE(row.address);
    // An address that does not match must also leave the watch unhandled, so that a real return
    // can still be recorded later.
    if (!row.outcome) {
      EXPECT_TRUE(recorded.outcomes.empty());
      EXPECT_FALSE(watch.handled());
      continue;
    }
    // A failed assert ends the whole test here, which keeps the index below from reading an empty
    // vector.
    ASSERT_EQ(recorded.outcomes.size(), 1u);
    EXPECT_EQ(recorded.outcomes[0].state, *row.outcome);
    // Only a success carries the page's payment reference.
    EXPECT_EQ(recorded.outcomes[0].paymentReference.isNull(),
              *row.outcome != PaymentStateEnum::success);
  }
}

// The checkout address does not use up the watch: the fail after it is still recorded. The success
// that follows is then dropped, so the outcome stays fail.
TEST(GatewayReturnMatching, TheFirstReturnIsTheOnlyOne) {
  Recorded recorded;
  GatewayReturnWatch watch(QUrl(QStringLiteral("https://backend.example")), recorded.payments);
  watch._handleNavigationStateChange(QStringLiteral("https://backend.example/checkout"));
  EXPECT_TRUE(recorded.outcomes.empty());
  watch._handleNavigationStateChange(QStringLiteral("https://backend.example/payments/fawaterak/fail"));
  watch._handleNavigationStateChange(QStringLiteral("https://backend.example/payments/fawaterak/success"));
  ASSERT_EQ(recorded.outcomes.size(), 1u);
  EXPECT_EQ(recorded.outcomes[0].state, PaymentStateEnum::fail);
}

// An address without a port resolves to 443 even for http, whose usual port is 80; an explicit
// port is kept.
TEST(GatewayReturnMatching, EffectivePortIgnoresTheScheme) {
  EXPECT_EQ(_effectivePort(QUrl(QStringLiteral("http://backend.example/x"))), 443);
  EXPECT_EQ(_effectivePort(QUrl(QStringLiteral("https://backend.example:8443/x"))), 8443);
  // A return address with a port matches only that port.
  EXPECT_TRUE(_matchesCallback(QUrl(QStringLiteral("https://127.0.0.1:4567/payments/fawaterak/fail")),
                               QUrl(QStringLiteral("https://127.0.0.1:4567/payments/fawaterak/fail"))));
  // The first address has no port and so resolves to 443, which differs from 4567.
  EXPECT_FALSE(_matchesCallback(QUrl(QStringLiteral("https://127.0.0.1/payments/fawaterak/fail")),
                                QUrl(QStringLiteral("https://127.0.0.1:4567/payments/fawaterak/fail"))));
}

}  // namespace
}  // namespace talvo
