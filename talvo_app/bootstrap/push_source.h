#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace talvo {

// One push message as the messaging client delivers it.
struct PushMessage {
  std::optional<QString> title;
  std::optional<QString> body;
  std::vector<std::pair<QString, QString>> data;  // in the order sent

  std::optional<QString> dataValue(const QString& key) const;
};

struct PushCallbacks {
  std::function<void(const PushMessage&)> onForegroundMessage;
  std::function<void(const PushMessage&)> onMessageOpened;
  std::function<void(const QString&)> onToken;
};

// The push messaging client. No push service reaches this machine; the app handles whatever
// a source delivers.
class PushSource {
 public:
  virtual ~PushSource() = default;
  virtual QCoro::Task<void> requestPermission() = 0;
  virtual QCoro::Task<void> setForegroundPresentationOptions() = 0;
  // Messages and token refreshes arrive through these from now on.
  virtual void listen(std::function<void(const PushMessage&)> foreground,
                      std::function<void(const PushMessage&)> opened,
                      std::function<void(const QString&)> tokenRefresh) = 0;
  virtual QCoro::Task<std::optional<PushMessage>> initialMessage() = 0;
  virtual QCoro::Task<std::optional<QString>> token() = 0;
};

// The source of a platform without push messaging: its first call fails, so set-up is skipped.
class UnavailablePushSource final : public PushSource {
 public:
  QCoro::Task<void> requestPermission() override;
  QCoro::Task<void> setForegroundPresentationOptions() override;
  void listen(std::function<void(const PushMessage&)>, std::function<void(const PushMessage&)>,
              std::function<void(const QString&)>) override {}
  QCoro::Task<std::optional<PushMessage>> initialMessage() override;
  QCoro::Task<std::optional<QString>> token() override;
};

}  // namespace talvo
