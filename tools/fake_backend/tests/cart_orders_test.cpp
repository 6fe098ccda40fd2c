/*
 * Checks redeeming a course code, placing an order and listing the payment methods, all as the
 * signed-in demo member. Code tests look at the effect through another endpoint, whether the
 * subject's book can be opened, and orders are also counted in the backend's state. The order
 * tests share one valid body, which the refusal cases alter one detail at a time, so each refusal
 * can be put down to that detail.
 */
#include <functional>

#include "backend_client.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"

namespace talvo::fake_backend::testing {
namespace {

// Signs in before each test; one that needs an anonymous client clears the token itself.
class CartOrdersTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    signIn();
  }

  // The checkout's body: camelCase keys, text total, lines as the cart writes them (a line's
  // price is the book's price text, with or without its currency).
  static Json order() {
    // The total must agree with the lines: 150 x 1 + 180 x 1 = 330. One price has a currency and
    // the other has none, so both forms are read in every order.
    return Json{
        {"invoiceId", "01"},
        {"address", "12 Nile Street, Giza"},
        {"latlng", "30.0131,31.2089"},
        {"totalPrice", "330.0"},
        {"cartItems",
         Json::array(
             {Json{{"id", 3}, {"quantity", 1}, {"name", "Analytical Methods"}, {"price", "150"}},
              Json{{"id", 5}, {"quantity", 1}, {"name", "Autonomic Drugs"}, {"price", "180 EGP"}}})}};
  }
};

// The refused attempts come first and must not use up the code, or the valid one after them would
// fail. In turn they give a subject outside the module, a subject the code is not for, and no
// code. Once redeemed, the same body is refused.
TEST_F(CartOrdersTest, CourseCodeUnlocksItsSubjectOnce) {
  Json body{{"module_id", "1"}, {"subject_id", "2"}, {"code", demo::kSubjectCode}};
  auto wrongPair =
      client->post("/api/v1/useCoupon",
                   Json{{"module_id", "2"}, {"subject_id", "2"}, {"code", demo::kSubjectCode}});
  EXPECT_EQ(wrongPair.status, 422);
  EXPECT_TRUE(wrongPair.json()["errors"].contains("subject_id"));
  EXPECT_EQ(client
                ->post("/api/v1/useCoupon",
                       Json{{"module_id", "1"}, {"subject_id", "1"}, {"code", demo::kSubjectCode}})
                .status,
            422);
  EXPECT_EQ(client->post("/api/v1/useCoupon", Json{{"module_id", "1"}, {"subject_id", "2"}}).status,
            422);

  auto applied = client->post("/api/v1/useCoupon", body);
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.json()["success"], true);
  EXPECT_EQ(client->get("/api/v2/subjects/2/books").json()["data"]["books"][0]["can_open"], true);
  EXPECT_EQ(client->post("/api/v1/useCoupon", body).status, 422);
}

// "0" is what the app sends for a module or subject when none is open (the home page, a module
// page): the code then finds its own subject, within the module when one is given.
TEST_F(CartOrdersTest, ACodeRedeemedWithoutASubjectFindsItsOwn) {
  struct Case {
    const char* module;
    const char* subject;
    int status;
  };
  // Only values that fit the code's own place, module 1 and subject 2, or are "0" succeed. Module
  // 2 and subject 1 each contradict it.
  for (const Case& c : {Case{"0", "0", 200}, Case{"1", "0", 200}, Case{"0", "2", 200},
                        Case{"2", "0", 422}, Case{"0", "1", 422}}) {
    SCOPED_TRACE(std::string(c.module) + "/" + c.subject);
    // Each row starts afresh: an accepted row uses up the code and unlocks subject 2, which would
    // make the next one fail or pass for the wrong reason.
    backend->withState([](BackendState& state) {
      for (auto& coupon : state.coupons) coupon.usesLeft = 1;
      state.members.at(demo::kMemberId).unlockedSubjects.erase(2);
    });
    auto reply = client->post(
        "/api/v1/useCoupon",
        Json{{"module_id", c.module}, {"subject_id", c.subject}, {"code", demo::kSubjectCode}});
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // The book opens exactly when the code was accepted, so a refusal must leave the subject
    // locked.
    EXPECT_EQ(client->get("/api/v2/subjects/2/books").json()["data"]["books"][0]["can_open"],
              c.status == 200);
  }
}

TEST_F(CartOrdersTest, PlacedOrderHasTheShapeTheAppReads) {
  auto reply = client->post("/api/v1/placeOrder", order());
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json o = reply.json()["data"];
  // The demo data already holds one order, so a new one gets a higher id and the count below is 2.
  EXPECT_GT(o["id"].get<int>(), 1);
  EXPECT_EQ(o["member_id"], demo::kMemberId);
  // Sent as "330.0", answered as "330": the total is parsed and written anew, not echoed.
  EXPECT_EQ(o["total_price"], "330");
  EXPECT_EQ(o["status"], Json::parse(R"({"value":"pending","label":"Pending"})"));
  EXPECT_TRUE(o["payment_id"].is_number_integer());
  EXPECT_EQ(o["address"], "12 Nile Street, Giza");
  EXPECT_EQ(o["latlng"], "30.0131,31.2089");
  ASSERT_EQ(o["order_items"].size(), 2u);
  const Json& line = o["order_items"][0];
  EXPECT_EQ(line["order_id"], o["id"]);
  EXPECT_EQ(line["book_id"], 3);
  EXPECT_EQ(line["price"], "150");
  EXPECT_EQ(line["book"]["price"], 150);  // a whole number on an order's book
  EXPECT_EQ(line["book"]["subjects_id"], 2);
  EXPECT_TRUE(line["book"]["status"].is_object());
  backend->withState([](BackendState& s) { EXPECT_EQ(s.orders.size(), 2u); });
}

TEST_F(CartOrdersTest, OrderRefusesIncompleteOrInconsistentBodies) {
  // `change` spoils one detail of a valid order, and `field` is the error key expected for it.
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* field;
  };
  // Errors in a line are named by position from zero: a zero quantity in the second line is
  // "cartItems.1.quantity", while a line lacking a key is named as a whole, "cartItems.0".
  // Latitude 95.0 exceeds 90, and "300.0" differs from the lines' sum of 330.
  std::vector<Case> cases = {
      {"snake case keys",
       [](Json& b) {
         b["invoice_id"] = b["invoiceId"];
         b.erase("invoiceId");
       },
       "invoiceId"},
      {"no address", [](Json& b) { b["address"] = "  "; }, "address"},
      {"latlng not a pair", [](Json& b) { b["latlng"] = "Giza"; }, "latlng"},
      {"latitude out of range", [](Json& b) { b["latlng"] = "95.0,31.0"; }, "latlng"},
      {"total not a number", [](Json& b) { b["totalPrice"] = "EGP"; }, "totalPrice"},
      {"total disagrees", [](Json& b) { b["totalPrice"] = "300.0"; }, "totalPrice"},
      {"empty cart", [](Json& b) { b["cartItems"] = Json::array(); }, "cartItems"},
      {"unknown book", [](Json& b) { b["cartItems"][0]["id"] = 99; }, "cartItems.0.id"},
      {"zero quantity", [](Json& b) { b["cartItems"][1]["quantity"] = 0; }, "cartItems.1.quantity"},
      {"line without name", [](Json& b) { b["cartItems"][0].erase("name"); }, "cartItems.0"},
  };
  for (const auto& c : cases) {
    // A fresh copy each time, so changes do not add up from case to case.
    Json body = order();
    c.change(body);
    auto reply = client->post("/api/v1/placeOrder", body);
    EXPECT_EQ(reply.status, 422) << c.name;
    EXPECT_TRUE(reply.json()["errors"].contains(c.field)) << c.name << ": " << reply.body;
  }
  // Only the demo order remains: no refused body was stored.
  backend->withState([](BackendState& s) { EXPECT_EQ(s.orders.size(), 1u); });
}

TEST_F(CartOrdersTest, PaymentMethodsUseTheGatewayShape) {
  auto reply = client->get("/api/v2/payments/fawaterak/methods");
  ASSERT_EQ(reply.status, 200);
  Json body = reply.json();
  // The status is a text here, not the "success" flag of other replies, and "data" is the list
  // itself.
  EXPECT_EQ(body["status"], "success");
  ASSERT_EQ(body["data"].size(), 3u);
  for (const auto& m : body["data"]) {
    EXPECT_TRUE(m["paymentId"].is_number_integer());
    for (const char* key : {"name_en", "name_ar", "redirect", "logo"})
      EXPECT_TRUE(m[key].is_string()) << key;
  }
  // The methods are for members only: without a token the same request answers 401.
  client->setToken("");
  EXPECT_EQ(client->get("/api/v2/payments/fawaterak/methods").status, 401);
}

}  // namespace
}  // namespace talvo::fake_backend::testing
