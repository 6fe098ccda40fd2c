/*
 * Keeps one signed-in user in memory as JSON text and spreads its saved form over two stores: the
 * record goes to the preferences, its token and contact details to secure storage. A save changes
 * the memory value at once and then queues persist, which splits the text; a load queues read,
 * which joins the parts again. Both run on the same queue, so a load queued after a save meets
 * finished writes. The session store functions on top convert between UserModel and that text.
 */
#include "models/user_session_store.h"

#include "storage/preferences.h"

#include "models/shared_value_helper.h"
#include "utils/debug_log.h"
#include "utils/exceptions.h"

namespace talvo {

namespace {

QString key() { return QString::fromLatin1(UserDataValue::kPreferenceKey); }
QString tokenKey() { return QString::fromLatin1(UserDataValue::kTokenKey); }
QString contactKey() { return QString::fromLatin1(UserDataValue::kContactKey); }

// The record's fields that only the secure storage keeps besides the token.
constexpr const char* kContactFields[] = {"email", "phone"};

// An empty string counts as absent, just like null or a missing field, so a record whose fields
// were nulled by split reads as carrying nothing.
bool hasText(const Json& record, const char* field) {
  const auto it = record.find(field);
  return it != record.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

QString textOf(const Json& value) { return QString::fromStdString(writeJson(value)); }

bool carriesContact(const Json& record) {
  for (const char* field : kContactFields)
    if (hasText(record, field)) return true;
  return false;
}

// The record as stored: its token and contact details taken out and written as null.
struct SplitRecord {
  QString storedText;
  std::optional<QString> token;
  std::optional<QString> contact;  // the contact details as a JSON object's text
};

// Text that is not a JSON object comes back unchanged with no token and no contact. For example
// {"token":"t","email":"e","phone":null} gives the token t, the contact {"email":"e"} and a stored
// text in which all three fields are null.
SplitRecord split(const QString& text) {
  std::optional<Json> record = tryParseJson(text.toStdString());
  if (!record || !record->is_object()) return {text, std::nullopt};
  SplitRecord result;
  auto it = record->find("token");
  // An empty token is taken out as well, so callers must test isEmpty besides testing that a token
  // is there.
  if (it != record->end() && it->is_string()) {
    result.token = QString::fromStdString(it->get<std::string>());
    *it = nullptr;
  }
  Json contact = Json::object();
  for (const char* field : kContactFields) {
    auto entry = record->find(field);
    if (entry == record->end() || !entry->is_string()) continue;
    contact[field] = *entry;
    *entry = nullptr;
  }
  // Without any string field the contact stays unset, which tells persist to remove the secure
  // entry instead of writing an empty object.
  if (!contact.empty()) result.contact = textOf(contact);
  result.storedText = textOf(*record);
  return result;
}

// The user object inside the preference's string literal; nothing for "null". Throws
// FormatException or TypeError for anything else.
std::optional<Json> decodeStored(const QString& stored) {
  // Two parses are needed: the outer one undoes the string literal, the inner one reads the user
  // object held in it.
  const Json outer = parseJson(stored.toUtf8());
  if (outer.is_null()) return std::nullopt;
  if (!outer.is_string()) throw FormatException(QStringLiteral("Stored user is not a string"));
  Json record = parseJson(outer.get_ref<const std::string&>());
  if (!record.is_object()) throw FormatException(QStringLiteral("Stored user is not an object"));
  UserModel::fromJson(record);  // the shape must read as a user
  return record;
}

void writePreference(const QString& text) {
  if (!SharedValueHelper::requirePreferences().setString(key(), text)) {
    debugLog(QStringLiteral("user_data: preference write failed"));
  }
}

}  // namespace

UserDataValue& UserDataValue::instance() {
  // Queued saves and loads capture this pointer, so the object must outlast them; it is never
  // deleted.
  static UserDataValue* value = new UserDataValue();  // lives for the process
  return *value;
}

// The value is set before listeners run, so they read the new one. They are notified even when the
// text is the same as before.
void UserDataValue::replace(std::optional<QString> text) {
  value_ = std::move(text);
  notifyListeners();
}

SharedTask<void> UserDataValue::setValue(std::optional<QString> text) {
  // Cleared before the listeners run, so they never see the new value together with an old locked
  // state.
  keyringLocked_ = false;
  replace(text);
  // The lambda holds its own copy of the text, so a later setValue cannot change what this save
  // writes.
  return queue_.enqueue<void>([this, text]() { return persist(text); });
}

SharedTask<void> UserDataValue::load() {
  return queue_.enqueue<void>([this]() { return read(); });
}

// When storing a user the preference is written last, so an exception from secure storage ends the
// save before the record is replaced. Signing out runs in the opposite order.
QCoro::Task<void> UserDataValue::persist(std::optional<QString> text) {
  SharedValueHelper::requirePreferences();  // both stores, before anything is written
  SecureStorage& secure = SharedValueHelper::requireSecureStorage();
  if (!text) {
    // Signed out first, so a failing secure store never leaves a readable session behind.
    writePreference(QStringLiteral("null"));
    auto removing = secure.remove(tokenKey());
    co_await std::move(removing);
    auto removingContact = secure.remove(contactKey());
    co_await std::move(removingContact);
    co_return;
  }
  const SplitRecord record = split(*text);
  // The token first: a record is never stored beside an older session's token.
  if (record.token && !record.token->isEmpty()) {
    auto writing = secure.write(tokenKey(), *record.token);
    co_await std::move(writing);
  } else {
    // A user without a token must clear the old entry, or the next load would attach the former
    // token to this record.
    auto removing = secure.remove(tokenKey());
    co_await std::move(removing);
  }
  if (record.contact) {
    auto writing = secure.write(contactKey(), *record.contact);
    co_await std::move(writing);
  } else {
    // Likewise for contact details: a leftover entry would be merged into the new user on load.
    auto removing = secure.remove(contactKey());
    co_await std::move(removing);
  }
  // Wrapping the text in a Json string and writing that yields the quoted literal decodeStored
  // expects: {"token":null} is stored as "{\"token\":null}".
  writePreference(textOf(Json(record.storedText.toStdString())));
}

QCoro::Task<void> UserDataValue::read() {
  PreferencesStore& preferences = SharedValueHelper::requirePreferences();
  SecureStorage& secure = SharedValueHelper::requireSecureStorage();
  keyringLocked_ = false;
  std::optional<Json> record;
  try {
    const std::optional<QString> stored = preferences.getString(key());
    // A missing preference leaves the memory value as it is and notifies nobody, whereas a stored
    // "null" replaces the value with none.
    if (!stored) co_return;
    record = decodeStored(*stored);
  } catch (const Exception& error) {
    debugLog(QStringLiteral("user_data: stored session unreadable (") +
             QString::fromLatin1(error.typeName()) + QStringLiteral("), signed out"));
    replace(std::nullopt);
    co_return;
  }
  if (!record) {
    replace(std::nullopt);
    co_return;
  }
  // One filled field is enough here. The answer is taken once and also decides further down
  // whether the secure contact entry is read.
  const bool contactInRecord = carriesContact(*record);
  if (hasText(*record, "token") || contactInRecord) {
    // A record that still carries its token or contact details: move them to secure storage.
    const SplitRecord parts = split(textOf(*record));
    // The split works on a copy, so the record in hand keeps its token and contact details and the
    // user still loads when the move fails.
    bool moved = true;
    try {
      if (parts.token && !parts.token->isEmpty()) {
        auto writing = secure.write(tokenKey(), *parts.token);
        co_await std::move(writing);
      }
      if (parts.contact) {
        auto writing = secure.write(contactKey(), *parts.contact);
        co_await std::move(writing);
      }
    } catch (const Exception&) {
      moved = false;
      debugLog(QStringLiteral("user_data: record could not be moved to secure storage"));
    }
    // The preference is stripped only after the secure writes went through. Otherwise it keeps the
    // only copy, and the next load tries the move again.
    if (moved) writePreference(textOf(Json(parts.storedText.toStdString())));
  }
  // What the record does not carry itself comes from secure storage.
  std::optional<QString> token;
  std::optional<QString> contact;
  try {
    // A token inside the record wins over the one in secure storage, which is then not read at
    // all.
    if (!hasText(*record, "token")) {
      auto reading = secure.read(tokenKey());
      token = co_await std::move(reading);
    }
    if (!contactInRecord) {
      auto reading = secure.read(contactKey());
      contact = co_await std::move(reading);
    }
  } catch (const Exception& error) {
    const auto* platform = dynamic_cast<const PlatformException*>(&error);
    // Only this platform error code marks the keyring as locked; other failures read as a plain
    // sign-out. Neither case touches the stores.
    keyringLocked_ = platform && platform->code() == QLatin1String("secure_storage_failed");
    debugLog(QStringLiteral("user_data: token unreadable (") +
             QString::fromLatin1(error.typeName()) +
             (keyringLocked_ ? QStringLiteral("), signed out until the keyring answers")
                             : QStringLiteral("), signed out")));
    replace(std::nullopt);
    co_return;
  }
  if (contact) {
    // Contact text that does not parse as an object is skipped: the user loads without those
    // details instead of being signed out.
    const std::optional<Json> details = tryParseJson(contact->toStdString());
    if (details && details->is_object()) {
      for (const char* field : kContactFields) {
        auto entry = details->find(field);
        if (entry != details->end() && entry->is_string()) (*record)[field] = *entry;
      }
    }
  }
  // Without a stored token the field stays as the record has it, and the user is still loaded.
  if (token) (*record)["token"] = token->toStdString();
  replace(textOf(*record));
}

QCoro::Task<void> UserSessionStore::saveUser(UserModel user) {
  auto storing = UserDataValue::instance().setValue(textOf(user.toJson()));
  co_await std::move(storing);
}

QCoro::Task<std::optional<UserModel>> UserSessionStore::loadUser() {
  UserDataValue& value = UserDataValue::instance();
  co_await value.load();
  if (!value.value()) co_return std::nullopt;
  // The text is parsed afresh because setValue accepts any text unchecked. Either handler falls
  // through to the empty result at the end.
  try {
    co_return UserModel::fromJson(parseJson(value.value()->toStdString()));
  } catch (const FormatException&) {
  } catch (const TypeError&) {
  }
  co_return std::nullopt;
}

QCoro::Task<void> UserSessionStore::deleteUser() {
  co_await UserDataValue::instance().setValue(std::nullopt);
}

}  // namespace talvo
