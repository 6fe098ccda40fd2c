/*
 * Checks how ISO date text becomes a QDateTime and how a QDateTime is written back, using a table
 * of accepted and refused inputs and a round trip through both functions.
 */
#include "models/iso_time.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

TEST(IsoTimeTest, ParsesIsoFormsAndRefusesOthers) {
  const QDateTime ten(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
  struct Case {
    const char* text;
    std::optional<QDateTime> time;
  };
  // Equality compares instants, so an offset is folded in: 05:30 at -04:30 is 10:00 UTC and equals
  // ten. Text without a zone is read as local time. A refused input yields an empty optional.
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", ten},
      {"2024-05-01T10:00:00.000000Z", ten},
      {"2024-05-01 10:00:00Z", ten},
      {"2024-05-01T12:00:00+02:00", ten},
      {"2024-05-01T05:30:00-0430", ten},
      {"2024-05-01T10:00:00.123456Z", ten.addMSecs(123)},
      {"2024-05-01T10:00Z", ten},
      {"2024-05-01", QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime)},
      {"2024-05-01T10:00:00", QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime)},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-02-30T10:00:00Z", std::nullopt},
      {"2024-05-01T25:00:00Z", std::nullopt},
      {"2024-05-01T10:61:00Z", std::nullopt},
      {"2024-05-01T10:00:00Zjunk", std::nullopt},
      {"2024-05-01T10:00:00Z\n", std::nullopt},
      {"01/05/2024", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIsoTime(QString::fromLatin1(c.text)), c.time) << c.text;
  }
}

TEST(IsoTimeTest, WritesMillisecondsAndZoneSuffix) {
  const QDateTime utc(QDate(2024, 5, 1), QTime(10, 0, 5, 7), Qt::UTC);
  EXPECT_EQ(isoTimeText(utc), QStringLiteral("2024-05-01T10:00:05.007Z"));
  EXPECT_EQ(isoTimeText(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime)),
            QStringLiteral("2024-05-01T10:00:00.000"));
  // The trip is lossless because utc holds whole milliseconds; digits past the third are cut on
  // reading, as .123456 gives 123.
  EXPECT_EQ(parseIsoTime(isoTimeText(utc)), utc);
}

}  // namespace
}  // namespace talvo
