/*
 * Pins down how the progress of a load is worded: byte sizes by unit, then fraction, percentage
 * and size pair, which are absent without a total.
 */
#include "model/loading.h"

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

TEST(LoadingProgress, SizeTextsByThreshold) {
  struct Row {
    qint64 bytes;
    const char* text;
  };
  // 1048575 is one byte short of a megabyte, so it stays in KB and rounds up to 1024.0; 2147483648
  // still reads in MB.
  const Row rows[] = {{0, "0 B"},          {1023, "1023 B"},         {1024, "1.0 KB"},
                      {1536, "1.5 KB"},    {1048575, "1024.0 KB"},   {1048576, "1.0 MB"},
                      {5767168, "5.5 MB"}, {2147483648, "2048.0 MB"}};
  for (const Row& row : rows) EXPECT_EQ(quillaryByteSizeText(row.bytes), row.text) << row.bytes;
}

TEST(LoadingProgress, PercentageAndSizesOnlyWithATotal) {
  struct Row {
    std::optional<qint64> received;
    std::optional<qint64> total;
    std::optional<double> fraction;
    std::optional<QString> percent;
    std::optional<QString> sizes;
  };
  // Percentages round down, so 999 of 1000 gives 99%. 0.29 * 100 is slightly below 29 in floating
  // point, so truncating that product would give 28%. Receiving 3000 of 1000 caps the fraction at
  // 1.0 but not the sizes.
  const Row rows[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {4096, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {0, 2048, 0.0, "0%", "0 B / 2.0 KB"},
      {999, 1000, 0.999, "99%", "999 B / 1000 B"},
      {29, 100, 0.29, "29%", "29 B / 100 B"},
      {1000, 1000, 1.0, "100%", "1000 B / 1000 B"},
      {3000, 1000, 1.0, "100%", "2.9 KB / 1000 B"},
      {1572864, 3145728, 0.5, "50%", "1.5 MB / 3.0 MB"},
  };
  for (const Row& row : rows) {
    const QuillaryLoadingProgress progress{QStringLiteral("Downloading"), row.received, row.total};
    SCOPED_TRACE(row.received.value_or(-1));
    EXPECT_EQ(progress.fraction(), row.fraction);
    EXPECT_EQ(progress.percentText(), row.percent);
    EXPECT_EQ(progress.sizesText(), row.sizes);
  }
}

}  // namespace
}  // namespace quillary_vexa
