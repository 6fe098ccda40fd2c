#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace talvo {

// The publisher's word on which builds may still run and which update it suggests. Only a
// policy whose every field checks out exists: a malformed or unsafe one is no policy at all.
struct TalvoAppUpdatePolicy {
  QString channel;
  QString latestVersion;
  QString notesEn;
  QString notesAr;
  bool enabled = false;
  bool noticeEnabled = false;
  qint64 minimumBuild = 0;
  qint64 latestBuild = 0;
  std::optional<QUrl> storeUrl;  // present only when validUrl holds for it

  // channel ":" latestBuild, e.g. "windows:412": what postponing this release stores.
  QString reminderKey() const;

  // `data` is the reply's "data" value. The download host is the publisher's web host (the
  // backend origin's host); the overload without it reads the build settings.
  static std::optional<TalvoAppUpdatePolicy> parse(const nlohmann::ordered_json& data,
                                                   const QString& applicationId,
                                                   const QString& platform,
                                                   const QString& publisherHost);
  static std::optional<TalvoAppUpdatePolicy> parse(const nlohmann::ordered_json& data,
                                                   const QString& applicationId,
                                                   const QString& platform);
  static bool validUrl(const QString& channel, const std::optional<QUrl>& url,
                       const QString& publisherHost);
  static bool validUrl(const QString& channel, const std::optional<QUrl>& url);
  static std::optional<QString> channelFor(const QString& platform, const QString& applicationId);

  // Where the update action takes the student: the store link, except that an installer for
  // another system becomes its host's downloads page ("https://host/#downloads") on a
  // system the installers are not made for.
  QUrl actionUrl() const;
  static QUrl actionUrlFor(const QUrl& storeUrl, bool installersRunHere);

  // The host of the build's backend origin.
  static QString buildPublisherHost();

  bool operator==(const TalvoAppUpdatePolicy&) const = default;
};

struct TalvoAppUpdateResult {
  TalvoAppUpdatePolicy data;
  qint64 installedBuild = 0;  // 1 or more
};

}  // namespace talvo
