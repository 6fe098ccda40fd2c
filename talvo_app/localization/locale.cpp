/*
 * Turns deprecated language codes into current ones and bases locale identity on the result. The
 * constructor stores the code as given, and languageCode() translates it on each read. toString()
 * and operator== go through that reader, so locales built from "iw" and "he" print and compare
 * alike.
 */
#include "localization/locale.h"

#include <QHash>

namespace talvo {

QString canonicalLanguageCode(const QString& code) {
  // Deprecated language subtags of the IANA registry and their preferred values.
  static const QHash<QString, QString> replacements = {
      {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},
      {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
      {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
      {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
      {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
      {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
      {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
      {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"},
      {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
      {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
      {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
      {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
      {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
      {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
      {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
      {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
  };
  // This is a single lookup, not a chain, so a new entry must map straight to the final code.
  // Matching is case-sensitive: "IW" comes back unchanged, as does an empty code.
  return replacements.value(code, code);
}

Locale::Locale(QString languageCode, QString countryCode, QString scriptCode)
    : languageCode_(std::move(languageCode)),
      countryCode_(std::move(countryCode)),
      scriptCode_(std::move(scriptCode)) {}

QString Locale::languageCode() const { return canonicalLanguageCode(languageCode_); }

QString Locale::toString() const {
  QString text = languageCode();
  // An empty part is skipped together with its separator: "zh" with country "CN" and no script
  // gives "zh_CN".
  if (!scriptCode_.isEmpty()) text += QLatin1Char('_') + scriptCode_;
  if (!countryCode_.isEmpty()) text += QLatin1Char('_') + countryCode_;
  return text;
}

bool Locale::operator==(const Locale& other) const {
  // Equality uses the canonical code, so a hash for this type would have to use it too.
  return languageCode() == other.languageCode() && scriptCode_ == other.scriptCode_ &&
         countryCode_ == other.countryCode_;
}

}  // namespace talvo
