/*
 * Reads and writes the list of payment methods with its status text. Every member is required in
 * both types, so one incomplete method fails the whole reply.
 */
#include "models/payment_methods.h"

#include "models/model_json.h"
#include "utils/json.h"

namespace talvo {

using namespace model_json;

PaymentMethodsData PaymentMethodsData::fromJson(const Json& json) {
  PaymentMethodsData method;
  // This key is camel-case while the name keys are snake-case; toJson must use the same spelling.
  method.paymentId = readInt(json, "paymentId");
  method.nameEn = readString(json, "name_en");
  method.nameAr = readString(json, "name_ar");
  method.redirect = readString(json, "redirect");
  method.logo = readString(json, "logo");
  return method;
}

Json PaymentMethodsData::toJson() const {
  Json json = Json::object();
  json["paymentId"] = paymentId;
  json["name_en"] = text(nameEn);
  json["name_ar"] = text(nameAr);
  json["redirect"] = text(redirect);
  json["logo"] = text(logo);
  return json;
}

PaymentMethods PaymentMethods::fromJson(const Json& json) {
  PaymentMethods methods;
  methods.status = readString(json, "status");
  // Required, so a reply without "data" fails, while an empty list means no methods.
  methods.data = readListOf<PaymentMethodsData>(json, "data", &PaymentMethodsData::fromJson, true);
  return methods;
}

Json PaymentMethods::toJson() const {
  Json json = Json::object();
  json["status"] = text(status);
  json["data"] = listToJson(data);
  return json;
}

}  // namespace talvo
