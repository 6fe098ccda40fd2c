#pragma once

#include "models/books.h"

#include <QString>

namespace talvo {

// One cart line.
struct CartItem {
  Books book;
  int quantity = 1;

  CartItem copyWith(int newQuantity) const { return CartItem{book, newQuantity}; }
  // {"id", "quantity", "name", "price"}: the book's id and name, the price text as received.
  Json toJson() const;
  bool operator==(const CartItem&) const = default;
};

// What one unit of a price text costs: the first number in it that starts with a digit
// (digits, then optionally "." and digits), after removing every ","; 0 without one. So
// "EGP.120", "120 ج.م." and "120.50 EGP" read 120, 120 and 120.5.
double cartPriceAmount(const QString& priceText);

}  // namespace talvo
