#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace quillary_vexa {

// The zlib stream of the bytes: level 6, a 15-bit window, memory level 8, the default
// strategy and no preset dictionary, so the same bytes always give the same stream.
QByteArray compressLegacyPng(QByteArrayView bytes);

// The CRC-32 of PNG chunks and zlib streams (reflected 0xEDB88320, pre- and post-inverted).
std::uint32_t legacyPngCrc32(QByteArrayView bytes);

}  // namespace quillary_vexa
