#pragma once

#include <QString>

#include <functional>

namespace talvo {

// The development log. Release builds (no TALVO_DEBUG_LOG) compile every call to nothing.
// Never pass tokens, passwords or personal data: the sink also masks bearer tokens, JSON web
// tokens and e-mail addresses as a last line of defence, but callers must not rely on it.
#ifdef TALVO_DEBUG_LOG
void debugLog(const QString& message);
#else
inline void debugLog(const QString&) {}
#endif

// Masks secrets that look like bearer tokens, JSON web tokens or e-mail addresses.
QString redactForLog(const QString& message);

// Tests capture the log here; an empty function restores the standard error sink.
using DebugLogSink = std::function<void(const QString&)>;
void setDebugLogSink(DebugLogSink sink);

}  // namespace talvo
