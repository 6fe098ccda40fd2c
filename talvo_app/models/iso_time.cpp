/*
 * Converts between ISO 8601 text and QDateTime. Parsing first matches the whole text against one
 * pattern, then checks the captured numbers as a real date and time, since the pattern limits only
 * the digit counts. The zone part then decides between local time and UTC.
 */
#include "models/iso_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace talvo {

namespace {

// Date, optional time (with "T" or one space) with optional fraction, optional zone.
const QRegularExpression& isoPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("\\A([+-]?\\d{4,6})-(\\d{2})-(\\d{2})"
                     "(?:[T ](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:[.,](\\d+))?)?)?"
                     "\\s?(Z|z|[+-]\\d{2}(?::?\\d{2})?)?)?\\z"));
  return pattern;
}

// Takes a sign and two or four digits, the colon optional: "+02" gives 7200 and "-05:30" gives -(5
// * 3600 + 30 * 60) = -19800. "Z" must be handled before the call.
int offsetSeconds(const QString& zone) {
  const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
  QString digits = zone.mid(1);
  digits.remove(QLatin1Char(':'));
  const int hours = digits.left(2).toInt();
  const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
  return sign * (hours * 3600 + minutes * 60);
}

}  // namespace

std::optional<QDateTime> parseIsoTime(const QString& text) {
  const auto match = isoPattern().match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  int hour = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
  const int minute = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
  const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
  // Milliseconds from the first three fraction digits; finer digits are dropped.
  const int millis = match.captured(7).isEmpty()
                         ? 0
                         : match.captured(7).leftJustified(3, QLatin1Char('0'), true).toInt();
  int extraDays = 0;
  // Hour 24 is accepted only as exact midnight at the end of the day, which QTime cannot hold:
  // "2024-05-01T24:00" becomes 00:00 plus one day, 2024-05-02. "24:30" keeps its 24 and fails the
  // check below.
  if (hour == 24 && minute == 0 && second == 0 && millis == 0) {
    hour = 0;
    extraDays = 1;
  }
  const QTime time(hour, minute, second, millis);
  if (!time.isValid() || minute > 59 || second > 59) return std::nullopt;
  const QString zone = match.captured(8);
  QDateTime result;
  if (zone.isEmpty()) {
    result = QDateTime(date, time, Qt::LocalTime);
  } else if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) == 0) {
    result = QDateTime(date, time, Qt::UTC);
  } else {
    // The offset is subtracted because it says how far the written time is ahead of UTC:
    // 10:00+02:00 is 08:00 UTC.
    result = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds(zone));
  }
  if (extraDays) result = result.addDays(extraDays);
  if (!result.isValid()) return std::nullopt;
  return result;
}

QString isoTimeText(const QDateTime& time) {
  if (time.timeSpec() == Qt::LocalTime) return time.toString(Qt::ISODateWithMs);
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

}  // namespace talvo
