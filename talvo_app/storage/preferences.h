#pragma once

#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace talvo {

// The shared key-value preferences. Reads come from memory; a write updates memory at once
// and then reports whether it reached storage. Reading a key that holds another type throws
// TypeError (a bool is never read as a string, an int never as a double).
class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;

  bool contains(const QString& key) const;
  QStringList keys() const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  bool setBool(const QString& key, bool value);
  bool setInt(const QString& key, qint64 value);
  bool setDouble(const QString& key, double value);
  bool setString(const QString& key, const QString& value);
  bool setStringList(const QString& key, const QStringList& value);
  bool remove(const QString& key);
  bool clear();

  // Replaces memory with what storage holds now. Stored data that cannot be used does not
  // stop the program: see FilePreferencesStore.
  virtual void reload() = 0;

  // Where a reload moved a damaged store aside, until taken (the notice shows once).
  std::optional<QString> takeSetAsideCopy();
  // Whether a reload could not read the store (nothing was set aside), until taken.
  bool takeReadFailure();

 protected:
  std::optional<QString> setAsideCopy_;
  bool readFailure_ = false;

  // The whole map after a change; true when storage now holds it.
  virtual bool persist(const Json& values) = 0;
  Json values_ = Json::object();

 private:
  bool change(const QString& key, Json value);
  const Json* find(const QString& key) const;
};

// One JSON file (an object of key to value), replaced atomically with mode 0600. A damaged
// file (not such an object, or larger than any the store writes) is moved aside (same folder,
// mode 0600, the time in its name) and the store starts empty, as on a first run; an entry of a
// type the store never writes is dropped alone and the rest kept. A file that cannot be opened
// or read whole is tried again twice; if it still fails, the store is empty in memory, the
// failure is reported (takeReadFailure) and no write replaces the file until a reload reads it.
class FilePreferencesStore final : public PreferencesStore {
 public:
  // Opens and reads the file; a missing file is an empty store.
  explicit FilePreferencesStore(QString filePath);
  const QString& filePath() const { return filePath_; }
  void reload() override;

  // "preferences.json" in the app's configuration folder (QStandardPaths::AppConfigLocation).
  static QString defaultFilePath();

 private:
  bool persist(const Json& values) override;
  QString filePath_;
  bool unread_ = false;
};

// For tests: "storage" is a second map; `setRefuseWrites(true)` makes every write report
// failure while memory still changes, as a failing disk would.
class MemoryPreferencesStore final : public PreferencesStore {
 public:
  MemoryPreferencesStore() = default;
  void setRefuseWrites(bool refuse) { refuseWrites_ = refuse; }
  void reload() override { values_ = stored_; }
  const Json& stored() const { return stored_; }

 private:
  bool persist(const Json& values) override;
  Json stored_ = Json::object();
  bool refuseWrites_ = false;
};

}  // namespace talvo
