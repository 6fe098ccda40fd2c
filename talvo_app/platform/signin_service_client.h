#pragma once

#include "storage/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace talvo {

// Our client of the sign-in service's REST protocol: custom-token sign-in, ID tokens (refreshed
// when forced or near expiry) and sign-out. The refresh token lives in memory only, for this
// run: nothing reads it back later, so it is never stored; a copy an earlier build left in the
// secure storage is removed at sign-in and sign-out. No token is ever logged.
class SignInServiceClient {
 public:
  struct Config {
    QString baseUrl;  // "https://host[:port][/path]", no trailing slash needed
    QString apiKey;
    QString extraCaFile;
    std::chrono::milliseconds timeout{30000};
  };

  SignInServiceClient(Config config, std::shared_ptr<SecureStorage> secureStorage);
  ~SignInServiceClient();
  SignInServiceClient(const SignInServiceClient&) = delete;
  SignInServiceClient& operator=(const SignInServiceClient&) = delete;

  // The signed-in user's service id; throws StateError when the service refuses the token or
  // cannot be reached.
  QCoro::Task<QString> signInWithCustomToken(QString customToken);
  // The current user's ID token, refreshed through the service when `forceRefresh` or when it
  // expires within a minute; nothing when nobody is signed in. Throws like sign-in.
  QCoro::Task<std::optional<QString>> idToken(bool forceRefresh);
  // Drops the tokens.
  QCoro::Task<void> signOut();

  bool hasUser() const { return user_.has_value(); }
  // Rises with every sign-in and sign-out, so a credential can tell it is stale.
  quint64 generation() const { return generation_; }
  const Config& config() const { return config_; }

  // Where earlier builds kept the refresh token.
  static constexpr char kRefreshTokenKey[] = "talvo.signin.refreshToken.v1";

 private:
  struct User {
    QString uid;
    QString idToken;
    QString refreshToken;
    QDateTime expiresAt;
  };
  static User makeUser(const QString& uid, const QString& idToken, const QString& refreshToken,
                       const QDateTime& expiresAt);
  QCoro::Task<QByteArray> call(QString method, QByteArray body);
  QCoro::Task<void> removeStoredRefreshToken();

  Config config_;
  std::shared_ptr<SecureStorage> secureStorage_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::optional<User> user_;
  quint64 generation_ = 0;
};

// The credential a custom-token sign-in yields; its ID token is nothing once its user is gone.
class SignInCredential {
 public:
  SignInCredential(std::shared_ptr<SignInServiceClient> client, quint64 generation);
  QCoro::Task<std::optional<QString>> getIdToken(bool force) const;

 private:
  std::shared_ptr<SignInServiceClient> client_;
  quint64 generation_;
};

// The process's sign-in service core: started once with the build's options.
class SignInServiceCore {
 public:
  static bool exists();
  // Does nothing when a core exists.
  static void initialize(SignInServiceClient::Config config,
                         std::shared_ptr<SecureStorage> secureStorage);
  // Throws StateError before initialize.
  static std::shared_ptr<SignInServiceClient> client();
  static void resetForTesting();
};

}  // namespace talvo
