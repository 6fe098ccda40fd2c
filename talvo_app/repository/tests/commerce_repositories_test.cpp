/*
 * Checks how coupon and payment replies reach the caller, using scripted replies: coupon outcomes
 * become toasts of the matching kind, payment failures become a StateError without a toast.
 */
#include "repository/commerce_repositories.h"
#include "api/toast_kind.h"
#include "testing/backend_fixture.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using fake_backend::ScriptedFailure;
using testing::runTask;

class CommerceTest : public testing::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    session_.token = QString::fromStdString(backend().issueToken(1));
  }
};

TEST_F(CommerceTest, CouponMessagesShowWithTheMatchingKind) {
  ScriptedFailure emptyMessage;
  // With status 200 and a success body, the scripted reply serves as an accepted coupon.
  emptyMessage.status = 200;
  emptyMessage.body = R"({"success":true,"message":""})";
  backend().scriptFailure("POST /api/v1/useCoupon", emptyMessage);
  EXPECT_TRUE(runTask(OrderRepository::useCoupon("C", "1", "2")));
  emptyMessage.body = R"({"success":false,"message":"Used already"})";
  // The body of a 400 must still reach the repository, or the toast would not carry the server's
  // own message.
  emptyMessage.status = 400;
  backend().scriptFailure("POST /api/v1/useCoupon", emptyMessage);
  EXPECT_FALSE(runTask(OrderRepository::useCoupon("C", "1", "2")));
  ASSERT_EQ(toasts_.size(), 2u);
  EXPECT_EQ(toasts_[0], std::make_pair(QString(), ToastKind::success));
  EXPECT_EQ(toasts_[1], std::make_pair(QStringLiteral("Used already"), ToastKind::error));
}

TEST_F(CommerceTest, PaymentMethodsFailuresThrowWithoutToast) {
  ScriptedFailure dropped;
  // A dropped connection leaves no body to read, yet must end in the same error as a malformed
  // reply.
  dropped.dropConnection = true;
  backend().scriptFailure("GET /api/v2/payments/fawaterak/methods", dropped);
  PaymentRepository payments;
  try {
    (void)runTask(payments.getFawaterakMethods());
    // Without this line the test would pass when nothing is thrown.
    ADD_FAILURE() << "no error";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Invalid payment methods response.");
  }
  EXPECT_TRUE(toasts_.empty());
}

}  // namespace
}  // namespace talvo
