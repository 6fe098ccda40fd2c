// libFuzzer target over the reader server's document replies, for book 42 of member 7. Byte 0
// picks the reply (manifest, head, object capabilities, created note) and, from bit 2, the
// document kind; the rest is the reply body. Each reader accepts the reply or refuses it with
// QuillaryAccessException; no other failure may escape.
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "reader_errors/quillary_errors.h"
#include "platform/quillary/quillary_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvo;
  if (size == 0) return 0;
  const QByteArray reply(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const QString member = QStringLiteral("7");
  const QuillaryDocumentKind kind =
      (data[0] & 4) ? QuillaryDocumentKind::note : QuillaryDocumentKind::book;
  try {
    switch (data[0] & 3) {
      case 0:
        (void)parseQuillaryManifest(reply, 42, member, kind).needsReconciliation();
        break;
      case 1:
        (void)parseQuillaryHead(reply, 42, member, kind);
        break;
      case 2: {
        QuillaryCredentials credentials;
        credentials.memberId = member;
        (void)parseObjectCapabilities(nullptr, credentials, 42, kind, reply).needsReconciliation();
        break;
      }
      default:
        (void)parseCreatedNote(reply, member);
        break;
    }
  } catch (const QuillaryAccessException&) {
  }
  return 0;
}
