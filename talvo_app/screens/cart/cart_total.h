#pragma once

#include "models/cart_item.h"

#include <QList>
#include <QString>

namespace talvo {

// Whether the theme is dark; the cart and checkout pieces pick their colours from it.
struct CartColors {
  bool dark = false;
};

// The total as the cart and checkout footers show it: whole totals without decimals, others
// with two (exact halves round away from zero), followed by a space and the lines' currency
// when every line names the same one.
QString cartTotalLabel(const QList<CartItem>& lines, double total);

// The currency a price text names ("" for none): what is left without digits, ".", "," and
// spaces, when it is three letters, "$", "€", "£" or the Egyptian pound abbreviation.
QString cartPriceCurrency(const QString& priceText);

}  // namespace talvo
