#pragma once

// The font the text tests lay out with, and the engine's reply that hands a face over.

#include "utils/crypto.h"
#include "vexa/encodable_value.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <functional>
#include <vector>

namespace quillary_vexa::testing_support {

// A DejaVu face of the system's fonts by file name, or nothing when it is missing.
inline QByteArray fontFile(const char* name) {
  QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The engine's reply handing over `bytes` as DejaVu Sans; `change` edits it before.
inline vexa::EncodableValue fontReply(const QByteArray& bytes,
                                      const std::function<void(vexa::EncodableMap&)>& change = {}) {
  using V = vexa::EncodableValue;
  vexa::EncodableMap reply;
  reply[V("family")] = V("DejaVu Sans");
  reply[V("postScriptName")] = V("DejaVuSans");
  reply[V("fullName")] = V("DejaVu Sans");
  for (const char* trait : {"fallback", "missingBold", "missingItalic", "simulatedBold", "simulatedItalic"}) {
    reply[V(trait)] = V(false);
  }
  reply[V("unitsPerEm")] = V(int32_t(2048));
  reply[V("ascent")] = V(int32_t(1901));
  reply[V("descent")] = V(int32_t(483));
  reply[V("lineGap")] = V(int32_t(0));
  reply[V("bytes")] = V(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  reply[V("digest")] = V(talvo::hexSha256(bytes).toStdString());
  reply[V("axes")] = V(vexa::EncodableList{});
  if (change) change(reply);
  return V(std::move(reply));
}

}  // namespace quillary_vexa::testing_support
