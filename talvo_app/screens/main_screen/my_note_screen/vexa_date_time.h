#pragma once

#include <QStringView>

#include <optional>

namespace talvo {

// Milliseconds since 1970 of a date-time text in the toolkit's grammar, none when it does not
// parse:
//   date      YYYY-MM-DD or YYYYMMDD (a sign and six digits for years beyond four digits)
//   time      optional, after "T", "t" or a space: HH, HH:MM or HH:MM:SS (colons optional),
//             then optional fractional seconds after "." or "," (digits past milliseconds
//             are ignored)
//   zone      optional, after a time: "Z"/"z", or +hh, +hhmm, +hh:mm (and "-")
// Without a zone the text is local time. Fields out of range (month 13, 30 February, minute
// 60) do not parse.
std::optional<qint64> parseVexaDateTime(QStringView text);

}  // namespace talvo
