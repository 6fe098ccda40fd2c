/*
 * Turns a date-time text into epoch milliseconds in one pass from left to right. Small readers for
 * digits, date, time and zone share one cursor, `at`, which moves past what they accept, so they
 * have to run in the order the text is written. A reader that fails ends the whole parse. Calendar
 * rules such as month lengths are left to Qt's date classes, which are asked at the end of each
 * stage.
 */
#include "screens/main_screen/my_note_screen/vexa_date_time.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace talvo {
namespace {

// Reads exactly `count` ASCII digits at `at`.
std::optional<int> digits(QStringView text, qsizetype& at, int count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char16_t c = text[at + i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  // The cursor moves only once the whole group is read, so a failed call leaves it where it was.
  at += count;
  return value;
}

bool take(QStringView text, qsizetype& at, char16_t c) {
  if (at < text.size() && text[at].unicode() == c) {
    ++at;
    return true;
  }
  return false;
}

bool isDigitAt(QStringView text, qsizetype at) {
  return at < text.size() && text[at].unicode() >= u'0' && text[at].unicode() <= u'9';
}

std::optional<QDate> readDate(QStringView text, qsizetype& at) {
  // A sign switches the year from four digits to six: +012024-01-31 is in the year 12024.
  int sign = 1;
  int yearDigits = 4;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    sign = text[at] == u'-' ? -1 : 1;
    yearDigits = 6;
    ++at;
  }
  const std::optional<int> year = digits(text, at, yearDigits);
  if (!year) return std::nullopt;
  // The first dash settles the form for the rest of the date: 2024-01-31 and 20240131 pass,
  // 2024-0131 does not.
  const bool dashed = take(text, at, u'-');
  const std::optional<int> month = digits(text, at, 2);
  if (!month || (dashed && !take(text, at, u'-'))) return std::nullopt;
  const std::optional<int> day = digits(text, at, 2);
  if (!day) return std::nullopt;
  const QDate date(sign * *year, *month, *day);
  if (!date.isValid()) return std::nullopt;
  return date;
}

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

std::optional<TimeOfDay> readTime(QStringView text, qsizetype& at) {
  TimeOfDay time;
  const std::optional<int> hour = digits(text, at, 2);
  if (!hour || *hour > 23) return std::nullopt;
  time.hour = *hour;
  // Reads an optional two-digit field up to 59. When it is absent the call succeeds without moving
  // `at`, which the position checks below use to stop early: in 12+02 the hour stands alone and
  // the sign is left for readZone.
  const auto field = [&](int& out) -> bool {
    const qsizetype before = at;
    const bool colon = take(text, at, u':');
    if (!isDigitAt(text, at)) {
      at = before;
      return !colon;  // a colon must be followed by digits
    }
    const std::optional<int> value = digits(text, at, 2);
    if (!value || *value > 59) return false;
    out = *value;
    return true;
  };
  const qsizetype beforeMinute = at;
  if (!field(time.minute)) return std::nullopt;
  if (at == beforeMinute) return time;
  const qsizetype beforeSecond = at;
  if (!field(time.second)) return std::nullopt;
  if (at == beforeSecond) return time;
  if (at < text.size() && (text[at] == u'.' || text[at] == u',')) {
    ++at;
    if (!isDigitAt(text, at)) return std::nullopt;
    // The first digit counts hundreds of milliseconds and the scale reaches 0 after the third, so
    // .1239 gives 100 + 20 + 3 + 0 = 123, cut rather than rounded.
    int scale = 100;
    while (isDigitAt(text, at)) {
      time.millisecond += (text[at].unicode() - u'0') * scale;
      scale /= 10;
      ++at;
    }
  }
  return time;
}

// The zone's offset east of UTC in seconds.
std::optional<int> readZone(QStringView text, qsizetype& at) {
  if (take(text, at, u'Z') || take(text, at, u'z')) return 0;
  if (at >= text.size() || (text[at] != u'+' && text[at] != u'-')) return std::nullopt;
  const int sign = text[at] == u'-' ? -1 : 1;
  ++at;
  const std::optional<int> hours = digits(text, at, 2);
  if (!hours || *hours > 23) return std::nullopt;
  int minutes = 0;
  const bool colon = take(text, at, u':');
  if (colon || isDigitAt(text, at)) {
    const std::optional<int> read = digits(text, at, 2);
    if (!read || *read > 59) return std::nullopt;
    minutes = *read;
  }
  // +05:30 gives 5 * 3600 + 30 * 60 = 19800, and -05:30 gives -19800.
  return sign * (*hours * 3600 + minutes * 60);
}

}  // namespace

std::optional<qint64> parseVexaDateTime(QStringView text) {
  qsizetype at = 0;
  const std::optional<QDate> date = readDate(text, at);
  if (!date) return std::nullopt;
  TimeOfDay time;
  // Kept apart from an offset of 0: none means local time, while Z reads as 0 and means UTC.
  std::optional<int> offset;
  if (at < text.size()) {
    const char16_t separator = text[at].unicode();
    if (separator != u'T' && separator != u't' && separator != u' ') return std::nullopt;
    ++at;
    const std::optional<TimeOfDay> read = readTime(text, at);
    if (!read) return std::nullopt;
    time = *read;
    if (at < text.size()) {
      offset = readZone(text, at);
      if (!offset) return std::nullopt;
    }
  }
  // Text left over after the last reader fails the parse instead of being ignored.
  if (at != text.size()) return std::nullopt;
  const QTime clock(time.hour, time.minute, time.second, time.millisecond);
  const QDateTime stamp = offset ? QDateTime(*date, clock, QTimeZone(*offset))
                                 : QDateTime(*date, clock, Qt::LocalTime);
  // This also catches an offset that readZone accepts but QTimeZone does not support, such as
  // +23:00.
  if (!stamp.isValid()) return std::nullopt;
  return stamp.toMSecsSinceEpoch();
}

}  // namespace talvo
