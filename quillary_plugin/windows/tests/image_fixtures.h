/*
 * Encodes QImages in memory, exposes the bytes as the span that importers read, and turns a
 * refused call into its error text for comparison.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <span>
#include <string>

#include "desktop/error.h"
#include "desktop/tests/error_text.h"

namespace quillary::windows::testing {

inline QByteArray encodeAs(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  writer.write(image);
  return bytes;
}

// The span borrows the array's bytes, so the array must outlive it; a temporary argument lasts to
// the end of the full expression.
inline std::span<const uint8_t> spanOf(const QByteArray& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

template <typename F>
std::string failureOf(F&& call) {
  return ::quillary::test_support::errorOf(std::forward<F>(call), "<no error>");
}

}  // namespace quillary::windows::testing
