#include "monitoring/windows_startup_record.h"

#include "utils/crypto.h"

#include <QRegularExpression>

#include <array>

namespace talvo {
namespace {

constexpr uint32_t kRecordVersion = 1;
constexpr int64_t kEarliestMicros = 946684800000000;  // 2000-01-01 UTC
constexpr int64_t kLatestMicros = 7258118400000000;   // 2200-01-01 UTC
constexpr uint32_t kNativeExceptionState = 3;
constexpr uint32_t kMaxState = 4;
constexpr uint32_t kMaxVersionPart = 9999;
constexpr uint32_t kMaxBuild = 2147483647;

constexpr std::array<const char*, 5> kKindNames = {"startup_incomplete", "unclean_exit", "none",
                                                   "native_exception", "startup_failed"};

uint32_t readU32(const QByteArray& bytes, int offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  }
  return value;
}

int64_t readI64(const QByteArray& bytes, int offset) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  }
  return static_cast<int64_t>(value);
}

uint32_t fnv1a32(const QByteArray& bytes, int length) {
  uint32_t hash = 0x811C9DC5u;
  for (int i = 0; i < length; ++i) {
    hash ^= static_cast<uint8_t>(bytes[i]);
    hash *= 16777619u;
  }
  return hash;
}

// Patterns anchor with \A and \z: "$" would also accept a final line break.
bool fullMatch(const QRegularExpression& pattern, const QString& value) {
  return pattern.match(value).hasMatch();
}

}  // namespace

std::optional<WindowsStartupRecord> WindowsStartupRecord::parse(const QByteArray& bytes) {
  if (bytes.size() != kSize) return std::nullopt;
  if (!bytes.startsWith("VLAT") || readU32(bytes, 4) != kRecordVersion) return std::nullopt;
  if (readU32(bytes, 48) != fnv1a32(bytes, 48)) return std::nullopt;
  const int64_t startedAt = readI64(bytes, 8);
  if (startedAt < kEarliestMicros || startedAt > kLatestMicros) return std::nullopt;

  const uint32_t stage = readU32(bytes, 16);
  const uint32_t state = readU32(bytes, 20);
  const uint32_t code = readU32(bytes, 24);
  const uint32_t major = readU32(bytes, 28);
  const uint32_t minor = readU32(bytes, 32);
  const uint32_t patch = readU32(bytes, 36);
  const uint32_t build = readU32(bytes, 40);
  const uint32_t flag = readU32(bytes, 44);
  if (stage >= static_cast<uint32_t>(kStartupStageCount) || state > kMaxState) return std::nullopt;
  if (major > kMaxVersionPart || minor > kMaxVersionPart || patch > kMaxVersionPart) {
    return std::nullopt;
  }
  if (build > kMaxBuild || flag > 1) return std::nullopt;
  if (state == kNativeExceptionState && code == 0) return std::nullopt;

  WindowsStartupRecord record;
  record.bytes_ = QByteArray(bytes.constData(), bytes.size());  // a copy of its own
  record.stage_ = static_cast<StartupStage>(stage);
  record.state_ = state;
  record.code_ = code;
  record.version_ = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
  record.build_ = static_cast<int>(build);
  record.verification_ = flag == 1;
  return record;
}

QString WindowsStartupRecord::kind() const { return QString::fromLatin1(kKindNames.at(state_)); }

QString WindowsStartupRecord::exceptionCode() const {
  return QStringLiteral("%1").arg(code_, 8, 16, QLatin1Char('0'));
}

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
    return fullMatch(build, value) && value.toLongLong() < 2147483648LL;
  }
  return false;
}

}  // namespace talvo
