#pragma once

#include "utils/json_fwd.h"

#include <QList>
#include <QString>

namespace talvo {

// One payment method of the gateway.
struct PaymentMethodsData {
  qint64 paymentId = 0;  // key "paymentId"
  QString nameEn;
  QString nameAr;
  QString redirect;
  QString logo;

  static PaymentMethodsData fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const PaymentMethodsData&) const = default;
};

// The reply of the payment methods call.
struct PaymentMethods {
  QString status;
  QList<PaymentMethodsData> data;

  static PaymentMethods fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const PaymentMethods&) const = default;
};

}  // namespace talvo
