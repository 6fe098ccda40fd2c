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

}  // namespace talvo
