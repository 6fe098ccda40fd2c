/*
 * Chooses the text a reader sees, with the English text itself as the key. reason turns an engine
 * message into a plainer key where it has one and hands it to text, which looks up the Arabic and
 * then fills the placeholders. Outside Arabic the key is shown as it is.
 */
#include "model/localization.h"

#include "utils/number_format.h"
#include "vexa/ui/environment.h"

#include <QWidget>

#include <QHash>

namespace quillary_vexa {
namespace {

// Built on first use and not changed afterwards, so iterators into it stay valid.
const QHash<QString, QString>& arabicTable() {
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> entries;
    entries.reserve(static_cast<qsizetype>(quillaryArabicStrings().size() +
                                           quillaryEngineReasonStrings().size() +
                                           quillaryNotesBudgetStrings().size()));
    for (const auto table :
         {quillaryArabicStrings(), quillaryEngineReasonStrings(), quillaryNotesBudgetStrings()}) {
      for (const QuillaryStringEntry& entry : table) {
        // Inserting an existing key replaces its value, so on a duplicate the later table wins.
        entries.insert(QString::fromUtf8(entry.key), QString::fromUtf8(entry.arabic));
      }
    }
    return entries;
  }();
  return table;
}

QString textForm(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString:
      return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::fromStdString(talvo::formatDouble(value.toDouble()));
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
      return value.toString();
  }
}

}  // namespace

QuillaryStrings::QuillaryStrings(QLocale locale) : locale_(std::move(locale)) {}

QuillaryStrings QuillaryStrings::of(const QWidget* view) {
  return QuillaryStrings(vexa::ui::Environment::of(view).locale());
}

bool QuillaryStrings::isArabic() const {
  return vexa::ui::canonicalLanguageCode(QLocale::languageToCode(locale_.language())) ==
         QLatin1String("ar");
}

QString QuillaryStrings::text(const QString& key, const QuillaryStringValues& values) const {
  QString result = key;
  if (isArabic()) {
    const auto found = arabicTable().constFind(key);
    if (found != arabicTable().constEnd()) result = *found;
  }
  // Filling comes after translation, so the Arabic text may place "{name}" elsewhere but must keep
  // the same name.
  return fillQuillaryPlaceholders(std::move(result), values);
}

QString QuillaryStrings::reason(const QString& message) const {
  // A failure to store the notes says what it means to a reader, never the engine's words.
  if (message == QLatin1String(kQuillaryOutOfSpaceEngineText)) {
    return text(QStringLiteral(
        "This device is out of space. Your latest notes are kept while the app stays open; "
        "free some space to save them."));
  }
  // This must follow the out-of-space test: that message also contains "private recovery" and
  // would otherwise lose its advice to free space.
  if (message.contains(QLatin1String("private recovery"), Qt::CaseInsensitive)) {
    return text(QStringLiteral(
        "Could not save your notes on this device. They are kept while the app stays open."));
  }
  // Tested before the plain lookup because these messages also have Arabic rows of their own,
  // which would hide the advice.
  if (const char* full = quillaryNotesBudgetText(message)) return text(QString::fromUtf8(full));
  if (message == QLatin1String("Rich text paragraph limit") ||
      message == QLatin1String("Text replacement exceeds paragraph budget")) {
    return text(QStringLiteral("A text box holds at most 2048 paragraphs."));
  }
  if (message == QLatin1String("Rich text byte limit") ||
      message == QLatin1String("Text replacement exceeds budget")) {
    return text(QStringLiteral("A text box holds at most 1 MiB of text."));
  }
  // An unknown message would appear in English amid Arabic text; in other languages it passes
  // through unchanged.
  if (isArabic() && !arabicTable().contains(message)) {
    return text(QStringLiteral("The editor could not finish this action."));
  }
  return text(message);
}

QString fillQuillaryPlaceholders(QString text, const QuillaryStringValues& values) {
  for (const auto& [name, value] : values) {
    // A placeholder with no value stays in the text. With a = "{b}" and then b = 1, "{a}" ends as
    // "1"; in the opposite order it ends as "{b}".
    text.replace(QLatin1Char('{') + name + QLatin1Char('}'), textForm(value));
  }
  return text;
}

}  // namespace quillary_vexa
