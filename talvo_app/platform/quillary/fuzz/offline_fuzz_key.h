#pragma once

#include <QByteArray>
#include <QString>

namespace talvo {

// The store key and binding the offline file target and its seed writer share.
inline QByteArray offlineFuzzKey() { return QByteArray(32, '\x5a'); }
inline QString offlineFuzzData() { return QStringLiteral("talvo-offline-fuzz|7"); }

}  // namespace talvo
