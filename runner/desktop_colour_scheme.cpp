/*
 * Reads the dark-mode preference from the desktop portal over the session bus and signals when
 * that setting changes. The read blocks its caller up to the timeout, and a missing bus, an error
 * reply or an unusable value gives no answer instead of "light". The change signal carries no
 * value, so a receiver has to read the preference again.
 */
#include "runner/desktop_colour_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace talvo::runner {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceGroup = "org.freedesktop.appearance";
constexpr const char* kColourSchemeKey = "color-scheme";
// The read runs on the UI thread at start-up; a desktop without a portal must not hold it up.
constexpr int kReadTimeoutMs = 500;

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
std::optional<bool> PrefersDarkFromPortalValue(const QVariant& value) {
  QVariant inner = value;
  // The portal's Read reply wraps the value in a variant inside another variant, so one unwrapping
  // would not reach the number.
  while (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>()) {
    inner = inner.value<QDBusVariant>().variant();
  }
  bool ok = false;
  const uint scheme = inner.toUInt(&ok);
  if (!ok) return std::nullopt;
  // 0 and 2 both answer false; "no preference" is not reported as absent.
  return scheme == 1;
}

}  // namespace

std::optional<bool> DesktopPrefersDark() {
  // Any value other than "1" or "0" falls through to the portal.
  const QByteArray forced = qgetenv("TALVO_DARK");
  if (forced == "1") return true;
  if (forced == "0") return false;

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, "Read");
  call << QString(kAppearanceGroup) << QString(kColourSchemeKey);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kReadTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::nullopt;
  }
  return PrefersDarkFromPortalValue(reply.arguments().first());
}

DesktopColourSchemeWatcher::DesktopColourSchemeWatcher(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a bus at construction there is no subscription, and it is not tried again later.
  if (bus.isConnected()) {
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  }
}

void DesktopColourSchemeWatcher::onSettingChanged(const QString& group, const QString& key,
                                                  const QDBusVariant&) {
  // The portal sends this signal for other settings too, so both group and key must match.
  if (group == kAppearanceGroup && key == kColourSchemeKey) emit changed();
}

}  // namespace talvo::runner
