/*
 * Fetches the publisher's release policy over HTTPS and pairs it with the installed build number.
 * A check first rejects unusable local values (platform, build, channel, API base) without any
 * traffic, then sends one GET, suspends until the reply ends and hands the "data" member to
 * TalvoAppUpdatePolicy::parse. Unusable input or an unusable body gives an empty result, while a
 * failed exchange throws StateError. The network manager doubles as the open/closed state: once
 * dispose has reset it, further checks throw. The client may be destroyed while a check is
 * suspended, so the coroutine guards what it touches after the wait.
 */
#include "services/app_update_client.h"

#include "config/interface_language.h"
#include "platform/signin_https.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace talvo {
namespace {

bool knownPlatform(const QString& platform) {
  return platform == QLatin1String("android") || platform == QLatin1String("ios") ||
         platform == QLatin1String("macos") || platform == QLatin1String("windows");
}

QString buildApiBase() { return buildSettings().backendOrigin + QStringLiteral("/api/v2"); }

}  // namespace

TalvoAppUpdateClient::TalvoAppUpdateClient() : TalvoAppUpdateClient(Options{}) {}

// The publisher host and the extra CA are settled once here, whereas the packageInfo and apiBase
// callbacks are asked anew on each check.
TalvoAppUpdateClient::TalvoAppUpdateClient(Options options)
    : options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>()) {
  if (options_.publisherHost.isEmpty()) {
    options_.publisherHost = TalvoAppUpdatePolicy::buildPublisherHost();
  }
  if (options_.extraCaFile.isEmpty()) options_.extraCaFile = buildSettings().extraCaFile;
}

TalvoAppUpdateClient::~TalvoAppUpdateClient() { dispose(); }

void TalvoAppUpdateClient::dispose() {
  // Makes a second call harmless, which matters because the destructor calls dispose again after
  // an explicit one.
  if (!network_) return;
  // Deleting the manager aborts its replies; their waits end with a cancellation.
  const auto replies = network_->findChildren<QNetworkReply*>();
  for (QNetworkReply* reply : replies) reply->abort();
  network_.reset();
}

QCoro::Task<std::optional<TalvoAppUpdateResult>> TalvoAppUpdateClient::check() {
  if (!network_) throw StateError(QStringLiteral("The release policy client is closed."));
  const QString platform = options_.platform;
  if (!knownPlatform(platform)) co_return std::nullopt;
  const PackageInfo package = options_.packageInfo ? options_.packageInfo() : packageInfo();
  bool numeric = false;
  const qint64 installedBuild = package.buildNumber.toLongLong(&numeric);
  // "abc" and "" fail to parse, "0" and "-3" parse but are below 1; all four end here, which keeps
  // the result's installedBuild at 1 or more.
  if (!numeric || installedBuild <= 0) co_return std::nullopt;
  // knownPlatform also lets android, ios and macos through, but channelFor names a channel for
  // windows alone, so those three stop here.
  if (!TalvoAppUpdatePolicy::channelFor(platform, package.packageName)) co_return std::nullopt;

  QString base = options_.apiBase ? options_.apiBase() : buildApiBase();
  const QUrl baseUrl(base, QUrl::StrictMode);
  if (!baseUrl.isValid() || baseUrl.scheme() != QLatin1String("https") ||
      !baseUrl.userInfo().isEmpty() || baseUrl.host().isEmpty()) {
    co_return std::nullopt;
  }
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  QUrl url(base + QStringLiteral("/mobile-release-policy"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("platform"), platform);
  url.setQuery(query);

  QNetworkRequest request(url);
  request.setRawHeader("X-Talvo-Platform", platform.toUtf8());
  request.setRawHeader("X-Talvo-App-Id", package.packageName.toUtf8());
  request.setRawHeader("X-Talvo-App-Build", package.buildNumber.toUtf8());
  request.setRawHeader("X-Talvo-App-Version", package.version.toUtf8());
  request.setRawHeader("Cache-Control", "no-store");
  request.setRawHeader("Accept", "application/json");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // Qt's transfer time-out restarts with every byte: it bounds connecting and each wait
  // for the reply alike.
  request.setTransferTimeout(static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout).count()));
  request.setSslConfiguration(httpsConfigurationWith(options_.extraCaFile));
  applyInterfaceLanguage(request);

  // Taken before the suspension: a weak reference can tell afterwards whether the client, and with
  // it options_, still exists.
  std::weak_ptr<int> alive = alive_;
  QPointer<QNetworkReply> reply = network_->get(request);
  co_await qCoro(reply.data()).waitForFinished();
  // The manager owns its replies, so destroying it during the wait empties the QPointer, and the
  // reply must not be touched.
  if (!reply) throw StateError(QStringLiteral("The release policy check was cancelled."));
  reply->deleteLater();
  const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusValue.isValid() ? statusValue.toInt() : 0;
  // Qt reports an error for answers such as 404 too. Only an error without any HTTP status counts
  // as a failed fetch here; a 404 goes on to the range check below.
  if (reply->error() != QNetworkReply::NoError && status == 0) {
    throw StateError(QStringLiteral("The release policy could not be fetched."));
  }
  // Redirects are not followed, so a 301 or 302 arrives here as a status of its own and throws
  // like a 500.
  if (status < 200 || status > 299) {
    throw StateError(QStringLiteral("The release policy request was answered with ") +
                     QString::number(status) + QLatin1Char('.'));
  }
  const QByteArray body = reply->readAll();
  // The parse call below reads options_, a member, so a client destroyed in the meantime must end
  // the check before that.
  if (!alive.lock()) co_return std::nullopt;
  const auto json = tryParseJson(std::string_view(body.constData(), body.size()));
  if (!json || !json->is_object()) co_return std::nullopt;
  const auto data = json->find("data");
  if (data == json->end()) co_return std::nullopt;
  auto policy = TalvoAppUpdatePolicy::parse(*data, package.packageName, platform,
                                            options_.publisherHost);
  if (!policy) co_return std::nullopt;
  co_return TalvoAppUpdateResult{*std::move(policy), installedBuild};
}

}  // namespace talvo
