/*
 * Looks a text up by its Arabic source in a hash built once from the fixed row table, then fills
 * placeholders in whichever text came out. A source without a row passes through as it is, so
 * lookup has no failure case.
 */
#include "platform/quillary/talvo_quillary_strings.h"

#include "model/localization.h"
#include "vexa/ui/environment.h"

#include <QWidget>

#include <QHash>

namespace talvo {
namespace {

const QHash<QString, QString>& englishTable() {
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> rows;
    rows.reserve(static_cast<qsizetype>(talvoQuillaryStringTable().size()));
    // Should two rows share an Arabic text, the later one wins.
    for (const TalvoQuillaryStringRow& row : talvoQuillaryStringTable())
      rows.insert(QString::fromUtf8(row.arabic), QString::fromUtf8(row.english));
    return rows;
  }();
  return table;
}

}  // namespace

TalvoQuillaryStrings::TalvoQuillaryStrings(QLocale locale) : locale_(std::move(locale)) {}

TalvoQuillaryStrings TalvoQuillaryStrings::of(const QWidget* widget) {
  return TalvoQuillaryStrings(vexa::ui::Environment::of(widget).locale());
}

QString TalvoQuillaryStrings::languageCode() const {
  return vexa::ui::canonicalLanguageCode(QLocale::languageToCode(locale_.language()));
}

QString TalvoQuillaryStrings::text(const QString& source,
                                   const TalvoQuillaryStringValues& values) const {
  QString result = source;
  if (languageCode() != QLatin1String("ar")) {
    const auto found = englishTable().constFind(source);
    if (found != englishTable().constEnd()) result = *found;
  }
  // Filled last, because the keys hold the raw placeholders and a filled text would match no row.
  return quillary_vexa::fillQuillaryPlaceholders(std::move(result), values);
}

}  // namespace talvo
