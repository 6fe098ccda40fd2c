#pragma once

#include "monitoring/startup_stage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace talvo {

// App's view of one 52-byte record of Talvo's startup journal, checked field by field.
class WindowsStartupRecord {
 public:
  static constexpr int kSize = static_cast<int>(contracts::kStartupRecordSize);

  // Nothing unless the bytes are exactly one valid record.
  static std::optional<WindowsStartupRecord> parse(const QByteArray& bytes);

  const QByteArray& bytes() const { return bytes_; }
  StartupStage stage() const { return stage_; }
  uint32_t state() const { return state_; }
  uint32_t code() const { return code_; }
  const QString& version() const { return version_; }
  int build() const { return build_; }
  bool verification() const { return verification_; }

  // The kind of exit the state names: "startup_incomplete", "unclean_exit", "none",
  // "native_exception" or "startup_failed".
  QString kind() const;
  // 8 lower-case hex digits.
  QString exceptionCode() const;
  // The first 32 hex digits of the SHA-256 of the bytes: one record, one event id.
  QString eventId() const;
  // "startup.kind", "startup.stage", "startup.code", "startup.version", "startup.build".
  std::vector<std::pair<QString, QString>> tags() const;

  // The value rule of the "startup." tags; keys outside that prefix are left to other rules.
  static bool allowsTag(const QString& key, const QString& value);

 private:
  WindowsStartupRecord() = default;

  QByteArray bytes_;
  StartupStage stage_ = StartupStage::runnerStarted;
  uint32_t state_ = 0;
  uint32_t code_ = 0;
  QString version_;
  int build_ = 0;
  bool verification_ = false;
};

}  // namespace talvo
