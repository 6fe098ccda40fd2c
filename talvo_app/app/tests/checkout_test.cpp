// A book bought in the real Talvo against the demo backend, in English and in Arabic: the
// "checkout" road of the test driver walks cart → checkout → the point on the map → the
// address form → the order placed; this side checks the order the server received.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/fake_backend.h"

#include <set>

namespace talvo::testing {
namespace {

constexpr int kBoughtBookId = 3;  // the road's "Analytical Methods"

class CheckoutWalkTest : public AppRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CheckoutWalkTest, ABookIsOrderedThroughTheMap) {
  const std::string suffix = GetParam();
  const fs::path program = MakeBundle(TALVO_STARTUP_TEST_APP);
  fake_backend::FakeBackend backend;
  backend.start();
  std::set<int> before;
  backend.withState([&before](fake_backend::BackendState& s) {
    for (const auto& [id, order] : s.orders) before.insert(id);
  });
  StoreLanguage(suffix);

  EXPECT_EQ(RunRoad(program, "checkout", suffix, backend.origin(), 150s), "OK");
  EXPECT_EQ(Note("ordered"), "1");
  const std::string mapAddress = Note("map_address");
  EXPECT_FALSE(mapAddress.empty());
  // The web engine's libraries are loaded for the map, not before the first frame, and the
  // GL context the engine shares was there when they were.
  EXPECT_EQ(Note("web_engine_at_start"), "0");
  EXPECT_EQ(Note("web_engine_at_map"), "1");
  EXPECT_EQ(Note("web_engine_warnings"), "0");

  std::vector<fake_backend::Order> placed;
  backend.withState([&](fake_backend::BackendState& s) {
    for (const auto& [id, order] : s.orders) {
      if (!before.count(id)) placed.push_back(order);
    }
  });
  ASSERT_EQ(placed.size(), 1u);
  const fake_backend::Order& order = placed.front();
  ASSERT_EQ(order.lines.size(), 1u);
  EXPECT_EQ(order.lines[0].bookId, kBoughtBookId);
  EXPECT_EQ(order.lines[0].quantity, 1);
  // The form keeps the address the map resolved, and nothing was added to it.
  EXPECT_EQ(order.address, mapAddress);
  EXPECT_FALSE(order.latlng.empty());
  backend.stop();
}

INSTANTIATE_TEST_SUITE_P(Languages, CheckoutWalkTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
