#include "api/api.h"

#include "utils/exceptions.h"

namespace talvo {

// Each request is started as a named task before it is awaited: GCC 12 can destroy the
// temporaries of a co_await expression (default arguments included) twice.

QCoro::Task<Json> Api::useCoupon(QString code, QString moduleId, QString subjectId) {
  Json body = Json::object();
  body["module_id"] = moduleId.toStdString();
  body["subject_id"] = subjectId.toStdString();
  body["code"] = code.toStdString();
  auto pending = httpManager().post(QStringLiteral("/useCoupon"), std::move(body));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::placeOrder(QString invoiceId, QString address, QString latlng,
                                  QString totalPrice, Json cartItems) {
  // The one body of the API in camel case.
  Json body = Json::object();
  body["invoiceId"] = invoiceId.toStdString();
  body["address"] = address.toStdString();
  body["latlng"] = latlng.toStdString();
  body["totalPrice"] = totalPrice.toStdString();
  body["cartItems"] = std::move(cartItems);
  auto pending = httpManager().post(QStringLiteral("/placeOrder"), std::move(body));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::requestFawaterakMethods() {
  HTTPManager& http = httpManager();
  auto pending = http.get(http.v2(QStringLiteral("/payments/fawaterak/methods")), Json(),
                          HttpRequestOptions::sensitive());
  co_return co_await std::move(pending);
}

const Json& checkPaymentMethodsReply(const Json& body) {
  const bool valid = body.is_object() && body.contains("status") && body["status"].is_string() &&
                     body.contains("data") && body["data"].is_array();
  if (!valid) throw StateError(QStringLiteral("Invalid payment methods response."));
  return body;
}

}  // namespace talvo
