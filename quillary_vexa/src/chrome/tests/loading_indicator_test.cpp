/*
 * Checks how the loading indicator turns received and total byte counts into a percentage, a size
 * text and a bar fraction, and how it behaves in a right-to-left locale with reduced motion. The
 * fixture makes its window the scope of an Environment, and each indicator is a child of that
 * window.
 */
#include "chrome/loading.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

using vexa::ui::testing::findByKey;

// The application exists before the fixture's widgets.
struct LoadingApplication : ::testing::Test {
  // A base class is constructed before the members of the derived class, so this runs ahead of
  // window_. Qt aborts when a QWidget is made without a QApplication.
  LoadingApplication() { vexa::ui::testing::ensureApplication(); }
};

class LoadingIndicatorTest : public LoadingApplication {
 protected:
  void SetUp() override {
    environment_.setScope(&window_);
    window_.resize(400, 300);
  }

  // Declared before environment_ and so destroyed after it, which keeps the environment's scope
  // pointer valid to the end.
  QWidget window_;
  vexa::ui::Environment environment_;
};

TEST_F(LoadingIndicatorTest, ShowsPercentageBarAndSizesOnlyWithATotal) {
  struct Row {
    std::optional<qint64> received;
    std::optional<qint64> total;
    const char* percent;  // null: hidden, like the sizes
    const char* sizes;
  };
  // 999 of 1000 is cut down to 99%, so 100% does not show early. 3000 of 1000 is capped at 100%,
  // while the sizes keep the real count: 3000 / 1024 gives 2.9 KB. 1000 B is below 1024 and stays
  // in bytes.
  const Row rows[] = {
      {std::nullopt, std::nullopt, nullptr, nullptr},
      {0, 2048, "0%", "0 B / 2.0 KB"},
      {999, 1000, "99%", "999 B / 1000 B"},
      {3000, 1000, "100%", "2.9 KB / 1000 B"},
  };
  // One indicator serves all rows, so each row also tests the update from the one before.
  auto* indicator =
      new QuillaryLoadingIndicator({QStringLiteral("Opening document…")}, QColor(0x29, 0x5C, 0xDB),
                                   QColor(0x29, 0x13, 0x38), &window_);
  // isVisible() is false while a parent is hidden, so the window has to be shown before the
  // checks.
  window_.show();
  for (const Row& row : rows) {
    indicator->setProgress({QStringLiteral("Downloading"), row.received, row.total});
    vexa::ui::testing::pumpEvents();
    const auto* percent = findByKey<QLabel>(indicator, QStringLiteral("loading-percent"));
    const auto* sizes = findByKey<QLabel>(indicator, QStringLiteral("loading-sizes"));
    const auto* bar = findByKey<QuillaryLoadingBar>(indicator, QStringLiteral("loading-bar"));
    ASSERT_TRUE(percent && sizes && bar);
    SCOPED_TRACE(row.received.value_or(-1));
    EXPECT_EQ(findByKey<QLabel>(indicator, QStringLiteral("loading-label"))->text(), "Downloading");
    EXPECT_EQ(percent->isVisible(), row.percent != nullptr);
    EXPECT_EQ(sizes->isVisible(), row.sizes != nullptr);
    if (row.percent) {
      EXPECT_EQ(percent->text(), row.percent);
    }
    if (row.sizes) {
      EXPECT_EQ(sizes->text(), row.sizes);
    }
    EXPECT_EQ(bar->fraction().has_value(), row.total.has_value());
    EXPECT_EQ(bar->isMoving(), !row.total.has_value());
    EXPECT_EQ(bar->accessibleName(), "Downloading");
    EXPECT_EQ(bar->accessibleDescription(), row.percent ? row.percent : "");
  }
  // The last row received three times its total, yet the fraction stops at 1.0.
  EXPECT_EQ(indicator->findChild<QuillaryLoadingBar*>()->fraction(), 1.0);
}

TEST_F(LoadingIndicatorTest, NumbersStayLeftToRightAndTheBarStillUnderReducedMotion) {
  environment_.setLocale(QStringLiteral("ar"));
  environment_.setReducedMotion(true);
  auto* indicator = new QuillaryLoadingIndicator({QString::fromUtf8("جارٍ فتح الكتاب…"), 512, 1024},
                                                 Qt::blue, Qt::black, &window_);
  window_.show();
  EXPECT_EQ(indicator->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(findByKey<QLabel>(indicator, QStringLiteral("loading-percent"))->layoutDirection(),
            Qt::LeftToRight);
  EXPECT_EQ(findByKey<QLabel>(indicator, QStringLiteral("loading-sizes"))->layoutDirection(),
            Qt::LeftToRight);
  // Progress without a total would normally set the bar moving; reduced motion keeps it still.
  indicator->setProgress({QStringLiteral("Checking")});
  EXPECT_FALSE(indicator->findChild<QuillaryLoadingBar*>()->isMoving());
  EXPECT_LE(indicator->maximumWidth(), 300 + 2 * 28);
}

}  // namespace
}  // namespace quillary_vexa
