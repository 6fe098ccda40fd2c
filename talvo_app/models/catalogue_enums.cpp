/*
 * Turns the catalogue enums into text in two layers: enumName gives the bare value name, and
 * toString puts the enum's name and a point in front of it.
 */
#include "models/catalogue_enums.h"

namespace talvo {

namespace {

QString remoteOrLocal(bool remote) {
  return remote ? QStringLiteral("remote") : QStringLiteral("local");
}

}  // namespace

QString enumName(BookPdfTransport value) {
  return remoteOrLocal(value == BookPdfTransport::remote);
}

QString enumName(BookAnnotationOwnership value) {
  return remoteOrLocal(value == BookAnnotationOwnership::remote);
}

// Whatever is not banner gives "modules", so a further enumerator would need its own branch here.
QString enumName(HomeDataKeys value) {
  return value == HomeDataKeys::banner ? QStringLiteral("banner") : QStringLiteral("modules");
}

QString toString(BookPdfTransport value) {
  return QStringLiteral("BookPdfTransport.") + enumName(value);
}

QString toString(BookAnnotationOwnership value) {
  return QStringLiteral("BookAnnotationOwnership.") + enumName(value);
}

QString toString(HomeDataKeys value) { return QStringLiteral("HomeDataKeys.") + enumName(value); }

}  // namespace talvo
