#include "bootstrap/app_config.h"

#include <QDate>
#include <gtest/gtest.h>

namespace talvo {
namespace {

TEST(AppConfig, CopyrightIsTheProductAndTheLocalYear) {
  EXPECT_EQ(AppConfig::copyrightText(),
            QStringLiteral("@ Talvo %1").arg(QDate::currentDate().year()));
}

}  // namespace
}  // namespace talvo
