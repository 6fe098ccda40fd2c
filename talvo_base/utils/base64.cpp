/*
 * Converts bytes to Base64 text and back for two alphabets that differ in their last two symbols.
 * Both encoders share one routine, given a table and a padding choice. The decoder checks length
 * and padding first, then gathers six bits per character and emits a byte whenever eight are
 * ready, so rejected text never yields partial output.
 */
#include "utils/base64.h"

namespace talvo {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int valueOf(char c, Base64Alphabet alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (alphabet == Base64Alphabet::Standard) {
    if (c == '+') return 62;
    if (c == '/') return 63;
  } else {
    if (c == '-') return 62;
    if (c == '_') return 63;
  }
  return -1;
}

QByteArray encode(QByteArrayView bytes, const char* table, bool padded) {
  QByteArray out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  qsizetype i = 0;
  const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form one 24-bit number, cut into four 6-bit indexes: "Man" is 0x4D616E, giving
    // 19, 22, 5 and 46, or "TWFu".
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out.append(table[v >> 18 & 63]).append(table[v >> 12 & 63]);
    out.append(table[v >> 6 & 63]).append(table[v & 63]);
  }
  const qsizetype rest = bytes.size() - i;
  if (rest == 1) {
    const unsigned v = at(i) << 16;
    out.append(table[v >> 18 & 63]).append(table[v >> 12 & 63]);
    if (padded) out.append("==");
  } else if (rest == 2) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8;
    out.append(table[v >> 18 & 63]).append(table[v >> 12 & 63]).append(table[v >> 6 & 63]);
    if (padded) out.append('=');
  }
  return out;
}

}  // namespace

std::optional<QByteArray> decodeBase64(QByteArrayView text, Base64Alphabet alphabet,
                                       Base64Padding padding) {
  qsizetype dataLength = text.size();
  qsizetype pad = 0;
  // Strips at most two "="; a third stays in the data and is refused by valueOf.
  while (dataLength > 0 && text[dataLength - 1] == '=' && pad < 2) {
    --dataLength;
    ++pad;
  }
  if (pad > 0 && padding == Base64Padding::Forbidden) return std::nullopt;
  if (pad > 0 || padding == Base64Padding::Required) {
    if (text.size() % 4 != 0) return std::nullopt;
  }
  const qsizetype tail = dataLength % 4;
  // One leftover character carries six bits, too few for a byte.
  if (tail == 1) return std::nullopt;
  // "TQ==" has tail 2 and pad 2, "TWE=" tail 3 and pad 1; after full groups (tail 0) no padding
  // fits.
  if (pad > 0 && pad != 4 - tail) return std::nullopt;

  QByteArray out;
  out.reserve(dataLength / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (qsizetype i = 0; i < dataLength; ++i) {
    const int v = valueOf(text[i], alphabet);
    if (v < 0) return std::nullopt;  // includes "=" inside the data and whitespace
    buffer = buffer << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.append(static_cast<char>(buffer >> bits & 0xFF));
    }
  }
  // "TQ==" and "TR==" would both give the byte 0x4D, but the second leaves bits 0001 over and is
  // refused.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

QByteArray encodeBase64(QByteArrayView bytes) { return encode(bytes, kStandard, true); }

QByteArray encodeBase64Url(QByteArrayView bytes, bool padded) {
  return encode(bytes, kUrl, padded);
}

}  // namespace talvo
