#include "screens/cart/cart_total.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <string>

namespace talvo {
namespace {

// Two decimals from the exact decimal expansion of the double, so a value that is exactly
// half a cent (0.125) rounds up rather than to the even neighbour.
QString twoDecimals(double value) {
  const bool negative = value < 0;
  std::string digits(1200, '\0');
  // 1100 places hold every double's expansion exactly, so nothing is rounded here.
  const int n = std::snprintf(digits.data(), digits.size(), "%.1100f", std::fabs(value));
  digits.resize(n > 0 ? static_cast<size_t>(n) : 0);
  const size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string cents = digits.substr(point + 1, 2);
  const bool roundUp = digits[point + 3] >= '5';
  if (roundUp) {
    std::string all = whole + cents;
    int i = static_cast<int>(all.size()) - 1;
    while (i >= 0 && all[i] == '9') all[i--] = '0';
    if (i < 0) {
      all.insert(all.begin(), '1');
    } else {
      ++all[i];
    }
    whole = all.substr(0, all.size() - 2);
    cents = all.substr(all.size() - 2);
  }
  QString text = QString::fromLatin1(whole) + QLatin1Char('.') + QString::fromLatin1(cents);
  if (negative) text.prepend(QLatin1Char('-'));
  return text;
}

QString amountText(double total) {
  if (!std::isfinite(total)) return QString::number(total);
  if (total == std::floor(total)) return twoDecimals(total).section(QLatin1Char('.'), 0, 0);
  return twoDecimals(total);
}

}  // namespace

QString cartPriceCurrency(const QString& priceText) {
  static const QRegularExpression strip(QStringLiteral("[0-9.,\\s\\x{00a0}\\x{202f}]"),
                                        QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression currency(
      QStringLiteral("^(?:[A-Z]{3}|[$€£]|ج\\.?م\\.?)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  QString rest = priceText;
  rest.remove(strip);
  return currency.match(rest).hasMatch() ? rest : QString();
}

QString cartTotalLabel(const QList<CartItem>& lines, double total) {
  const QString amount = amountText(total);
  if (lines.isEmpty()) return amount;
  const QString first = cartPriceCurrency(lines.front().book.price);
  if (first.isEmpty()) return amount;
  for (const CartItem& line : lines) {
    // Case counts: "egp" and "EGP" are two currencies, so the label names none.
    if (cartPriceCurrency(line.book.price) != first) return amount;
  }
  return amount + QLatin1Char(' ') + first;
}

}  // namespace talvo
