#include "platform/quillary/talvo_quillary_strings.h"

#include "utils/number_format.h"
#include "vexa/ui/environment.h"

#include <QWidget>

#include <QHash>

namespace talvo {
namespace {

const QHash<QString, QString>& englishTable() {
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> rows;
    rows.reserve(static_cast<qsizetype>(talvoQuillaryStringTable().size()));
    for (const TalvoQuillaryStringRow& row : talvoQuillaryStringTable())
      rows.insert(QString::fromUtf8(row.arabic), QString::fromUtf8(row.english));
    return rows;
  }();
  return table;
}

QString textForm(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString:
      return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::fromStdString(formatDouble(value.toDouble()));
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
      return value.toString();
  }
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
  for (const auto& [name, value] : values)
    result.replace(QLatin1Char('{') + name + QLatin1Char('}'), textForm(value));
  return result;
}

}  // namespace talvo
