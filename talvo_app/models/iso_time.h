#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace talvo {

// An ISO 8601 date or date-time ("2024-05-01", "2024-05-01T10:00:00.123456Z",
// "2024-05-01 10:00:00+02:00"); nothing for other text. A time with an offset or "Z" is
// answered in UTC, one without in local time.
std::optional<QDateTime> parseIsoTime(const QString& text);

// The ISO 8601 text of a time with milliseconds: "2024-05-01T10:00:00.000Z" for a UTC time,
// no suffix for a local one.
QString isoTimeText(const QDateTime& time);

}  // namespace talvo
