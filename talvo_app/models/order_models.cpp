/*
 * Reads and writes placed orders as a tree: an order holds its lines, and each line holds its
 * book. Reading is strict, with the book's description as the one member that has a default. A
 * failure in a nested object is not caught on the way up, so an order is read completely or not at
 * all.
 */
#include "models/order_models.h"

#include "models/model_json.h"

namespace talvo {

using namespace model_json;

Book Book::fromJson(const Json& json) {
  Book book;
  book.id = readInt(json, "id");
  book.name = readString(json, "name");
  book.coverImage = readString(json, "cover_image");
  book.subjectsId = readInt(json, "subjects_id");
  book.status = Status::fromJson(readObject(json, "status"));
  book.createdAt = readString(json, "created_at");
  book.updatedAt = readString(json, "updated_at");
  // Missing or null becomes "", and toJson then writes "" rather than leaving the key out.
  book.description = stringOr(json, "description", QString());
  // Read as an integer here, while the price of the order line and the order's total are read as
  // text. The readers are not interchangeable, so keep each with its field.
  book.price = readInt(json, "price");
  book.pdfFile = readString(json, "pdf_file");
  return book;
}

Json Book::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = text(name);
  json["cover_image"] = text(coverImage);
  json["subjects_id"] = subjectsId;
  json["status"] = status.toJson();
  json["pdf_file"] = text(pdfFile);
  json["created_at"] = text(createdAt);
  json["updated_at"] = text(updatedAt);
  json["description"] = text(description);
  json["price"] = price;
  return json;
}

OrderItems OrderItems::fromJson(const Json& json) {
  OrderItems item;
  item.id = readInt(json, "id");
  item.orderId = readInt(json, "order_id");
  item.bookId = readInt(json, "book_id");
  // The quantity has no default: a line without one fails instead of counting as 1.
  item.quantity = readInt(json, "quantity");
  item.price = readString(json, "price");
  item.createdAt = readString(json, "created_at");
  item.updatedAt = readString(json, "updated_at");
  // The line carries the full book besides "book_id"; the two ids are read separately and not
  // compared.
  item.book = Book::fromJson(readObject(json, "book"));
  return item;
}

Json OrderItems::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["order_id"] = orderId;
  json["book_id"] = bookId;
  json["quantity"] = quantity;
  json["price"] = text(price);
  json["created_at"] = text(createdAt);
  json["updated_at"] = text(updatedAt);
  json["book"] = book.toJson();
  return json;
}

OrderModel OrderModel::fromJson(const Json& json) {
  OrderModel order;
  order.id = readInt(json, "id");
  order.memberId = readInt(json, "member_id");
  order.totalPrice = readString(json, "total_price");
  // The order has its own status object, separate from the one inside each line's book.
  order.status = Status::fromJson(readObject(json, "status"));
  order.createdAt = readString(json, "created_at");
  order.updatedAt = readString(json, "updated_at");
  order.paymentId = readInt(json, "payment_id");
  order.address = readString(json, "address");
  order.latlng = readString(json, "latlng");
  // The final `true` makes the list required: a missing or null "order_items" fails, while an
  // empty list is accepted and gives an order without lines.
  order.orderItems = readListOf<OrderItems>(json, "order_items", &OrderItems::fromJson, true);
  return order;
}

// The keys match those fromJson requires, so dropping one here would make the written order
// unreadable by it.
Json OrderModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["member_id"] = memberId;
  json["total_price"] = text(totalPrice);
  json["status"] = status.toJson();
  json["created_at"] = text(createdAt);
  json["updated_at"] = text(updatedAt);
  json["payment_id"] = paymentId;
  json["address"] = text(address);
  json["latlng"] = text(latlng);
  json["order_items"] = listToJson(orderItems);
  return json;
}

}  // namespace talvo
