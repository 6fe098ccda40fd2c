/*
 * Writes a cart line as JSON and reads an amount out of a free-form price text. The two are
 * independent: the JSON carries the price text unchanged, and a number exists only once
 * cartPriceAmount is called.
 */
#include "models/cart_item.h"

#include "models/model_json.h"

namespace talvo {

Json CartItem::toJson() const {
  Json json = Json::object();
  json["id"] = book.id;
  json["quantity"] = quantity;
  json["name"] = model_json::text(book.name);
  json["price"] = model_json::text(book.price);
  return json;
}

double cartPriceAmount(const QString& priceText) {
  QString text = priceText;
  text.remove(QLatin1Char(','));
  auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
  qsizetype start = 0;
  while (start < text.size() && !isDigit(text[start])) ++start;
  if (start == text.size()) return 0;
  qsizetype end = start;
  while (end < text.size() && isDigit(text[end])) ++end;
  // A point counts only with a digit right after it: "120." ends at 120, while "1,250.50" has lost
  // its comma by now and reads 1250.5.
  if (end + 1 < text.size() && text[end] == QLatin1Char('.') && isDigit(text[end + 1])) {
    end += 2;
    while (end < text.size() && isDigit(text[end])) ++end;
  }
  // Only ASCII digits and one "." are left, so the reading cannot fail.
  return text.mid(start, end - start).toDouble();
}

}  // namespace talvo
