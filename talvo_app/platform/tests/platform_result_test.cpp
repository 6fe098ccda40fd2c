/*
 * Checks two small pieces of the platform layer: the three-way result (success, cancelled or
 * failure) with its conversion between value types, and the table of features each target platform
 * supports. Result values are built through the static factories, passed through convert and read
 * back through the asSuccess and asFailure pointers. The feature tests create one service per
 * platform and compare its answers with a literal table. The tests share no state, so their order
 * does not matter.
 */
#include "platform/platform_result.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#include "platform/platform_feature.h"

namespace talvo {
namespace {

struct PhoneStartValue {
  QString verificationId;
};

TEST(PlatformResult, KindsOfDifferentValueTypesAreDifferentTypes) {
  // Checked at compile time: a result for one value type cannot slip in where another is expected,
  // so changing the type has to go through convert.
  static_assert(!std::is_same_v<PlatformCancelled<QString>, PlatformCancelled<PhoneStartValue>>);
  static_assert(!std::is_convertible_v<PlatformResult<QString>, PlatformResult<PhoneStartValue>>);
  const auto cancelled = PlatformResult<QString>::cancelled();
  EXPECT_TRUE(cancelled.isCancelled());
  EXPECT_FALSE(cancelled.isSuccess());
  EXPECT_FALSE(cancelled.isFailure());
  // Asking for the wrong kind gives a null pointer instead of throwing, so callers can test the
  // pointer itself.
  EXPECT_EQ(cancelled.asFailure(), nullptr);
}

TEST(PlatformResult, ConvertMapsSuccessKeepsCancelledAndCopiesFailure) {
  const auto success = PlatformResult<QString>::success(QStringLiteral("verification-7"));
  const auto mapped =
      success.convert<PhoneStartValue>([](const QString& id) { return PhoneStartValue{id}; });
  ASSERT_TRUE(mapped.isSuccess());
  EXPECT_EQ(mapped.asSuccess()->value.verificationId, QStringLiteral("verification-7"));

  const auto cancelled = PlatformResult<QString>::cancelled().convert<PhoneStartValue>(
      [](const QString& id) { return PhoneStartValue{id}; });
  EXPECT_TRUE(cancelled.isCancelled());

  // Two exception_ptr values compare equal only when they refer to the same exception object, so
  // the cause check at the end proves that the pointer was carried over and not rebuilt.
  const auto cause = std::make_exception_ptr(std::runtime_error("socket closed"));
  const auto failure =
      PlatformResult<QString>::failure(QStringLiteral("auth_timeout"),
                                       QStringLiteral("Sign-in timed out."), true, cause)
          .convert<PhoneStartValue>([](const QString& id) { return PhoneStartValue{id}; });
  ASSERT_TRUE(failure.isFailure());
  EXPECT_EQ(failure.asFailure()->code, QStringLiteral("auth_timeout"));
  EXPECT_EQ(failure.asFailure()->message, QStringLiteral("Sign-in timed out."));
  EXPECT_TRUE(failure.asFailure()->retryable);
  EXPECT_EQ(failure.asFailure()->cause, cause);
}

TEST(PlatformFeatureService, AnswersTheFixedTablePerPlatform) {
  // The order here is the column order of Row::expected. The macOS row, for example, reads as no
  // pdfAnnotation and no embeddedWebView. A new feature needs a new column in each row and a
  // larger count in the array and the loop.
  constexpr PlatformFeature features[] = {
      PlatformFeature::pdfReading, PlatformFeature::pdfAnnotation, PlatformFeature::maps,
      PlatformFeature::embeddedWebView, PlatformFeature::fileImport};
  struct Row {
    TargetPlatform platform;
    bool expected[5];
  };
  const Row table[] = {
      {TargetPlatform::windows, {true, true, true, true, true}},
      {TargetPlatform::android, {true, true, true, true, true}},
      {TargetPlatform::iOS, {true, true, true, true, true}},
      {TargetPlatform::macOS, {true, false, true, false, true}},
      {TargetPlatform::linux, {false, false, false, false, false}},
      {TargetPlatform::fuchsia, {false, false, false, false, false}},
  };
  for (const Row& row : table) {
    const auto service = createPlatformFeatureService(row.platform);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(service->supports(features[i]), row.expected[i])
          << toString(row.platform).toStdString() << " " << toString(features[i]).toStdString();
    }
  }
}

TEST(PlatformFeatureService, TextForms) {
  EXPECT_EQ(toString(PlatformFeature::pdfReading), QStringLiteral("PlatformFeature.pdfReading"));
  EXPECT_EQ(toString(PlatformFeature::embeddedWebView),
            QStringLiteral("PlatformFeature.embeddedWebView"));
  EXPECT_EQ(toString(PlatformFeature::fileImport), QStringLiteral("PlatformFeature.fileImport"));
  EXPECT_EQ(toString(TargetPlatform::windows), QStringLiteral("TargetPlatform.windows"));
  EXPECT_EQ(toString(TargetPlatform::iOS), QStringLiteral("TargetPlatform.iOS"));
}

}  // namespace
}  // namespace talvo
