/*
 * Checks the footer label and the currency rule beneath it with tables of inputs and expected
 * texts. The label takes its total as an argument, so the tests work it out from the same lines
 * first.
 */
#include "screens/cart/cart_total.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace talvo {
namespace {

CartItem line(qint64 id, const QString& price, int quantity) {
  Books book;
  book.id = id;
  book.name = QStringLiteral("Book %1").arg(id);
  book.price = price;
  return CartItem{book, quantity};
}

// An empty list gives 0, which the label shows as "0".
double totalOf(const QList<CartItem>& lines) {
  double total = 0;
  for (const CartItem& l : lines) total += cartPriceAmount(l.book.price) * l.quantity;
  return total;
}

TEST(CartTotalLabel, AmountAndSharedCurrency) {
  struct Case {
    QList<std::pair<QString, int>> lines;
    QString label;
  };
  const std::vector<Case> cases = {
      {{{"150 EGP", 2}, {"50 EGP", 1}}, "350 EGP"},
      // Currencies compare with case.
      {{{"150 EGP", 2}, {"50 egp", 1}}, "350"},
      {{{"$12.5", 1}}, "12.50 $"},
      // One line without a currency.
      {{{"100 EGP", 1}, {"50", 1}}, "150"},
      {{{"1,200 EGP", 1}}, "1200 EGP"},
      {{{"free", 1}}, "0"},
      {{{"EGP.120", 1}}, "120 EGP"},
      {{{"120 ج.م.", 2}}, "240 جم"},  // the points go with the other separators
      {{{"99.5\u00a0€", 1}}, "99.50 €"},
      {{}, "0"},
  };
  for (const Case& c : cases) {
    QList<CartItem> lines;
    // Distinct ids keep the rows separate lines, even where prices repeat.
    qint64 id = 1;
    for (const auto& [price, quantity] : c.lines) lines.push_back(line(id++, price, quantity));
    EXPECT_EQ(cartTotalLabel(lines, totalOf(lines)), c.label) << c.label.toStdString();
  }
}

TEST(CartTotalLabel, TwoDecimalsRoundExactHalvesAwayFromZero) {
  // 19.999 shows the carry: its cents 99 are followed by a 9, so "1999" becomes "2000" and is
  // split again into 20.00. 250 is whole and loses its decimals.
  const std::vector<std::pair<double, QString>> cases = {
      {0.125, "0.13"}, {2.675, "2.67"},  // 2.675 is just below the half as a double
      {99.5, "99.50"}, {0.005, "0.01"},  {19.999, "20.00"}, {250, "250"},
  };
  // With no lines there is no currency to add, so the amount stands alone.
  for (const auto& [total, text] : cases) EXPECT_EQ(cartTotalLabel({}, total), text) << total;
}

TEST(CartPriceCurrency, OnlyKnownShapesCount) {
  // Spaces go before the match, narrow no-break ones too; "dollars" and "EG" fail because a code
  // has exactly three letters.
  const std::vector<std::pair<QString, QString>> cases = {
      {"120 EGP", "EGP"}, {"£5", "£"},     {"120 ج م", "جم"},  {"120 dollars", ""},
      {"12 EG", ""},      {"1\u202f000 USD", "USD"}, {"", ""},
  };
  for (const auto& [price, currency] : cases) {
    EXPECT_EQ(cartPriceCurrency(price), currency) << price.toStdString();
  }
}

}  // namespace
}  // namespace talvo
