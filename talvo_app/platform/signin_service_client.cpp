/*
 * Talks to the sign-in service over HTTPS and keeps the current user's tokens in memory. Sign-in
 * trades a custom token for a user; later requests for an ID token return the cached one or
 * refresh it. Sign-in and sign-out raise a generation number, which discards a refresh answer that
 * arrives too late and lets a credential see that its user is gone. The process shares one client,
 * which must be initialized before it is asked for.
 */
#include "platform/signin_service_client.h"

#include "config/https_configuration.h"
#include "config/interface_language.h"
#include "platform/signin_https.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

namespace talvo {

namespace {

// The service's own texts may echo what was sent; callers get fixed ones.
[[noreturn]] void refused() {
  throw StateError(QStringLiteral("The sign-in service refused the request."));
}

// A missing, non-string or empty field is refused, so no user is built with a blank id or token.
QString textField(const Json& object, const char* key) {
  const auto value = object.find(key);
  if (value == object.end() || !value->is_string() || value->get<std::string>().empty()) refused();
  return QString::fromStdString(value->get<std::string>());
}

// Takes the lifetime in seconds as a string or an integer; a value that is missing, unreadable or
// not positive falls back to one hour. "1800" read at 12:00 UTC gives 12:30.
QDateTime expiryFrom(const Json& object, const char* key) {
  qint64 seconds = 3600;
  const auto value = object.find(key);
  if (value != object.end()) {
    if (value->is_string()) {
      bool ok = false;
      const qint64 parsed = QString::fromStdString(value->get<std::string>()).toLongLong(&ok);
      if (ok && parsed > 0) seconds = parsed;
    } else if (value->is_number_integer() && value->get<qint64>() > 0) {
      seconds = value->get<qint64>();
    }
  }
  return QDateTime::currentDateTimeUtc().addSecs(seconds);
}

}  // namespace

SignInServiceClient::User SignInServiceClient::makeUser(const QString& uid, const QString& idToken,
                                                        const QString& refreshToken,
                                                        const QDateTime& expiresAt) {
  User user;
  user.uid = uid;
  user.idToken = idToken;
  user.refreshToken = refreshToken;
  user.expiresAt = expiresAt;
  return user;
}

SignInServiceClient::SignInServiceClient(Config config,
                                         std::shared_ptr<SecureStorage> secureStorage)
    : config_(std::move(config)),
      secureStorage_(std::move(secureStorage)),
      network_(std::make_unique<QNetworkAccessManager>()) {}

SignInServiceClient::~SignInServiceClient() = default;

QCoro::Task<QByteArray> SignInServiceClient::call(QString method, QByteArray body) {
  QString base = config_.baseUrl;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  QUrl url(base + QStringLiteral("/v1/") + method);
  // The key goes into the query and the tokens into the body, so a plain http address, or one with
  // user info, is rejected before anything is sent.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty()) {
    throw StateError(QStringLiteral("The sign-in service address is not configured."));
  }
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("key"), config_.apiKey);
  url.setQuery(query);
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Cache-Control", "no-store");
  // A redirect is not followed: its 3xx status falls outside 200 to 299 below and is refused, so
  // the tokens are not sent on to another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(static_cast<int>(config_.timeout.count()));
  request.setSslConfiguration(httpsConfigurationWith(config_.extraCaFile));
  applyInterfaceLanguage(request);
  const HttpsReply reply = co_await postOnce(*network_, request, std::move(body));
  if (reply.error != QNetworkReply::NoError || !reply.status || *reply.status < 200 ||
      *reply.status > 299) {
    refused();
  }
  co_return reply.body;
}

// Works without a storage. Only a PlatformException is swallowed; another exception would reach
// the caller, after the user has already changed.
QCoro::Task<void> SignInServiceClient::removeStoredRefreshToken() {
  if (!secureStorage_) co_return;
  const QString key = QString::fromLatin1(kRefreshTokenKey);
  try {
    auto removing = secureStorage_->remove(key);
    co_await std::move(removing);
  } catch (const PlatformException&) {
    // A store that cannot be reached holds nothing this run could remove either.
  }
}

QCoro::Task<QString> SignInServiceClient::signInWithCustomToken(QString customToken) {
  Json body = Json::object();
  body["token"] = customToken.toStdString();
  body["returnSecureToken"] = true;
  const QString method = QStringLiteral("accounts:signInWithCustomToken");
  auto calling = call(method, writeJsonBytes(body));
  const QByteArray raw = co_await std::move(calling);
  const auto reply = tryParseJson(std::string_view(raw.constData(), raw.size()));
  if (!reply || !reply->is_object()) refused();
  // The fields are read into locals before user_ changes, so a bad reply throws and leaves the
  // earlier user in place.
  const QString uid = textField(*reply, "localId");
  const QString idToken = textField(*reply, "idToken");
  const QString refreshToken = textField(*reply, "refreshToken");
  const QDateTime expiresAt = expiryFrom(*reply, "expiresIn");
  user_ = makeUser(uid, idToken, refreshToken, expiresAt);
  // No suspension lies between setting the user and raising the generation, so other coroutines
  // see both change together.
  ++generation_;
  co_await removeStoredRefreshToken();
  co_return uid;
}

QCoro::Task<std::optional<QString>> SignInServiceClient::idToken(bool forceRefresh) {
  if (!user_) co_return std::nullopt;
  // Leaves 60 seconds of margin: a token with 90 seconds left is returned as it is, one with 45 is
  // refreshed first.
  const bool fresh = user_->expiresAt > QDateTime::currentDateTimeUtc().addSecs(60);
  // A copy: co_return of a member would move out of it.
  if (!forceRefresh && fresh) co_return QString(user_->idToken);
  // Remembered before the network call, so the answer can be matched with the sign-in that asked
  // for it.
  const quint64 generation = generation_;
  Json body = Json::object();
  body["grant_type"] = "refresh_token";
  body["refresh_token"] = user_->refreshToken.toStdString();
  const QString method = QStringLiteral("token");
  auto calling = call(method, writeJsonBytes(body));
  const QByteArray raw = co_await std::move(calling);
  // A sign-out or another sign-in while the refresh ran wins over its answer.
  if (generation != generation_ || !user_) co_return std::nullopt;
  const auto reply = tryParseJson(std::string_view(raw.constData(), raw.size()));
  if (!reply || !reply->is_object()) refused();
  // An answer for a different user is refused, and the current tokens stay as they were.
  if (textField(*reply, "user_id") != user_->uid) refused();
  const QString uid = user_->uid;
  const QString idToken = textField(*reply, "id_token");
  const QString refreshToken = textField(*reply, "refresh_token");
  const QDateTime expiresAt = expiryFrom(*reply, "expires_in");
  // The generation is left alone here, so credentials given out at sign-in survive a refresh.
  user_ = makeUser(uid, idToken, refreshToken, expiresAt);
  co_return idToken;
}

// The user is dropped before the first suspension, so an idToken call made while the storage is
// being cleared finds nobody signed in.
QCoro::Task<void> SignInServiceClient::signOut() {
  user_.reset();
  ++generation_;
  co_await removeStoredRefreshToken();
}

SignInCredential::SignInCredential(std::shared_ptr<SignInServiceClient> client, quint64 generation)
    : client_(std::move(client)), generation_(generation) {}

// Checked before the client is asked, so a credential from an earlier sign-in yields nothing
// rather than the next user's token.
QCoro::Task<std::optional<QString>> SignInCredential::getIdToken(bool force) const {
  if (!client_ || client_->generation() != generation_ || !client_->hasUser()) {
    co_return std::nullopt;
  }
  co_return co_await client_->idToken(force);
}

namespace {
// Holds the one shared client; built on first use and empty until initialize fills it.
std::shared_ptr<SignInServiceClient>& coreSlot() {
  static std::shared_ptr<SignInServiceClient> core;
  return core;
}
}  // namespace

bool SignInServiceCore::exists() { return coreSlot() != nullptr; }

void SignInServiceCore::initialize(SignInServiceClient::Config config,
                                   std::shared_ptr<SecureStorage> secureStorage) {
  if (coreSlot()) return;
  coreSlot() = std::make_shared<SignInServiceClient>(std::move(config), std::move(secureStorage));
}

std::shared_ptr<SignInServiceClient> SignInServiceCore::client() {
  if (!coreSlot()) throw StateError(QStringLiteral("The sign-in service core is not started."));
  return coreSlot();
}

// Drops only this slot's share; a caller still holding the client keeps it alive.
void SignInServiceCore::resetForTesting() { coreSlot().reset(); }

}  // namespace talvo
