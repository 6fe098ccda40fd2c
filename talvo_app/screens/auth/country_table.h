#pragma once

#include <QString>

#include <vector>

namespace vexa {
class AssetBundle;
}

namespace talvo {

struct CountryCode {
  QString code;      // ISO 3166 alpha-2, "EG"
  QString name;      // English
  QString nameAr;    // Arabic
  QString dialCode;  // "+20"; empty when the country has none
  bool operator==(const CountryCode&) const = default;
};

// The country table of the phone page ("assets/data/countries.json"): a JSON list of
// {"code", "name", "name_ar", "dial_code"}. Rows without a two-letter code are skipped.
// Egypt comes first; without a readable table, Egypt alone.
std::vector<CountryCode> loadCountryTable(const vexa::AssetBundle* bundle);
std::vector<CountryCode> parseCountryTable(const QByteArray& json);

inline constexpr const char* kCountryTableAsset = "assets/data/countries.json";

}  // namespace talvo
