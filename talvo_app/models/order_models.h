#pragma once

#include "models/account_models.h"
#include "models/base_result.h"

#include <QList>
#include <QString>

namespace talvo {

// The book of an order line; its price is a whole number, unlike the catalogue's text price.
struct Book {
  qint64 id = 0;
  QString name;
  QString coverImage;
  qint64 subjectsId = 0;
  Status status;
  QString createdAt;
  QString updatedAt;
  QString description;
  qint64 price = 0;
  QString pdfFile;

  static Book fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const Book&) const = default;
};

// One line of a placed order.
struct OrderItems {
  qint64 id = 0;
  qint64 orderId = 0;
  qint64 bookId = 0;
  qint64 quantity = 0;
  QString price;
  QString createdAt;
  QString updatedAt;
  Book book;

  static OrderItems fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const OrderItems&) const = default;
};

// A placed order.
class OrderModel : public BaseResult {
 public:
  qint64 id = 0;
  qint64 memberId = 0;
  QString totalPrice;
  Status status;
  QString createdAt;
  QString updatedAt;
  qint64 paymentId = 0;
  QString address;
  QString latlng;  // latitude and longitude
  QList<OrderItems> orderItems;

  static OrderModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const OrderModel&) const = default;
};

}  // namespace talvo
