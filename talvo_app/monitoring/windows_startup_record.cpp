/*
 * Turns the raw bytes of a start-up record into typed fields and derives the texts used to report
 * it. parse() leaves validation to the contract decoder and only converts what it accepts. tags()
 * writes the values and allowsTag() states which values may pass, so a change to the format of one
 * needs the same change in the other.
 */
#include "monitoring/windows_startup_record.h"

#include "utils/crypto.h"

#include <QRegularExpression>

#include <array>

namespace talvo {
namespace {

// Indexed by the record's state number, so the order is part of the format: state 2 is "none".
constexpr std::array<const char*, 5> kKindNames = {"startup_incomplete", "unclean_exit", "none",
                                                   "native_exception", "startup_failed"};

// Patterns anchor with \A and \z: "$" would also accept a final line break.
bool fullMatch(const QRegularExpression& pattern, const QString& value) {
  return pattern.match(value).hasMatch();
}

}  // namespace

std::optional<WindowsStartupRecord> WindowsStartupRecord::parse(const QByteArray& bytes) {
  const auto fields = contracts::DecodeStartupRecord(
      reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  if (!fields) return std::nullopt;
  WindowsStartupRecord record;
  record.bytes_ = QByteArray(bytes.constData(), bytes.size());  // a copy of its own
  // The cast checks nothing itself; it relies on the decoder having refused stages outside the
  // enum.
  record.stage_ = static_cast<StartupStage>(fields->stage);
  record.state_ = fields->state;
  record.code_ = fields->code;
  record.version_ = QStringLiteral("%1.%2.%3")
                        .arg(fields->versionMajor)
                        .arg(fields->versionMinor)
                        .arg(fields->versionPatch);
  record.build_ = static_cast<int>(fields->build);
  record.verification_ = fields->flag == 1;
  return record;
}

QString WindowsStartupRecord::kind() const { return QString::fromLatin1(kKindNames.at(state_)); }

// Zero-padded to eight digits: 0xC0000005 becomes "c0000005" and 5 becomes "00000005".
QString WindowsStartupRecord::exceptionCode() const {
  return QStringLiteral("%1").arg(code_, 8, 16, QLatin1Char('0'));
}

// Depends on the bytes alone, so fetching the same record again for a retry gives the same id.
QString WindowsStartupRecord::eventId() const { return hexSha256(bytes_).left(32); }

std::vector<std::pair<QString, QString>> WindowsStartupRecord::tags() const {
  return {
      {QStringLiteral("startup.kind"), kind()},
      {QStringLiteral("startup.stage"), startupStageName(stage_)},
      {QStringLiteral("startup.code"), exceptionCode()},
      {QStringLiteral("startup.version"), version_},
      {QStringLiteral("startup.build"), QString::number(build_)},
  };
}

bool WindowsStartupRecord::allowsTag(const QString& key, const QString& value) {
  static const QRegularExpression code(QStringLiteral("\\A[0-9a-f]{8}\\z"));
  static const QRegularExpression version(
      QStringLiteral("\\A[0-9]{1,4}\\.[0-9]{1,4}\\.[0-9]{1,4}\\z"));
  static const QRegularExpression build(QStringLiteral("\\A[0-9]{1,10}\\z"));
  if (!key.startsWith(QLatin1String("startup."))) return true;
  if (key == QLatin1String("startup.kind")) {
    for (const char* kind : kKindNames) {
      if (value == QLatin1String(kind)) return true;
    }
    return false;
  }
  if (key == QLatin1String("startup.stage")) return isStartupStageName(value);
  if (key == QLatin1String("startup.code")) return fullMatch(code, value);
  if (key == QLatin1String("startup.version")) return fullMatch(version, value);
  if (key == QLatin1String("startup.build")) {
    // Ten digits at most keep toLongLong() from overflowing; the limit then admits 2147483647, the
    // largest 32-bit int, and refuses 2147483648.
    return fullMatch(build, value) && value.toLongLong() < 2147483648LL;
  }
  // An unknown key under the prefix is refused, so a new tag in tags() needs its own rule here.
  return false;
}

}  // namespace talvo
