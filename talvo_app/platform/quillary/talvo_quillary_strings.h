#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

#include <span>
#include <utility>
#include <vector>

class QWidget;

namespace talvo {

// One row of the reader screens' table (UTF-8): the Arabic source text and its English text.
struct TalvoQuillaryStringRow {
  const char* arabic;
  const char* english;
};

// The fixed table, 112 rows in their order (the offline books page's two own rows before the last).
std::span<const TalvoQuillaryStringRow> talvoQuillaryStringTable();

// Placeholder values in the order they are filled.
using TalvoQuillaryStringValues = std::vector<std::pair<QString, QVariant>>;

// The reader screens' texts. They are written in Arabic; in any other language a text of the
// table comes back in English, any other text unchanged. "{name}" placeholders are filled
// after the translation. A small value made on demand.
class TalvoQuillaryStrings {
 public:
  explicit TalvoQuillaryStrings(QLocale locale = QLocale(QLocale::English));

  // Strings for the locale of the widget's nearest environment scope, else of the app's
  // environment (English unless set).
  static TalvoQuillaryStrings of(const QWidget* widget);

  const QLocale& locale() const { return locale_; }
  // The locale's language, deprecated codes replaced by their current ones; the country is
  // not looked at.
  QString languageCode() const;

  QString text(const QString& source, const TalvoQuillaryStringValues& values = {}) const;

 private:
  QLocale locale_;
};

}  // namespace talvo
