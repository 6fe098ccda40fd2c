/*
 * Turns the JSON country list into rows that begin with Egypt. Bad input never fails the load:
 * unusable rows drop out, and Egypt is added when no row has it, so the result is never empty.
 */
#include "screens/auth/country_table.h"

#include "utils/json.h"

#include <vexa/ui/asset_images.h>

#include <algorithm>

namespace talvo {
namespace {

CountryCode egypt() {
  return {QStringLiteral("EG"), QStringLiteral("Egypt"), QString::fromUtf8("مصر"),
          QStringLiteral("+20")};
}

// A missing key or a value that isn't a string gives an empty string instead of an exception.
QString textOf(const Json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                            : QString();
}

bool isDialCode(const QString& text) {
  // A plus sign and one to seven digits: "+20" passes, "+" and "+1-684" don't.
  if (text.size() < 2 || text.size() > 8 || text[0] != QLatin1Char('+')) return false;
  return std::all_of(text.begin() + 1, text.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

std::vector<CountryCode> parseCountryTable(const QByteArray& bytes) {
  std::vector<CountryCode> rows;
  // With exceptions off, malformed text gives a discarded value, which is not an array.
  const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_array()) {
    for (const Json& row : json) {
      if (!row.is_object()) continue;
      CountryCode c{textOf(row, "code").toUpper(), textOf(row, "name"), textOf(row, "name_ar"),
                    textOf(row, "dial_code")};
      if (c.code.size() != 2 || c.name.isEmpty()) continue;
      // The country stays in the list, just without a dial code.
      if (!isDialCode(c.dialCode)) c.dialCode.clear();
      rows.push_back(std::move(c));
    }
  }
  // Egypt leads the list, as the page's default.
  auto it = std::find_if(rows.begin(), rows.end(),
                         [](const CountryCode& c) { return c.code == QLatin1String("EG"); });
  if (it == rows.end()) {
    rows.insert(rows.begin(), egypt());
  } else {
    // Moves Egypt forward and keeps the others in order: FR, DE, EG, US becomes EG, FR, DE, US.
    std::rotate(rows.begin(), it, it + 1);
  }
  return rows;
}

std::vector<CountryCode> loadCountryTable(const vexa::AssetBundle* bundle) {
  if (!bundle) return {egypt()};
  return parseCountryTable(vexa::ui::assetBytes(*bundle, QString::fromLatin1(kCountryTableAsset)));
}

}  // namespace talvo
