// The checkout page in a real window, in English and Arabic, with and without an address; the
// screenshots land in the build folder for a person to look at.
#include "screens/auth/tests/page_host.h"
#include "screens/payment_screen/payment_screen.h"
#include "state/app_bloc.h"
#include "state/commerce_cubits.h"
#include "state/language_cubit.h"
#include "theme/talvo_fonts.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

// The test parameter is the language code, which sets the text direction and ends up in the
// screenshot names.
class CheckoutWindow : public PageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    locale = QString::fromLatin1(GetParam());
    loadTalvoFonts(*bundle);
    setUpHolders();
    resetAppAddressCubitForTesting();
    // The language is switched before a page is hosted, so the page is first built in the tested
    // language.
    AppBloc::languageCubit().onUpdate(Locale(locale));
  }
  void TearDown() override {
    PageTest::TearDown();
    resetAppAddressCubitForTesting();
  }

  // Settles first so that the picture shows the finished state. The name joins the given text and
  // the language, for example checkout_no_address_ar.png. Failures are reported without stopping
  // the test.
  void shoot(const QString& name) {
    settle();
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + locale +
                         QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
};

TEST_P(CheckoutWindow, TheOrderForReviewWithAndWithoutAnAddress) {
  const bool arabic = locale == QLatin1String("ar");
  Books book;
  book.id = 2;
  book.name = arabic ? QString::fromUtf8("كراسة التفاعلات العضوية") : QStringLiteral("Organic Reactions Workbook");
  // The price carries its currency as text, and the total must keep it: twice 120 EGP is shown as
  // 240 EGP, in Arabic too.
  book.price = QStringLiteral("120 EGP");
  AppBloc::cartCubit().addItem(book);
  AppBloc::cartCubit().addItem(book);
  host([](QWidget* parent) { return new PaymentScreen(parent); }, QSize(900, 900));
  EXPECT_EQ(window->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
  EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("checkout-address-missing")));
  shoot(QStringLiteral("checkout_no_address"));

  // The address arrives while the page is already open, so this also checks that the page follows
  // the address holder without being opened again.
  appAddressCubit().updateAddress(
      GeoPoint(30.033333, 31.233334), arabic ? QString::fromUtf8("الدقي") : QStringLiteral("Dokki"),
      arabic ? QString::fromUtf8("الجيزة") : QStringLiteral("Giza"),
      arabic ? QString::fromUtf8("١٢ شارع التحرير، الدقي") : QStringLiteral("12 Tahrir Street, Dokki"));
  settle();
  EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("checkout-address")));
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("checkout-total"))->text(), QStringLiteral("240 EGP"));
  shoot(QStringLiteral("checkout"));
}

// Runs the test once for each code; ar gives the right-to-left layout.
INSTANTIATE_TEST_SUITE_P(Languages, CheckoutWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
