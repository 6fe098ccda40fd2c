#pragma once

#include "models/order_models.h"
#include "models/payment_methods.h"
#include "utils/json_fwd.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace talvo {

// Course codes and cash orders; server messages become toasts.
class OrderRepository {
 public:
  static QCoro::Task<bool> useCoupon(QString code, QString moduleId, QString subjectId);
  static QCoro::Task<std::optional<OrderModel>> placeOrder(QString invoiceId, QString address,
                                                           QString latlng, QString totalPrice,
                                                           Json cartItems);
};

// The online gateway's payment methods. Every failure, transport or format, throws
// StateError("Invalid payment methods response."); no toast is shown.
class PaymentRepository {
 public:
  QCoro::Task<PaymentMethods> getFawaterakMethods() const;
};

}  // namespace talvo
