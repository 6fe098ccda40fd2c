#pragma once

#include "models/books.h"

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

}  // namespace talvo
