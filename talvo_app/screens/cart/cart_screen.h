#pragma once

// The cart page, page 3 of the shell: the lines of the app-wide cart with their quantities,
// the total, and the way on to checkout; an empty cart leads back to the library or home.

#include "utils/listener_list.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

namespace talvo {

class CartScreen : public QWidget {
  Q_OBJECT

 public:
  // What continue pushes: the checkout page, which sits above this component.
  using CheckoutPage = std::function<QWidget*(QWidget* parent)>;
  explicit CartScreen(QWidget* parent = nullptr, CheckoutPage checkoutPage = {});
  ~CartScreen() override;

  bool openingCheckout() const { return openingCheckout_; }

  // Tells the navigator holder the page, then moves the shell's page view when one is attached.
  void _select(int page);
  QCoro::Task<void> _goToPayment();

 private:
  void rebuild();

  CheckoutPage checkoutPage_;
  bool openingCheckout_ = false;
  QWidget* content_ = nullptr;
  Subscription cart_;
};

}  // namespace talvo
