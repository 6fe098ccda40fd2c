/*
 * Masks secrets in a message by pattern, then hands the text to the installed sink or, with none
 * set, to standard error. One mutex covers both the sink slot and the output itself, so a sink
 * runs for one message at a time and must not log or replace the sink from inside its call.
 */
#include "utils/debug_log.h"

#include <QRegularExpression>

#include <cstdio>
#include <mutex>

namespace talvo {

namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

DebugLogSink& sinkSlot() {
  static DebugLogSink sink;
  return sink;
}

}  // namespace

QString redactForLog(const QString& message) {
  // Matching stops at whitespace, a quote, comma or semicolon: "Bearer abc, x" becomes "Bearer
  // [redacted], x".
  static const QRegularExpression bearer(QStringLiteral("(?i)\\bbearer\\s+[^\\s\"',;]+"));
  static const QRegularExpression jwt(
      QStringLiteral("\\beyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*"));
  static const QRegularExpression email(
      QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+"));
  QString text = message;
  text.replace(bearer, QStringLiteral("Bearer [redacted]"));
  text.replace(jwt, QStringLiteral("[redacted]"));
  text.replace(email, QStringLiteral("[redacted]"));
  return text;
}

void setDebugLogSink(DebugLogSink sink) {
  std::lock_guard lock(sinkMutex());
  sinkSlot() = std::move(sink);
}

#ifdef TALVO_DEBUG_LOG
void debugLog(const QString& message) {
  const QString text = redactForLog(message);
  std::lock_guard lock(sinkMutex());
  if (sinkSlot()) {
    sinkSlot()(text);
    return;
  }
  const QByteArray bytes = text.toUtf8();
  std::fprintf(stderr, "talvo: %s\n", bytes.constData());
}
#endif

}  // namespace talvo
