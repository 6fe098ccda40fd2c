/*
 * Turns the byte counts of a loading step into a fraction, a percentage and size texts. hasTotal
 * guards each of them, because they read the total and two divide by it. Only the fraction and the
 * percentage limit the received bytes to the total; the size text shows them as reported.
 */
#include "model/loading.h"

#include <algorithm>

namespace quillary_vexa {
namespace {

constexpr qint64 kKilobyte = 1024;
constexpr qint64 kMegabyte = 1048576;

bool hasTotal(const QuillaryLoadingProgress& progress) {
  return progress.totalBytes && *progress.totalBytes > 0;
}

// Call only after hasTotal. With a total of 100, 150 received counts as 100, and a missing count
// as 0.
qint64 receivedWithinTotal(const QuillaryLoadingProgress& progress) {
  return std::clamp<qint64>(progress.receivedBytes.value_or(0), 0, *progress.totalBytes);
}

}  // namespace

std::optional<double> QuillaryLoadingProgress::fraction() const {
  if (!hasTotal(*this)) return std::nullopt;
  return static_cast<double>(receivedWithinTotal(*this)) / static_cast<double>(*totalBytes);
}

// The product is formed in 128 bits so that huge byte counts cannot overflow.
std::optional<QString> QuillaryLoadingProgress::percentText() const {
  if (!hasTotal(*this)) return std::nullopt;
  // In integers: 29 of 100 is 29 %, where 0.29 * 100 in doubles falls just below 29.
  const auto whole =
      static_cast<qint64>(static_cast<__int128>(receivedWithinTotal(*this)) * 100 / *totalBytes);
  return QString::number(whole) + QLatin1Char('%');
}

std::optional<QString> QuillaryLoadingProgress::sizesText() const {
  if (!hasTotal(*this)) return std::nullopt;
  return quillaryByteSizeText(receivedBytes.value_or(0)) + QStringLiteral(" / ") +
         quillaryByteSizeText(*totalBytes);
}

QString quillaryByteSizeText(qint64 bytes) {
  // QString::number writes C-locale digits whatever the user's locale.
  if (bytes < kKilobyte) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < kMegabyte) {
    return QString::number(static_cast<double>(bytes) / kKilobyte, 'f', 1) + QStringLiteral(" KB");
  }
  return QString::number(static_cast<double>(bytes) / kMegabyte, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace quillary_vexa
