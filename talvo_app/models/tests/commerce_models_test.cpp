/*
 * Checks the JSON forms of orders, payment methods, notifications and cart lines, and how an
 * amount is taken from a price text. Orders and payment methods are read strictly, so a missing
 * key or another type throws TypeError. Notifications also turn their times into UTC and convert
 * two ids of the payload. The fixtures are valid replies, which the failure tests copy and spoil
 * in one place at a time.
 */
#include "models/cart_item.h"
#include "models/notification_models.h"
#include "models/order_models.h"
#include "models/payment_methods.h"
#include "utils/exceptions.h"

#include "model_test_support.h"

namespace talvo {
namespace {

// Prices come in two types here: text for the order and its line, a number for the book inside the
// line. The book has no description, so its default is tested too.
const char* kOrder = R"({"id": 31, "member_id": 7, "total_price": "350", "status":
    {"value": "pending", "label": "Pending"}, "created_at": "c", "updated_at": "u",
    "payment_id": 2, "address": "Cairo", "latlng": "30.0,31.0", "order_items": [
    {"id": 1, "order_id": 31, "book_id": 11, "quantity": 2, "price": "150", "created_at": "c",
     "updated_at": "u", "book": {"id": 11, "name": "B", "cover_image": "b.png",
     "subjects_id": 3, "status": {"value": "a", "label": "A"}, "created_at": "c",
     "updated_at": "u", "price": 150, "pdf_file": "f.pdf"}}]})";

TEST(OrderModelTest, ReadsAndWritesInOrder) {
  const OrderModel order = OrderModel::fromJson(js(kOrder));
  ASSERT_EQ(order.orderItems.size(), 1);
  EXPECT_EQ(order.orderItems.at(0).book.price, 150);
  EXPECT_EQ(order.orderItems.at(0).book.description, QString());
  // This book keeps "subjects_id" on writing, whereas Books writes "subject_id". The absent
  // description appears as an empty text.
  EXPECT_EQ(written(order.toJson()),
            R"({"id":31,"member_id":7,"total_price":"350","status":{"value":"pending",)"
            R"("label":"Pending"},"created_at":"c","updated_at":"u","payment_id":2,)"
            R"("address":"Cairo","latlng":"30.0,31.0","order_items":[{"id":1,"order_id":31,)"
            R"("book_id":11,"quantity":2,"price":"150","created_at":"c","updated_at":"u",)"
            R"("book":{"id":11,"name":"B","cover_image":"b.png","subjects_id":3,)"
            R"("status":{"value":"a","label":"A"},"pdf_file":"f.pdf","created_at":"c",)"
            R"("updated_at":"u","description":"","price":150}}]})");
  EXPECT_EQ(OrderModel::fromJson(order.toJson()), order);
}

TEST(OrderModelTest, EveryFieldIsRequired) {
  const Json good = js(kOrder);
  // Every key is tried once as absent and once as null, on separate copies, so no failure hides
  // behind another.
  for (const char* key : {"id", "member_id", "total_price", "status", "created_at", "updated_at",
                          "payment_id", "address", "latlng", "order_items"}) {
    Json missing = good;
    missing.erase(key);
    EXPECT_THROW(OrderModel::fromJson(missing), TypeError) << key;
    Json null = good;
    null[key] = nullptr;
    EXPECT_THROW(OrderModel::fromJson(null), TypeError) << key;
  }
  // The two price types are swapped to show that neither is converted: text fails for the book,
  // and a number fails for the line.
  Json textPrice = good;
  textPrice["order_items"][0]["book"]["price"] = "150";
  EXPECT_THROW(OrderModel::fromJson(textPrice), TypeError);
  Json numberPrice = good;
  numberPrice["order_items"][0]["price"] = 150;
  EXPECT_THROW(OrderModel::fromJson(numberPrice), TypeError);
  // A quantity of 2.0 is a double and fails, although its value is whole.
  Json doubleQuantity = good;
  doubleQuantity["order_items"][0]["quantity"] = 2.0;
  EXPECT_THROW(OrderModel::fromJson(doubleQuantity), TypeError);
}

TEST(PaymentMethodsTest, IdComesUnderItsCamelCaseKey) {
  const PaymentMethods methods = PaymentMethods::fromJson(js(R"({"status": "success", "data": [
      {"paymentId": 2, "name_en": "Card", "name_ar": "بطاقة", "redirect": "true",
       "logo": "l.png"}]})"));
  EXPECT_EQ(methods.data.at(0).nameAr, QStringLiteral("بطاقة"));
  EXPECT_EQ(written(methods.toJson()),
            R"({"status":"success","data":[{"paymentId":2,"name_en":"Card","name_ar":"بطاقة",)"
            R"("redirect":"true","logo":"l.png"}]})");
  // The other keys are valid, so the throw comes from "payment_id", which does not stand in for
  // "paymentId".
  EXPECT_THROW(PaymentMethods::fromJson(js(R"({"status": "success", "data": [{"payment_id": 2,
      "name_en": "Card", "name_ar": "c", "redirect": "r", "logo": "l"}]})")),
               TypeError);
  EXPECT_THROW(PaymentMethods::fromJson(js(R"({"status": "success"})")), TypeError);
  EXPECT_THROW(PaymentMethods::fromJson(js(R"({"status": 1, "data": []})")), TypeError);
}

// In a raw literal the double backslash reaches the JSON parser, which reads it as one. The order
// id is text and the target id a number, the reverse of the types the model holds.
const char* kNotification = R"({"id": "9b1e", "type": "App\\Order", "notifiable_type": "member",
    "notifiable_id": 7, "data": {"title": "T", "body": "B", "type": "order", "order_id": "12",
    "target_id": 5}, "read_at": null, "created_at": "2024-05-01T10:00:00.000000Z",
    "updated_at": "2024-05-01T12:30:00+02:00"})";

TEST(NotificationTest, ReadsTimesAndPayload) {
  const Notification notification = Notification::fromJson(js(kNotification));
  EXPECT_FALSE(notification.readAt);
  // The payload ids are converted in opposite directions: "12" becomes the number 12, and 5
  // becomes the text "5".
  EXPECT_EQ(notification.data.orderId, 12);
  EXPECT_EQ(notification.data.targetId, QStringLiteral("5"));
  EXPECT_EQ(notification.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
  // Times are written in UTC with three decimals, so 12:30 at +02:00 becomes 10:30:00.000Z.
  EXPECT_EQ(written(notification.toJson()),
            R"({"id":"9b1e","type":"App\\Order","notifiable_type":"member","notifiable_id":7,)"
            R"("data":{"title":"T","body":"B","order_id":12,"type":"order","target_id":"5"},)"
            R"("read_at":null,"created_at":"2024-05-01T10:00:00.000Z",)"
            R"("updated_at":"2024-05-01T10:30:00.000Z"})");
  EXPECT_EQ(Notification::fromJson(notification.toJson()), notification);

  Json read = js(kNotification);
  read["read_at"] = "2024-05-02T09:00:00Z";
  EXPECT_EQ(Notification::fromJson(read).readAt,
            QDateTime(QDate(2024, 5, 2), QTime(9, 0), Qt::UTC));
}

TEST(NotificationTest, BadTimesAndTypesFail) {
  // A time that is present but unreadable gives FormatException, while an absent one gives
  // TypeError, so callers can tell them apart.
  Json badTime = js(kNotification);
  badTime["created_at"] = "last Tuesday";
  EXPECT_THROW(Notification::fromJson(badTime), FormatException);
  Json badReadAt = js(kNotification);
  // There is no month 13. A null read_at is accepted, but a given one must be a real time.
  badReadAt["read_at"] = "2024-13-01T00:00:00Z";
  EXPECT_THROW(Notification::fromJson(badReadAt), FormatException);
  for (const char* key : {"data", "created_at", "updated_at"}) {
    Json missing = js(kNotification);
    missing.erase(key);
    EXPECT_THROW(Notification::fromJson(missing), TypeError) << key;
  }
  Json numericId = js(kNotification);
  numericId["id"] = 9;
  EXPECT_THROW(Notification::fromJson(numericId), TypeError);
  // The list is required even when the result flag is there, and the flag must be a boolean, not
  // 1.
  EXPECT_THROW(NotificationResponse::fromJson(js(R"({"result": true})")), TypeError);
  EXPECT_THROW(NotificationResponse::fromJson(js(R"({"notifications": [], "result": 1})")),
               TypeError);
  EXPECT_EQ(
      written(
          NotificationResponse::fromJson(js(R"({"notifications": [], "result": true})")).toJson()),
      R"({"notifications":[],"result":true})");
}

TEST(NotificationTest, PayloadOrderIdIsLenient) {
  struct Case {
    const char* json;
    std::optional<qint64> orderId;
  };
  // An empty pair of braces stands for an unset id. Unusable values leave it unset instead of
  // throwing, and 12.5 is not cut down to 12.
  const Case cases[] = {
      {R"({"order_id": 12})", 12},    {R"({"order_id": "12"})", 12}, {R"({"order_id": ""})", {}},
      {R"({"order_id": "abc"})", {}}, {R"({"order_id": null})", {}}, {R"({})", {}},
      {R"({"order_id": 12.5})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Data::fromJson(js(c.json)).orderId, c.orderId) << c.json;
  EXPECT_FALSE(Data::fromJson(js(R"({"target_id": null})")).targetId);
  // The leniency does not reach the title, where a number still throws.
  EXPECT_THROW(Data::fromJson(js(R"({"title": 1})")), TypeError);
}

TEST(CartItemTest, WritesIdQuantityNameAndPriceText) {
  Books book;
  book.id = 11;
  book.name = QStringLiteral("Anatomy");
  book.price = QStringLiteral("150 EGP");
  const CartItem line{book, 2};
  // A cart line writes four values of its book and quantity, and the price stays the original text
  // with its currency.
  EXPECT_EQ(written(line.toJson()), R"({"id":11,"quantity":2,"name":"Anatomy","price":"150 EGP"})");
  EXPECT_EQ(line.copyWith(5).quantity, 5);
  EXPECT_EQ(line.copyWith(5).book, book);
}

TEST(CartItemTest, PriceAmountIsTheFirstNumberOfThePriceText) {
  struct Case {
    const char* price;
    double amount;
  };
  // A comma inside the number is dropped, so "1,200.75" gives 1200.75. A point counts as decimal
  // when digits stand on both sides, which is why "120." gives 120 and ".5" gives 5. Text without
  // digits gives 0.
  const Case cases[] = {
      {"120", 120},
      {"120.50 EGP", 120.5},
      {"EGP.120", 120},  // a currency word ending in "." before the number
      {"120 \u062c.\u0645.", 120},
      {"1,200.75", 1200.75},
      {"120.", 120},      // a "." without digits after it ends the number
      {"12.5.7", 12.5},   // the first number only
      {"Free", 0},
      {"", 0},
      {".5", 5},          // a number starts with a digit
  };
  for (const Case& c : cases) {
    // The prices are decoded as UTF-8 because one row holds Arabic letters. The comparison allows
    // for tiny rounding differences between doubles.
    EXPECT_DOUBLE_EQ(cartPriceAmount(QString::fromUtf8(c.price)), c.amount) << c.price;
  }
}

}  // namespace
}  // namespace talvo
