/*
 * Tests the field validator and the form helpers for focus, copied files and coupons. The
 * validator is checked row by row against a table. The helpers that return tasks go through
 * observe(), and each test asserts `done` before it reads the value.
 */
#include "widgets/form_helpers.h"
#include "widgets/validate.h"
#include "utils/error_reporting.h"

#include "vexa/ui/testing/ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

// An empty `error` means that the value is valid.
struct Case {
  ValidateType type;
  QString value;
  std::optional<QString> error;
};

TEST(UtilValidator, Table) {
  const QString phone = QStringLiteral("value_not_phone");
  const QString tag = QStringLiteral("value_not_is_tag");
  const QString email = QStringLiteral("value_not_valid_email");
  // The expected errors are bare keys, which validate() returns when no translation is current. In
  // the phone rows, "(02) 1234-567" passes as "(", "02", ")" and a tail of spaces, digits and
  // dashes. "010-12(34)" fails because parentheses are allowed only around the first group of
  // digits. The rows ending in a newline make sure that a pattern has to match up to the very end
  // of the value.
  const Case cases[] = {
      {ValidateType::normal, QString(), QStringLiteral("value_not_empty")},
      {ValidateType::email, QString(), QStringLiteral("value_not_empty")},
      {ValidateType::number, QString(), QStringLiteral("value_not_empty")},
      {ValidateType::phone, QString(), QStringLiteral("value_not_empty")},
      {ValidateType::tag, QString(), QStringLiteral("value_not_empty")},
      {ValidateType::normal, QStringLiteral(" "), std::nullopt},
      {ValidateType::number, QStringLiteral("0123"), std::nullopt},
      {ValidateType::number, QStringLiteral("12a"), QStringLiteral("value_not_number")},
      {ValidateType::number, QStringLiteral("1.5"), QStringLiteral("value_not_number")},
      {ValidateType::number, QStringLiteral("12\n"), QStringLiteral("value_not_number")},
      {ValidateType::phone, QStringLiteral("(02) 1234-567"), std::nullopt},
      {ValidateType::phone, QStringLiteral("+201012345678"), std::nullopt},
      {ValidateType::phone, QStringLiteral("010 1234.5678/9"), std::nullopt},
      {ValidateType::phone, QStringLiteral("010\u00A01234"), std::nullopt},
      {ValidateType::phone, QStringLiteral("010-12(34)"), phone},
      {ValidateType::phone, QStringLiteral("010abc"), phone},
      {ValidateType::tag, QStringLiteral("word"), std::nullopt},
      {ValidateType::tag, QStringLiteral("word1"), tag},
      {ValidateType::tag, QStringLiteral("two words"), tag},
      {ValidateType::tag, QStringLiteral("a,b"), tag},
      {ValidateType::tag, QStringLiteral("a|b"), tag},
      {ValidateType::email, QStringLiteral("student@localhost"), std::nullopt},
      {ValidateType::email, QStringLiteral("a.b+c@mail.example.com"), std::nullopt},
      {ValidateType::email, QStringLiteral("a@my_host.com"), email},
      {ValidateType::email, QStringLiteral("student@"), email},
      {ValidateType::email, QStringLiteral("student@example.com\n"), email},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((toString(c.type) + QStringLiteral(" '") + c.value + QStringLiteral("'"))
                     .toStdString());
    // The null widget is fine because validate() does not use its first argument.
    EXPECT_EQ(UtilValidator::validate(nullptr, c.value, c.type), c.error);
  }
}

TEST(FormHelpers, EditableTextFocusLooksAtTheWidgetAndItsAncestors) {
  // Widgets cannot be created without a running application object.
  vexa::ui::testing::ensureApplication();
  QWidget window;
  auto* edit = new QLineEdit(&window);
  // A child of the line edit counts as editable through its ancestor, while `plain` has only the
  // window above it.
  auto* inside = new QWidget(edit);
  auto* plain = new QWidget(&window);
  EXPECT_FALSE(talvoEditableTextHasFocus(nullptr));
  EXPECT_TRUE(talvoEditableTextHasFocus(edit));
  EXPECT_TRUE(talvoEditableTextHasFocus(inside));
  EXPECT_FALSE(talvoEditableTextHasFocus(plain));
  // The same widget stops counting once its text can no longer be edited.
  edit->setReadOnly(true);
  EXPECT_FALSE(talvoEditableTextHasFocus(edit));
}

TEST(FormHelpers, CopiedFileStaysOnlyForAMountedOwner) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("copy.png"));
  const auto write = [&path] {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  };
  write();
  auto kept = vexa::ui::testing::observe(retainCopiedFileForMountedOwner(path, true));
  ASSERT_TRUE(kept->done);
  EXPECT_TRUE(*kept->value);
  EXPECT_TRUE(QFile::exists(path));

  // The file kept by the first call is still on disk, so this call has something to remove.
  auto dropped = vexa::ui::testing::observe(retainCopiedFileForMountedOwner(path, false));
  ASSERT_TRUE(dropped->done);
  EXPECT_FALSE(*dropped->value);
  EXPECT_FALSE(QFile::exists(path));

  // A file that never existed gives the same false as a removed one, and the task still finishes.
  auto missing = vexa::ui::testing::observe(
      retainCopiedFileForMountedOwner(dir.filePath(QStringLiteral("never.png")), false));
  ASSERT_TRUE(missing->done);
  EXPECT_FALSE(*missing->value);
}

// Lives outside the test because the helpers are passed as plain function pointers and cannot
// capture. The test resets it, so repeated runs start from 0.
int refreshes = 0;
QCoro::Task<bool> redeemOk() { co_return true; }
QCoro::Task<bool> redeemRefused() { co_return false; }
QCoro::Task<void> countRefresh() {
  ++refreshes;
  co_return;
}
// The co_return after the throw is never reached, but it makes this function a coroutine. The
// exception is therefore stored in the task and appears when the task is awaited, not when the
// function is called.
QCoro::Task<void> failingRefresh() {
  throw std::runtime_error("refresh failed");
  co_return;
}
TEST(FormHelpers, RedeemRefreshesOnlyOnSuccessAndAFailedRefreshKeepsTheRedemption) {
  refreshes = 0;
  auto refused = vexa::ui::testing::observe(redeemCouponAndRefresh(&redeemRefused, &countRefresh));
  ASSERT_TRUE(refused->done);
  EXPECT_FALSE(*refused->value);
  EXPECT_EQ(refreshes, 0);
  auto ok = vexa::ui::testing::observe(redeemCouponAndRefresh(&redeemOk, &countRefresh));
  ASSERT_TRUE(ok->done);
  EXPECT_TRUE(*ok->value);
  EXPECT_EQ(refreshes, 1);
  // The code is spent: a reload that throws is reported, and the redemption still stands.
  std::vector<QString> reported;
  // The reporter is global and holds a reference to the local `reported`. It is cleared right
  // after the call, before an assertion can leave the test and end that vector's life.
  setUnhandledErrorReporter([&reported](const std::exception_ptr&, const QString& context) {
    reported.push_back(context);
  });
  auto spent = vexa::ui::testing::observe(redeemCouponAndRefresh(&redeemOk, &failingRefresh));
  setUnhandledErrorReporter({});
  ASSERT_TRUE(spent->done);
  ASSERT_TRUE(spent->value);
  EXPECT_TRUE(*spent->value);
  EXPECT_EQ(reported, (std::vector<QString>{QStringLiteral("coupon refresh")}));
}

}  // namespace
}  // namespace talvo::testing
