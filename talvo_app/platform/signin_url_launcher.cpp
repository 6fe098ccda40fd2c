/*
 * Hands an address to the system; true does not mean a page loaded.
 */
#include "platform/signin_url_launcher.h"

#include <QDesktopServices>

namespace talvo {

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url) { co_return QDesktopServices::openUrl(url); }

}  // namespace talvo
