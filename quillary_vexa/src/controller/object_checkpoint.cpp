#include "controller/object_checkpoint.h"

#include "utils/exceptions.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace quillary_vexa {

void QuillaryObjectRef::validate(bool root) const {
  static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
  const bool kindAllowed = root ? kind == 3 : (kind >= 1 && kind <= 3);
  if (!kindAllowed || bytes < 277 || bytes > 262144 || !digest.match(sha256).hasMatch()) {
    throw talvo::FormatException(QStringLiteral("Invalid annotation object reference"));
  }
}

talvo::Json QuillaryObjectRef::toJson() const {
  talvo::Json json = talvo::Json::object();
  json["kind"] = kind;
  json["bytes"] = bytes;
  json["sha256"] = sha256.toStdString();
  return json;
}

}  // namespace quillary_vexa
