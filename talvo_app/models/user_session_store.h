#pragma once

#include "models/user_model.h"
#include "utils/change_notifier.h"
#include "utils/serial_queue.h"
#include "utils/shared_task.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace talvo {

// The shared value "user_data": the session record as the user's JSON text, or none when
// signed out. The preference holds that text as a JSON string literal ("null" once signed
// out), with the record's "token", "email" and "phone" written as null; the token and the
// contact details live in the secure storage and are put back on load, so the value reads as
// the full record.
class UserDataValue : public ChangeNotifier {
 public:
  static constexpr const char* kPreferenceKey = "user_data";
  static constexpr const char* kTokenKey = "user_data.token";
  // {"email": ..., "phone": ...}: the record's contact details, kept out of the preferences.
  static constexpr const char* kContactKey = "user_data.contact";

  // Created on first use; uses the stores of SharedValueHelper.
  static UserDataValue& instance();

  const std::optional<QString>& value() const { return value_; }

  // Replaces the value at once, notifies listeners and starts saving; the task ends when
  // both stores hold it. Saves and loads run one after another in call order.
  SharedTask<void> setValue(std::optional<QString> text);

  // Reads the stored record again and sets the value when the preference is present. A
  // stored value that is not a string literal of a user object, or a token that cannot be
  // read, reads as signed out. A token or contact details still inside the record are moved
  // to secure storage.
  SharedTask<void> load();

  // The last load found a stored session whose token the secure storage could not give
  // ("secure_storage_failed": a keyring that is locked or away). The value reads as signed out
  // meanwhile, and nothing is removed: a later load finds the session once the keyring
  // answers. Cleared by a load that reads the storage and by any setValue.
  bool keyringLocked() const { return keyringLocked_; }

  // Forgets the value in memory without saving (stores replaced, tests).
  void clearMemory() { value_.reset(); }

 private:
  UserDataValue() = default;
  void replace(std::optional<QString> text);
  QCoro::Task<void> persist(std::optional<QString> text);
  QCoro::Task<void> read();

  std::optional<QString> value_;
  bool keyringLocked_ = false;
  SerialQueue queue_;
};

// The stored session of the user repository.
class UserSessionStore {
 public:
  // Sets "user_data" to the user's JSON text and waits until it is saved.
  static QCoro::Task<void> saveUser(UserModel user);
  // The stored user with its token, or nothing when signed out or unreadable.
  static QCoro::Task<std::optional<UserModel>> loadUser();
  // Sets "user_data" to none and saves it; the token leaves secure storage.
  static QCoro::Task<void> deleteUser();
};

}  // namespace talvo
