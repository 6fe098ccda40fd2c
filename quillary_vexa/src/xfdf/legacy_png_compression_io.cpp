/*
 * Wraps zlib for PNG data: a one-shot deflate into a buffer sized beforehand, and a CRC-32 fed in
 * steps. A compression that fails ends in one refusal code and returns no partial stream.
 */
#include "xfdf/legacy_png_compression_io.h"

#include "reader_errors/quillary_errors.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace quillary_vexa {

namespace {

[[noreturn]] void refuse() {
  throw talvo::QuillaryXfdfError(QStringLiteral("unsupported_legacy_annotation"));
}

}  // namespace

QByteArray compressLegacyPng(QByteArrayView bytes) {
  if (bytes.size() > static_cast<qsizetype>(UINT_MAX)) refuse();
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) refuse();
  // With deflateBound as the capacity, one Z_FINISH call has room for the whole stream, so a
  // status other than Z_STREAM_END below is a failure.
  const uLong bound = deflateBound(&stream, static_cast<uLong>(bytes.size()));
  QByteArray out(static_cast<qsizetype>(bound), Qt::Uninitialized);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  const uLong written = stream.total_out;
  deflateEnd(&stream);
  // Checked after deflateEnd, so that a refusal does not leak the zlib state.
  if (status != Z_STREAM_END) refuse();
  out.truncate(static_cast<qsizetype>(written));
  return out;
}

std::uint32_t legacyPngCrc32(QByteArrayView bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  qsizetype offset = 0;
  while (offset < bytes.size()) {
    // crc32 takes its length as a uInt, so longer input goes in steps of at most 1 GiB, each
    // carrying on from the last value.
    const uInt step = static_cast<uInt>(std::min<qsizetype>(bytes.size() - offset, 1 << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + offset), step);
    offset += step;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace quillary_vexa
