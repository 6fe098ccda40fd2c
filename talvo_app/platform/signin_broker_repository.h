#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace talvo {

class HTTPManager;

// One sign-in session of the backend's desktop sign-in broker.
struct WindowsAuthSession {
  QString session;
  QString state;
  QString authorizeUrl;
  bool operator==(const WindowsAuthSession&) const = default;
};

// The two broker calls, sensitive requests on the shared HTTP client under version 2. Every
// failure throws StateError with the reply's "message" when it is text, else
// "Invalid Windows authentication response.".
class WindowsAuthBrokerRepository {
 public:
  // nullptr uses the process's client.
  explicit WindowsAuthBrokerRepository(HTTPManager* http = nullptr);

  QCoro::Task<WindowsAuthSession> createSession(QString provider, std::optional<QString> phone,
                                                std::optional<QString> redirectUri,
                                                std::optional<QString> codeChallenge) const;
  // The custom token of the sign-in service.
  QCoro::Task<QString> exchange(QString code, QString session, QString state,
                                std::optional<QString> codeVerifier) const;

 private:
  HTTPManager& http() const;
  HTTPManager* http_;
};

}  // namespace talvo
