/*
 * Serves the shop side: redeeming subject coupons, placing orders and listing payment methods. The
 * number helpers at the top accept the loose forms a client may send, such as decimal text or a
 * price with its currency, and return nullopt for the rest. useCoupon and placeOrder gather field
 * errors in a BodyCheck and touch the shared BackendState only once the input has passed. Prices
 * in an order come from the stored books, so the client's figures serve only as a check.
 */
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "fake_backend/demo_data.h"
#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

using std::string;

// placeOrder puts this payment id on every order; it reads no payment choice from the body.
constexpr int kCashOnDelivery = 1;

std::optional<double> parseDecimal(const string& text) {
  string t = trim(text);
  if (t.empty() || t.size() > 32) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(t.c_str(), &end);
  // The whole text must be used up, so "12abc" is refused. strtod also accepts "inf" and "nan" and
  // turns "1e999" into infinity, which the finite test rejects.
  if (end != t.c_str() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A number given as a JSON number or as its decimal text.
std::optional<double> decimalField(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return parseDecimal(value.get<string>());
  return std::nullopt;
}

// A line's price as the app sends it: the book's price text, which may name the currency.
std::optional<double> priceField(const Json& value) {
  if (!value.is_string()) return decimalField(value);
  string text = trim(value.get<string>());
  const string unit = string(" ") + demo::kCurrency;
  // The suffix includes its leading space, so "150" followed by a space and the currency reads as
  // 150, while the currency alone is not stripped and then fails to parse.
  if (text.size() > unit.size() && text.compare(text.size() - unit.size(), unit.size(), unit) == 0) {
    text.resize(text.size() - unit.size());
  }
  return parseDecimal(text);
}

bool isLatLng(const string& text) {
  // Splits at the first comma. A second one lands in the longitude and makes it unreadable, so
  // "30,31,5" fails; "95,10" fails because a latitude ends at 90.
  size_t comma = text.find(',');
  if (comma == string::npos) return false;
  auto lat = parseDecimal(text.substr(0, comma));
  auto lng = parseDecimal(text.substr(comma + 1));
  return lat && lng && std::fabs(*lat) <= 90 && std::fabs(*lng) <= 180;
}

Reply useCoupon(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto moduleId = check.integerOrDecimalText("module_id");
  auto subjectId = check.integerOrDecimalText("subject_id");
  auto code = check.text("code", 64);
  // The app sends "0" for a module or subject when none is open: the code alone decides then.
  if (moduleId == 0) moduleId.reset();
  if (subjectId == 0) subjectId.reset();
  // Checked after the zeros are dropped, or a "0" would be refused as an unknown module.
  if (moduleId && !context.state.modules.count(static_cast<int>(*moduleId)))
    check.fail("module_id", "The selected module id is invalid.");
  if (subjectId) {
    auto s = context.state.subjects.find(static_cast<int>(*subjectId));
    // When both are given, the subject must also belong to that module.
    if (s == context.state.subjects.end() || (moduleId && s->second.moduleId != *moduleId))
      check.fail("subject_id", "The selected subject id is invalid.");
  }
  if (!check.ok()) return check.reply();
  for (auto& coupon : context.state.coupons) {
    if (coupon.code != *code || coupon.kind != CouponKind::subject) continue;
    const auto target = context.state.subjects.find(coupon.targetId);
    if (target == context.state.subjects.end()) continue;
    // With a subject open, the coupon must be for exactly that subject. With only a module, a
    // coupon for any subject in it will do, and with neither, the first coupon with this code is
    // taken.
    if (subjectId ? coupon.targetId != *subjectId
                  : moduleId && target->second.moduleId != *moduleId)
      continue;
    // The first fitting coupon settles the request: if it is used up, later ones with the same
    // code are not tried.
    if (coupon.usesLeft <= 0) return invalidField("code", "This code has already been used.");
    // The loop variable is a reference, so the count drops in the shared state. This comes after
    // the last possible refusal, so a rejected code costs no use.
    --coupon.usesLeft;
    signedIn(context).unlockedSubjects.insert(coupon.targetId);
    return ok("Code applied. " + target->second.name + " is now unlocked.");
  }
  return invalidField(
      "code", subjectId ? "This code is not valid for this subject." : "This code is not valid.");
}

Reply placeOrder(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto invoice = check.text("invoiceId", 64);
  auto address = check.text("address", 500);
  auto latlng = check.text("latlng", 64);
  if (latlng && !isLatLng(*latlng))
    check.fail("latlng", "The latlng must be a latitude and a longitude joined by a comma.");
  std::optional<double> total;
  if (const Json* t = check.value("totalPrice"); !t || t->is_null())
    check.fail("totalPrice", "The totalPrice field is required.");
  else if (!(total = decimalField(*t)) || *total < 0)
    check.fail("totalPrice", "The totalPrice must be a number.");
  std::vector<OrderLine> lines;
  const Json* items = check.value("cartItems");
  if (!items || !items->is_array() || items->empty()) {
    check.fail("cartItems", "The cartItems must be a list with at least one item.");
  } else {
    std::set<int> seen;
    for (size_t i = 0; i < items->size(); ++i) {
      const Json& item = (*items)[i];
      string at = "cartItems." + std::to_string(i);
      // The order of these tests matters: reading a missing key from a const Json is undefined, so
      // contains must come before each lookup.
      bool shaped = item.is_object() && item.contains("id") && item["id"].is_number_integer() &&
                    item.contains("quantity") && item["quantity"].is_number_integer() &&
                    item.contains("name") && item["name"].is_string() && item.contains("price") &&
                    priceField(item["price"]).has_value();
      if (!shaped) {
        check.fail(at, "Each cart item needs an integer id and quantity, a name and a price.");
        continue;
      }
      int id = item["id"].get<int>();
      int quantity = item["quantity"].get<int>();
      auto book = context.state.books.find(id);
      // One error at most per item, in this order. The id is marked as seen only when the book
      // exists and the quantity is in range, so a line that failed earlier does not make a later
      // one a duplicate.
      if (book == context.state.books.end())
        check.fail(at + ".id", "The selected book does not exist.");
      else if (quantity < 1 || quantity > 99)
        check.fail(at + ".quantity", "The quantity must be between 1 and 99.");
      else if (!seen.insert(id).second)
        check.fail(at + ".id", "The book is in the cart twice.");
      else
        lines.push_back({0, id, quantity, book->second.price});
    }
  }
  if (!check.ok()) return check.reply();
  // The server's prices decide; a cart total that disagrees with them is refused.
  int serverTotal = 0;
  for (const auto& line : lines) serverTotal += line.price * line.quantity;
  // The tolerance absorbs floating-point noise. Two books at 150 and one at 80 make 380, so
  // 380.004 passes and 380.01 is refused.
  if (std::fabs(*total - serverTotal) > 0.005)
    return invalidField("totalPrice", "The order total does not match the cart.");

  // The order is built only after the last refusal, so a rejected cart leaves nothing behind and
  // uses up no ids.
  Order order;
  order.id = BackendState::nextId(context.state.orders);
  order.memberId = context.memberId;
  order.total = serverTotal;
  order.statusValue = "pending";
  order.statusLabel = "Pending";
  order.createdAt = order.updatedAt = nowIso();
  order.paymentId = kCashOnDelivery;
  order.invoiceId = *invoice;
  order.address = *address;
  order.latlng = *latlng;
  int lineId = context.state.nextOrderLineId();
  // Lines get consecutive ids, for example 41, 42 and 43, and must be numbered before the copy
  // into the order.
  for (auto& line : lines) line.id = lineId++;
  order.lines = lines;
  context.state.orders[order.id] = order;
  return ok("Order placed successfully.", viewsOf(context).order(order));
}

// Not an envelope: the gateway's own {"status", "data"} shape.
Reply paymentMethods(const Request&, RouteContext& context) {
  Json list = Json::array();
  for (const auto& p : context.state.paymentMethods)
    list.push_back(viewsOf(context).paymentMethod(p));
  return jsonReply(200, Json{{"status", "success"}, {"data", list}});
}

}  // namespace

// The three routes need a signed-in member, which useCoupon relies on for the unlock and
// placeOrder for the order's owner.
void addCartOrderRoutes(RouteTable& routes) {
  const string v1 = kV1, v2 = kV2;
  routes.add("POST", v1 + "/useCoupon", kMember, useCoupon);
  routes.add("POST", v1 + "/placeOrder", kMember, placeOrder);
  routes.add("GET", v2 + "/payments/fawaterak/methods", kMemberSensitive, paymentMethods);
}

}  // namespace talvo::fake_backend
