/*
 * Sends coupon, order and payment-method requests and turns each reply into a value for the
 * caller. The two order calls read a null body as the network-failure envelope, log the outcome
 * and report by toast. The payment call leaves the body to checkPaymentMethodsReply, which reports
 * failure by throwing.
 */
#include "repository/commerce_repositories.h"

#include "api/api.h"
#include "api/toast_kind.h"
#include "responses/result_api_model.h"
#include "utils/debug_log.h"
#include "utils/json.h"

namespace talvo {

QCoro::Task<bool> OrderRepository::useCoupon(QString code, QString moduleId, QString subjectId) {
  Json body = co_await Api::useCoupon(std::move(code), std::move(moduleId), std::move(subjectId));
  ResultApiModel result =
      body.is_null() ? ResultApiModel::handleNullResult() : ResultApiModel::fromJson(body);
  debugLog(QStringLiteral("useCoupon: ") +
           (result.error ? QStringLiteral("refused") : QStringLiteral("accepted")));
  // The server's message is shown as it came, with no text to replace an empty one; only the kind
  // tells the two outcomes apart.
  showToast(result.message, result.error ? ToastKind::error : ToastKind::success);
  co_return !result.error;
}

QCoro::Task<std::optional<OrderModel>> OrderRepository::placeOrder(QString invoiceId,
                                                                   QString address, QString latlng,
                                                                   QString totalPrice,
                                                                   Json cartItems) {
  Json body = co_await Api::placeOrder(std::move(invoiceId), std::move(address), std::move(latlng),
                                       std::move(totalPrice), std::move(cartItems));
  ResultApiModel result = body.is_null()
                              ? ResultApiModel::handleNullResult()
                              : ResultApiModel::fromJson(body, {parseDataAs<OrderModel>(), {}});
  // The order holds the delivery address and location: only the outcome is logged.
  debugLog(QStringLiteral("placeOrder: ") +
           (result.error ? QStringLiteral("refused") : QStringLiteral("placed")));
  // Only a refusal shows a toast here; an accepted order is known to the caller by the returned
  // model alone.
  if (result.error) {
    showToast(result.message, ToastKind::error);
    co_return std::nullopt;
  }
  auto order = result.dataAs<OrderModel>();
  if (!order) co_return std::nullopt;
  co_return *order;
}

QCoro::Task<PaymentMethods> PaymentRepository::getFawaterakMethods() const {
  Json body = co_await Api::requestFawaterakMethods();
  // The check runs first, so fromJson reads only a body that passed it.
  co_return PaymentMethods::fromJson(checkPaymentMethodsReply(body));
}

}  // namespace talvo
