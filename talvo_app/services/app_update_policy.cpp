/*
 * Turns the server's JSON into a release policy, or into nothing when a rule is broken. parse
 * checks the members in turn and returns at the first violation, so callers never see a
 * half-filled policy. The link is judged last, because what a bad one means depends on the two
 * switches read earlier: it refuses the policy while either is on and is mostly just dropped when
 * both are off. validUrl ties links to the publisher's host and to two shapes, a downloads page or
 * an installer file, and actionUrl relies on those shapes when it picks the address to open.
 */
#include "services/app_update_policy.h"

#include "config/package_info.h"
#include "utils/json.h"

#include <QRegularExpression>

namespace talvo {
namespace {

// The largest signed 32-bit value: a latest build of 2147483647 is accepted, 2147483648 is
// refused.
constexpr qint64 kMaxBuild = 2147483647;
constexpr qsizetype kMaxVersionLength = 32;
constexpr qsizetype kMaxNotesLength = 2000;

// QString::size counts UTF-16 units, so a character outside the basic plane, such as an emoji,
// would count twice there; here it counts once.
qsizetype codePoints(const QString& text) { return text.toUcs4().size(); }

// The member, or nullptr when the key is absent (a JSON null is present).
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An absent key gives an empty string, but a present value that is no string (null included) or
// exceeds the limit gives nullopt, which parse takes as a reason to refuse the policy.
std::optional<QString> boundedText(const Json& object, const char* key, qsizetype limit) {
  const Json* value = member(object, key);
  if (!value) return QString();
  if (!value->is_string()) return std::nullopt;
  QString text = QString::fromStdString(value->get<std::string>());
  if (codePoints(text) > limit) return std::nullopt;
  return text;
}

std::optional<qint64> integer(const Json* value) {
  if (!value || !isJsonInteger(*value)) return std::nullopt;
  return value->get<qint64>();
}

QString bareHost(QString host) {
  host = host.toLower();
  if (host.startsWith(QLatin1String("www."))) host.remove(0, 4);
  return host;
}

}  // namespace

// The build is part of the key, so a policy with a higher latestBuild yields a different key.
QString TalvoAppUpdatePolicy::reminderKey() const {
  return channel + QLatin1Char(':') + QString::number(latestBuild);
}

// Only the host survives, without scheme or port. An origin without a host gives "", for which
// validUrl refuses all links.
QString TalvoAppUpdatePolicy::buildPublisherHost() {
  return QUrl(buildSettings().backendOrigin).host();
}

std::optional<QString> TalvoAppUpdatePolicy::channelFor(const QString& platform,
                                                        const QString& applicationId) {
  Q_UNUSED(applicationId);
  // The desktop build ships one release channel.
  if (platform == QLatin1String("windows")) return QStringLiteral("windows");
  return std::nullopt;
}

bool TalvoAppUpdatePolicy::validUrl(const QString& channel, const std::optional<QUrl>& url) {
  return validUrl(channel, url, buildPublisherHost());
}

bool TalvoAppUpdatePolicy::validUrl(const QString& channel, const std::optional<QUrl>& url,
                                    const QString& publisherHost) {
  if (channel != QLatin1String("windows") || !url || !url->isValid()) return false;
  // QUrl::port is -1 only when the URL names no port, so even the default ":443" is refused.
  if (url->scheme() != QLatin1String("https") || !url->userInfo().isEmpty() ||
      url->port() != -1 || url->hasQuery()) {
    return false;
  }
  const QString publisher = bareHost(publisherHost);
  const QString host = url->host().toLower();
  if (publisher.isEmpty() || (host != publisher && host != QLatin1String("www.") + publisher)) {
    return false;
  }
  // In the encoded form a percent escape stays visible as "%", which the installer pattern does
  // not admit in a file name.
  const QString path = url->path(QUrl::FullyEncoded);
  // A fragment is allowed on the root page alone and must be "downloads"; an installer link with a
  // fragment therefore fails here and never reaches the pattern.
  if (url->hasFragment()) {
    return (path.isEmpty() || path == QLatin1String("/")) &&
           url->fragment(QUrl::FullyEncoded) == QLatin1String("downloads");
  }
  // The file name class has no slash, so "/downloads/talvo/Talvo-2.3.0.exe" matches while
  // "/downloads/talvo/x/Talvo-2.3.0.exe" does not.
  static const QRegularExpression installer(QStringLiteral(
      "^/downloads/talvo/Talvo-[a-zA-Z0-9._-]+\\.(?:exe|msi|zip)$"));
  return installer.match(path).hasMatch();
}

QUrl TalvoAppUpdatePolicy::actionUrlFor(const QUrl& storeUrl, bool installersRunHere) {
  if (installersRunHere || storeUrl.hasFragment()) return storeUrl;
  // Scheme and host are enough to rebuild the address: validUrl admits no port, user information
  // or query that could get lost.
  QUrl downloads;
  downloads.setScheme(storeUrl.scheme());
  downloads.setHost(storeUrl.host());
  downloads.setPath(QStringLiteral("/"));
  downloads.setFragment(QStringLiteral("downloads"));
  return downloads;
}

QUrl TalvoAppUpdatePolicy::actionUrl() const {
#if defined(Q_OS_WIN)
  constexpr bool installersRunHere = true;
#else
  constexpr bool installersRunHere = false;  // the published installers are .exe, .msi, .zip
#endif
  // The URL is empty when parse dropped the link, which can happen only with both switches off.
  return storeUrl ? actionUrlFor(*storeUrl, installersRunHere) : QUrl();
}

std::optional<TalvoAppUpdatePolicy> TalvoAppUpdatePolicy::parse(const Json& data,
                                                                const QString& applicationId,
                                                                const QString& platform) {
  return parse(data, applicationId, platform, buildPublisherHost());
}

std::optional<TalvoAppUpdatePolicy> TalvoAppUpdatePolicy::parse(const Json& data,
                                                                const QString& applicationId,
                                                                const QString& platform,
                                                                const QString& publisherHost) {
  const std::optional<QString> channel = channelFor(platform, applicationId);
  if (!data.is_object() || !channel) return std::nullopt;

  // The platform must be present and repeat the one asked for, whereas the channel below may be
  // missing and is compared only when given.
  const Json* platformValue = member(data, "platform");
  if (!platformValue || !platformValue->is_string() ||
      QString::fromStdString(platformValue->get<std::string>()) != platform) {
    return std::nullopt;
  }
  if (const Json* channelValue = member(data, "channel")) {
    if (!channelValue->is_string() ||
        QString::fromStdString(channelValue->get<std::string>()) != *channel) {
      return std::nullopt;
    }
  }

  TalvoAppUpdatePolicy policy;
  policy.channel = *channel;
  const Json* enabled = member(data, "enabled");
  if (!enabled || !enabled->is_boolean()) return std::nullopt;
  policy.enabled = enabled->get<bool>();
  const std::optional<qint64> minimum = integer(member(data, "minimum_build"));
  if (!minimum) return std::nullopt;
  const Json* latestValue = member(data, "latest_build");
  // Only a missing latest_build falls back to the minimum; a present null or text makes integer
  // return nullopt and refuses the policy.
  const std::optional<qint64> latest = latestValue ? integer(latestValue) : minimum;
  // Keeps 0 <= minimum <= latest <= kMaxBuild. A minimum of 5 with a latest of 4 is refused.
  if (!latest || *minimum < 0 || *latest < *minimum || *latest > kMaxBuild) return std::nullopt;
  policy.minimumBuild = *minimum;
  policy.latestBuild = *latest;
  const Json* notice = member(data, "notice_enabled");
  if (notice && !notice->is_boolean()) return std::nullopt;
  // Without notice_enabled the notice follows the enabled switch.
  policy.noticeEnabled = notice ? notice->get<bool>() : policy.enabled;

  const auto version = boundedText(data, "latest_version", kMaxVersionLength);
  const auto notesEn = boundedText(data, "notes_en", kMaxNotesLength);
  const auto notesAr = boundedText(data, "notes_ar", kMaxNotesLength);
  if (!version || !notesEn || !notesAr) return std::nullopt;
  policy.latestVersion = *version;
  policy.notesEn = *notesEn;
  policy.notesAr = *notesAr;

  std::optional<QUrl> store;
  // A missing, non-string or unparsable link only leaves store empty for now; the switches below
  // decide whether that is acceptable.
  if (const Json* storeValue = member(data, "store_url"); storeValue && storeValue->is_string()) {
    const QString text = QString::fromStdString(storeValue->get<std::string>());
    // An explicit port or user information in the authority refuses the whole policy.
    static const QRegularExpression authorityColon(QStringLiteral("^https://[^/?#]*:"));
    if (authorityColon.match(text).hasMatch()) return std::nullopt;
    const QUrl parsed(text, QUrl::StrictMode);
    if (parsed.isValid()) store = parsed;
  }

  // An active policy has to lead somewhere: it needs a latest build of 1 or more and a valid link.
  if (policy.enabled || policy.noticeEnabled) {
    if (policy.latestBuild < 1 || !validUrl(policy.channel, store, publisherHost)) {
      return std::nullopt;
    }
  } else if (!validUrl(policy.channel, store, publisherHost)) {
    // With nothing to show, a bad link is no reason to refuse; clearing it keeps the rule that a
    // stored storeUrl satisfies validUrl.
    store.reset();
  }
  policy.storeUrl = store;
  return policy;
}

}  // namespace talvo
