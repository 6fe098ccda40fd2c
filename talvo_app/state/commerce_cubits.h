#pragma once

#include "models/books.h"
#include "models/cart_item.h"
#include "utils/cubit.h"
#include "utils/json.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <variant>

namespace talvo {

// The cart lines in memory; nothing of it is stored, so it is empty after every start.
struct CartInitState {
  QList<CartItem> items;  // always empty
};
struct CartUpdatedState {
  QList<CartItem> items;
};
using CartState = std::variant<CartInitState, CartUpdatedState>;

// Every change is a new state: screens rebuild on each add even when the lines compare equal.
class CartCubit : public Cubit<CartState, AlwaysNew> {
 public:
  CartCubit();

  const QList<CartItem>& items() const;

  // Lines are matched by their book's id.
  void addItem(const Books& book);
  // Nothing is emitted for a book without a line.
  void removeItem(const Books& book);
  void deleteItem(qint64 bookId);
  void clearCart();
  // The sum over the lines of cartPriceAmount(price) times the quantity.
  double totalPrice() const;
  // The lines' JSON objects in order: the order body's cart lines.
  Json toJson() const;
  // Takes the ordered quantities off the current lines (a later line of one id replaces an
  // earlier one); lines that drop below 1 go, so lines added while the order was sent stay.
  void removeOrderedItems(const QList<CartItem>& ordered);
};

enum class PaymentStateEnum { init, success, fail };
// "PaymentStateEnum." followed by the name.
QString toString(PaymentStateEnum value);

struct PaymentInit {
  PaymentStateEnum state = PaymentStateEnum::init;
};
struct PaymentChangeState {
  PaymentStateEnum state = PaymentStateEnum::init;
  QVariant paymentReference;  // whatever the gateway's return page read, or null
};
using PaymentState = std::variant<PaymentInit, PaymentChangeState>;

// The outcome of the last gateway payment; the return page emits into it once per payment.
class PaymentCubit : public Cubit<PaymentState, AlwaysNew> {
 public:
  PaymentCubit();
  void change(PaymentChangeState outcome) { emitState(std::move(outcome)); }
};

}  // namespace talvo
