#pragma once

// QLRYOBJ1 objects written byte by byte from the layout, for the tests of the object check
// and of the object-store session.

#include "controller/object_checkpoint.h"
#include "utils/crypto.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace quillary_vexa::object_testing {

inline const QuillaryObjectScope kObjectScope{QString(64, u'a'), QString(64, u'b'), QString(64, u'c')};

inline void appendU32(QByteArray& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

// A QLRYOBJ1 object: magic, version, kind, scope, counts, children, payload, hex trailer.
struct ObjectLayout {
  int kind{1};
  QuillaryObjectScope scope{kObjectScope};
  QList<QuillaryObjectRef> children{};
  QByteArray payload{"payload"};
  uint32_t version{1};
  std::optional<uint32_t> childCount{};  // written instead of the real count
};

inline QByteArray objectBytes(const ObjectLayout& layout) {
  QByteArray out("QLRYOBJ1");
  appendU32(out, layout.version);
  out.append(char(layout.kind));
  out.append(layout.scope.document.toLatin1());
  out.append(layout.scope.source.toLatin1());
  out.append(layout.scope.legacy.toLatin1());
  appendU32(out, layout.childCount.value_or(uint32_t(layout.children.size())));
  appendU32(out, uint32_t(layout.payload.size()));
  for (const QuillaryObjectRef& child : layout.children) {
    out.append(char(child.kind));
    appendU32(out, uint32_t(child.bytes));
    out.append(child.sha256.toLatin1());
  }
  out.append(layout.payload);
  out.append(talvo::hexSha256(out).toLatin1());
  return out;
}

inline QuillaryObjectRef addressOf(const QByteArray& object, int kind) {
  return QuillaryObjectRef{kind, object.size(), talvo::hexSha256(object)};
}

}  // namespace quillary_vexa::object_testing
