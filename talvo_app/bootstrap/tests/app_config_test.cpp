#include "bootstrap/app_config.h"

#include <gtest/gtest.h>
#include <QDate>

namespace talvo {
namespace {

TEST(AppConfig, CopyrightIsTheProductAndTheLocalYear) {
  EXPECT_EQ(AppConfig::copyrightText(),
            QStringLiteral("@ Talvo %1").arg(QDate::currentDate().year()));
}

}  // namespace
}  // namespace talvo
