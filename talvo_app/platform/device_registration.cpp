/*
 * Builds a report about the installed app, posts it to the backend and decides when that is worth
 * doing. A refresh reads a report, compares its fingerprint with the last accepted one and sends
 * it if it changed or the last is old enough. Each refresh takes a new generation number and
 * checks it after its waits, so an overtaken one cannot alter what is remembered. The client keeps
 * one request in flight and throws when delivery fails, which a refresh swallows.
 */
#include "platform/device_registration.h"

#include "config/https_configuration.h"
#include "config/interface_language.h"
#include "platform/signin_https.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/with_timeout.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

namespace talvo {

namespace {

// Shorter than the wait for a whole report, so a silent push service still leaves time to finish a
// report with push off.
constexpr std::chrono::seconds kPushSettingsWait{3};
constexpr std::chrono::seconds kReportWait{8};
constexpr std::chrono::seconds kRequestTimeout{8};

// The match is exact and case-sensitive; another word, such as "linux", means that no report is
// built.
bool isPlatformWord(const QString& word) {
  return word == QLatin1String("android") || word == QLatin1String("ios") ||
         word == QLatin1String("macos") || word == QLatin1String("windows");
}

// Treats a missing reader, a missing value and an empty text alike, so callers have one case of
// absence to test.
std::optional<QString> nonEmpty(const std::function<std::optional<QString>()>& read) {
  if (!read) return std::nullopt;
  std::optional<QString> value = read();
  if (!value || value->isEmpty()) return std::nullopt;
  return value;
}

// Built here, not in the coroutine: this compiler can destroy a lambda inside a co_await twice.
std::function<void(QNetworkReply*)> recordStarted(QNetworkReply*& inFlight, QNetworkReply*& mine) {
  // Keeps references to the client's member and to a local of `send`, so the function must not be
  // called once either is gone.
  return [&inFlight, &mine](QNetworkReply* started) { inFlight = mine = started; };
}

}  // namespace

Json TalvoDeviceReport::body() const {
  Json abiList = Json::array();
  for (const QString& abi : abis) abiList.push_back(abi.toStdString());
  Json out = Json::object();
  out["platform"] = platform.toStdString();
  out["application_id"] = applicationId.toStdString();
  out["app_build"] = appBuild;
  out["app_version"] = appVersion.toStdString();
  out["os_version"] = osVersion;
  out["abis"] = std::move(abiList);
  out["push_enabled"] = pushEnabled;
  out["fcm_token"] = pushToken ? Json(pushToken->toStdString()) : Json(nullptr);
  return out;
}

// The tokens travel in headers and are not part of the body, so they are added here; otherwise
// another user on the same device would look like an unchanged report.
QString TalvoDeviceReport::fingerprint() const {
  return QString::fromStdString(
      writeJson(Json::array({userToken.toStdString(), deviceToken.toStdString(), body()})));
}

QCoro::Task<std::optional<TalvoDeviceReport>> readTalvoDeviceReport(DeviceReportSources sources) {
  if (!isPlatformWord(sources.platform)) co_return std::nullopt;
  const auto userToken = nonEmpty(sources.userToken);
  const auto deviceToken = nonEmpty(sources.deviceToken);
  bool buildOk = false;
  const qint64 build = sources.buildNumber.toLongLong(&buildOk);
  // The build has to be a whole positive number: "42" passes, while "", "42a" and "0" end without
  // a report.
  if (!userToken || !deviceToken || !buildOk || build <= 0) co_return std::nullopt;
  if (sources.osMajorVersion <= 0 || sources.abis.isEmpty()) co_return std::nullopt;

  bool pushEnabled = false;
  if (sources.pushAuthorized) {
    try {
      TimerFactory& timers = sources.timers ? *sources.timers : systemTimerFactory();
      auto asking = withTimeout<bool>(sources.pushAuthorized(), kPushSettingsWait, timers);
      pushEnabled = co_await std::move(asking);
    } catch (...) {
      // An error while asking counts as push off and does not cost the whole report.
      pushEnabled = false;
    }
  }
  // The user may have changed while the push settings were read.
  if (nonEmpty(sources.userToken) != userToken || nonEmpty(sources.deviceToken) != deviceToken) {
    // A sign-out is caught as well, since an absent value differs from the token read before the
    // wait.
    co_return std::nullopt;
  }
  TalvoDeviceReport report;
  report.userToken = *userToken;
  report.deviceToken = *deviceToken;
  report.platform = sources.platform;
  report.applicationId = sources.applicationId;
  report.appVersion = sources.appVersion;
  report.appBuild = build;
  report.osVersion = sources.osMajorVersion;
  report.abis = sources.abis;
  report.pushEnabled = pushEnabled;
  report.pushToken = sources.pushToken ? sources.pushToken() : std::nullopt;
  co_return report;
}

TalvoDeviceRegistrationClient::TalvoDeviceRegistrationClient(std::function<QString()> apiBase,
                                                             QString extraCaFile)
    : apiBase_(std::move(apiBase)),
      extraCaFile_(std::move(extraCaFile)),
      network_(std::make_unique<QNetworkAccessManager>()) {}

TalvoDeviceRegistrationClient::~TalvoDeviceRegistrationClient() { dispose(); }

void TalvoDeviceRegistrationClient::cancel() {
  // The member is cleared before the abort, because aborting emits the reply's end at once and can
  // resume the waiting `send`.
  QNetworkReply* reply = std::exchange(inFlight_, nullptr);
  // One the server has already failed (a 401 once the session was refused) finishes by
  // itself; aborting it would fail it a second time.
  if (reply && reply->isRunning() && reply->error() == QNetworkReply::NoError) reply->abort();
}

void TalvoDeviceRegistrationClient::dispose() {
  cancel();
  if (network_) network_->clearConnectionCache();
}

QCoro::Task<bool> TalvoDeviceRegistrationClient::send(TalvoDeviceReport report) {
  QString base = apiBase_ ? apiBase_() : QString();
  const QUrl baseUrl(base, QUrl::StrictMode);
  // An unusable base is answered with false before `cancel` is called, so it does not disturb a
  // request already running.
  if (!baseUrl.isValid() || baseUrl.scheme() != QLatin1String("https") ||
      !baseUrl.userInfo().isEmpty()) {
    co_return false;
  }
  cancel();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  // Trailing slashes were cut, so a base ending in "/api//" gives "/api/devices/app-version".
  QNetworkRequest request(QUrl(base + QStringLiteral("/devices/app-version")));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setRawHeader("Authorization", "Bearer " + report.userToken.toUtf8());
  request.setRawHeader("Device-Token", report.deviceToken.toUtf8());
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Cache-Control", "no-store");
  // A redirect is not followed, so the tokens in the headers stay with the configured host; its
  // 3xx status throws below.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout).count()));
  request.setSslConfiguration(httpsConfigurationWith(extraCaFile_));
  applyInterfaceLanguage(request);
  // Lets the code after the wait find out whether the client still exists.
  std::weak_ptr<int> alive = alive_;
  QNetworkReply* mine = nullptr;
  std::function<void(QNetworkReply*)> started = recordStarted(inFlight_, mine);
  auto posting = postOnce(*network_, request, writeJsonBytes(report.body()), std::move(started));
  const HttpsReply reply = co_await std::move(posting);
  // The order matters: the member may be read just while the client lives. It is cleared only if
  // it still names this request, since a newer `send` may have stored its own.
  if (alive.lock() && inFlight_ == mine) inFlight_ = nullptr;
  if (reply.error == QNetworkReply::OperationCanceledError) {
    throw StateError(QStringLiteral("The device report was cancelled."));
  }
  // A reply without a status counts as undelivered too. A 204 passes here, but its empty body is
  // no JSON object and gives false.
  if (reply.error != QNetworkReply::NoError || !reply.status || *reply.status < 200 ||
      *reply.status > 299) {
    throw StateError(QStringLiteral("The device report was not delivered."));
  }
  const auto body = tryParseJson(std::string_view(reply.body.constData(), reply.body.size()));
  if (!body || !body->is_object()) co_return false;
  const auto error = body->find("error");
  // A missing or non-boolean "error" is not taken for success.
  if (error == body->end() || !error->is_boolean() || error->get<bool>()) co_return false;
  const auto data = body->find("data");
  if (data == body->end() || !data->is_object()) co_return false;
  const auto installation = data->find("installation_id");
  co_return installation != data->end() && isJsonInteger(*installation);
}

// Held by shared pointer, so a refresh that is still waiting can finish after its owner is gone.
struct TalvoDeviceRegistration::State {
  Collaborators c;
  quint64 generation = 0;
  bool disposed = false;
  // Set together with the time, and just after an accepted send, so a failed or refused report is
  // not taken for delivered.
  std::optional<QString> lastFingerprint;
  std::optional<QDateTime> lastSentAt;
};

TalvoDeviceRegistration::TalvoDeviceRegistration(Collaborators collaborators)
    : state_(std::make_shared<State>()) {
  state_->c = std::move(collaborators);
}

TalvoDeviceRegistration::~TalvoDeviceRegistration() { dispose(); }

void TalvoDeviceRegistration::dispose() {
  if (state_->disposed) return;
  // Marked before the cancel below, which may resume a waiting refresh that must already see
  // itself as ended.
  state_->disposed = true;
  ++state_->generation;
  if (state_->c.cancel) state_->c.cancel();
  state_->lastFingerprint.reset();
  state_->lastSentAt.reset();
}

QCoro::Task<void> TalvoDeviceRegistration::refresh() {
  std::shared_ptr<State> s = state_;
  if (s->disposed) co_return;
  // Taken before the cancel, so the refresh being replaced is already out of date if it resumes
  // during that call.
  const quint64 generation = ++s->generation;
  if (s->c.cancel) s->c.cancel();
  try {
    TimerFactory& timers = s->c.timers ? *s->c.timers : systemTimerFactory();
    auto reading =
        withTimeout<std::optional<TalvoDeviceReport>>(s->c.readReport(), kReportWait, timers);
    const std::optional<TalvoDeviceReport> report = co_await std::move(reading);
    if (s->disposed || s->generation != generation) co_return;
    if (!report) {
      // Forgetting here makes the next report go out at once, even if it equals the last accepted
      // one.
      s->lastFingerprint.reset();
      s->lastSentAt.reset();
      co_return;
    }
    const Clock& clock = s->c.clock ? *s->c.clock : systemClock();
    const QString fingerprint = report->fingerprint();
    // An equal report is skipped at 899 seconds after the last accepted one and sent again at 900.
    if (s->lastFingerprint == fingerprint && s->lastSentAt &&
        s->lastSentAt->secsTo(clock.now()) < kResendAfter.count()) {
      co_return;
    }
    const bool accepted = co_await s->c.send(*report);
    // Checked again because the send was a second wait, during which a newer refresh or a disposal
    // may have come.
    if (accepted && !s->disposed && s->generation == generation) {
      s->lastFingerprint = fingerprint;
      s->lastSentAt = clock.now();
    }
  } catch (...) {
    // A failed report is simply sent again at the next trigger.
  }
}

}  // namespace talvo
