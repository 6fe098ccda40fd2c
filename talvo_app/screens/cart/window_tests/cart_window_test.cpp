// The cart page in a real window, in English and Arabic; the screenshots land in the build
// folder for a person to look at.
#include "screens/auth/tests/page_host.h"
#include "screens/cart/cart_screen.h"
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

// The parameter is the language code, used both to set the app's language and to name the images,
// so the two runs don't overwrite each other's files.
class CartWindow : public PageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    locale = QString::fromLatin1(GetParam());
    // Loaded before a page is built, so its text is measured and drawn in these fonts from the
    // start.
    loadTalvoFonts(*bundle);
    setUpHolders();
    AppBloc::languageCubit().onUpdate(Locale(locale));
  }

  void shoot(const QString& name) {
    // Lets pending rebuilds and layout finish, so the image shows the state just checked.
    settle();
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + locale +
                         QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    // A picture in memory doesn't prove that the file was written, so both are checked.
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
};

Books book(qint64 id, const char* name, const char* description, const char* price) {
  Books b;
  b.id = id;
  b.name = QString::fromUtf8(name);
  b.description = QString::fromUtf8(description);
  b.price = QString::fromLatin1(price);
  return b;
}

TEST_P(CartWindow, LinesWithTheirTotalThenTheEmptyCart) {
  const bool arabic = locale == QLatin1String("ar");
  CartCubit& cart = AppBloc::cartCubit();
  cart.addItem(book(2, arabic ? "كراسة التفاعلات العضوية" : "Organic Reactions Workbook",
                    arabic ? "د. هاني صالح" : "Dr. Hany Saleh", "120 EGP"));
  // Id 2 is in the cart already, so this raises that line to quantity 2.
  cart.addItem(book(2, "", "", "120 EGP"));
  cart.addItem(book(5, arabic ? "أساسيات علم الأدوية" : "Pharmacology Essentials", "", "85.5 EGP"));
  host([](QWidget* parent) { return new CartScreen(parent); }, QSize(900, 760));
  EXPECT_EQ(window->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
  auto* total = window->findChild<QLabel*>(QStringLiteral("cart-total"));
  ASSERT_TRUE(total);
  // 2 x 120 + 85.5 = 325.5, shown with two decimals as it isn't whole.
  EXPECT_EQ(total->text(), QStringLiteral("325.50 EGP"));
  shoot(QStringLiteral("cart"));

  // The cart is emptied while the page is open, so the empty state has to come from the page
  // following the cart.
  cart.clearCart();
  settle();
  EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("cart-empty")));
  shoot(QStringLiteral("cart_empty"));
}

INSTANTIATE_TEST_SUITE_P(Languages, CartWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
