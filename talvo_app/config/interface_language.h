#pragma once

#include <QString>

class QNetworkRequest;

namespace talvo {

// The language the interface shows, as every request of the app names it in Accept-Language:
// servers word their messages and pick their texts by it. Left to itself the network layer
// would name the system locale, which need not be the interface's. "en" until the app sets it.
void setInterfaceLanguage(const QString& code);
QString interfaceLanguage();

// Accept-Language of `request` set to the interface's language.
void applyInterfaceLanguage(QNetworkRequest& request);

}  // namespace talvo
