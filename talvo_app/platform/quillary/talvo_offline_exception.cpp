/*
 * Keeps a failure's code beside the text built from it, so that callers can branch on the code.
 */
#include "platform/quillary/talvo_offline_exception.h"

namespace talvo {

TalvoOfflineException::TalvoOfflineException(QString code)
    : std::runtime_error(("TalvoOfflineException(" + code + ")").toStdString()),
      code_(std::move(code)) {}

QString TalvoOfflineException::toString() const {
  return QStringLiteral("TalvoOfflineException(") + code_ + QLatin1Char(')');
}

}  // namespace talvo
