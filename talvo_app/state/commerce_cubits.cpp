/*
 * Keeps the cart lines and the last payment outcome in memory. Each cart change copies the current
 * lines, edits the copy and emits it as a new state, so the state itself is the only store and
 * totals and JSON are worked out from it on demand.
 */
#include "state/commerce_cubits.h"

#include <map>

namespace talvo {

CartCubit::CartCubit() : Cubit(CartInitState{}, QStringLiteral("CartCubit")) {}

// The explicit reference return type matters: without it the lambda would return a copy and the
// result would dangle. The reference points into the current state, so copy the list before
// emitting.
const QList<CartItem>& CartCubit::items() const {
  return std::visit([](const auto& s) -> const QList<CartItem>& { return s.items; }, state());
}

void CartCubit::addItem(const Books& book) {
  QList<CartItem> lines = items();
  for (CartItem& line : lines) {
    if (line.book.id == book.id) {
      line = line.copyWith(line.quantity + 1);
      emitState(CartUpdatedState{std::move(lines)});
      return;
    }
  }
  lines.append(CartItem{book, 1});
  emitState(CartUpdatedState{std::move(lines)});
}

void CartCubit::removeItem(const Books& book) {
  QList<CartItem> lines = items();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].book.id != book.id) continue;
    // A quantity of 2 becomes 1; a quantity of 1 removes the line, so no line is left at zero.
    if (lines[i].quantity < 2) {
      lines.removeAt(i);
    } else {
      lines[i] = lines[i].copyWith(lines[i].quantity - 1);
    }
    emitState(CartUpdatedState{std::move(lines)});
    return;
  }
}

void CartCubit::deleteItem(qint64 bookId) {
  QList<CartItem> lines = items();
  // A new state is emitted even when no line has this id.
  lines.removeIf([bookId](const CartItem& line) { return line.book.id == bookId; });
  emitState(CartUpdatedState{std::move(lines)});
}

void CartCubit::clearCart() { emitState(CartInitState{}); }

double CartCubit::totalPrice() const {
  double total = 0;
  for (const CartItem& line : items()) total += cartPriceAmount(line.book.price) * line.quantity;
  return total;
}

Json CartCubit::toJson() const {
  Json lines = Json::array();
  for (const CartItem& line : items()) lines.push_back(line.toJson());
  return lines;
}

void CartCubit::removeOrderedItems(const QList<CartItem>& ordered) {
  std::map<qint64, int> orderedQuantity;
  for (const CartItem& line : ordered) orderedQuantity[line.book.id] = line.quantity;
  QList<CartItem> lines;
  for (const CartItem& line : items()) {
    auto it = orderedQuantity.find(line.book.id);
    // With 3 in the cart and 2 ordered, 1 stays; with 3 ordered, 0 is left and the line goes. A
    // book missing from the order loses nothing.
    const int left = line.quantity - (it == orderedQuantity.end() ? 0 : it->second);
    if (left >= 1) lines.append(line.copyWith(left));
  }
  emitState(CartUpdatedState{std::move(lines)});
}

QString toString(PaymentStateEnum value) {
  switch (value) {
    case PaymentStateEnum::init:
      return QStringLiteral("PaymentStateEnum.init");
    case PaymentStateEnum::success:
      return QStringLiteral("PaymentStateEnum.success");
    case PaymentStateEnum::fail:
      return QStringLiteral("PaymentStateEnum.fail");
  }
  return {};
}

PaymentCubit::PaymentCubit() : Cubit(PaymentInit{}, QStringLiteral("PaymentCubit")) {}

}  // namespace talvo
