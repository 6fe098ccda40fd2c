#pragma once

#include "xfdf/xfdf_xml.h"

#include <QString>

namespace quillary_vexa::testing_support {

// An XFDF snapshot of one annotation list holding `annotations`.
inline QString xfdfDocument(const QString& annotations) {
  return QStringLiteral("<xfdf xmlns=\"") + kXfdfNamespace + QStringLiteral("\"><annots>") + annotations +
         QStringLiteral("</annots></xfdf>");
}

}  // namespace quillary_vexa::testing_support
