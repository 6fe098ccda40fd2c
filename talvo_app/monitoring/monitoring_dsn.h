#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace talvo {

// "https://<public key>@<host>[:port][/<prefix>]/<project id>": where events go and the key
// they are sent under.
struct MonitoringDsn {
  QUrl eventsEndpoint;  // https://<host>[:port][/<prefix>]/api/<project id>/events/
  QString publicKey;
  QString projectId;

  // Nothing for anything but such an https address (no password, query or fragment).
  static std::optional<MonitoringDsn> parse(const QString& dsn);
};

}  // namespace talvo
