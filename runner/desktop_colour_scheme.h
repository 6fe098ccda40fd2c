#pragma once

#include <QDBusVariant>
#include <QObject>
#include <optional>

namespace talvo::runner {

// Whether the desktop asks applications for a dark appearance: TALVO_DARK=1/0 when set (tests),
// else the desktop portal's "color-scheme" setting. Absent when it cannot be read.
std::optional<bool> DesktopPrefersDark();

// Tells when the desktop's colour-scheme setting changes.
class DesktopColourSchemeWatcher : public QObject {
  Q_OBJECT
 public:
  explicit DesktopColourSchemeWatcher(QObject* parent = nullptr);

 signals:
  void changed();

 private slots:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

}  // namespace talvo::runner
