/*
 * Stores one JSON object per member in the preferences, under a key made from the member id. The
 * constructor fixes the member, and read and write compare that id with the current credentials
 * before and after they wait for the preferences. On a mismatch read answers nothing while write
 * throws, so a save is not lost silently.
 */
#include "platform/quillary/talvo_quillary_ux_store.h"

#include "models/shared_value_helper.h"
#include "platform/quillary/quillary_credentials.h"
#include "storage/preferences.h"
#include "utils/exceptions.h"
#include "utils/json.h"

namespace talvo {

using quillary_vexa::kQuillaryUxAccountChanged;
using quillary_vexa::kQuillaryUxDocumentLimit;
using quillary_vexa::kQuillaryUxInvalidDocument;
using quillary_vexa::kQuillaryUxSaveFailed;
using quillary_vexa::kQuillaryUxSizeExceeded;

TalvoQuillaryUxStore::TalvoQuillaryUxStore() : TalvoQuillaryUxStore(&sharedPreferences) {}

TalvoQuillaryUxStore::TalvoQuillaryUxStore(PreferencesProvider preferences,
                                           CredentialsProvider credentials)
    : preferences_(std::move(preferences)),
      credentials_(credentials ? std::move(credentials) : CredentialsProvider(&talvoQuillaryCredentials)) {
  // With nobody signed in the key stays empty for good, and a later sign-in does not revive this
  // object.
  if (const auto current = credentials_()) memberKey_ = current->memberId;
}

QString TalvoQuillaryUxStore::keyFor(const QString& memberId) {
  return QStringLiteral("quillary_ux:v1:") + memberId;
}

QCoro::Task<std::shared_ptr<PreferencesStore>> TalvoQuillaryUxStore::sharedPreferences() {
  // The deleter does nothing because the helper keeps ownership; a normal one would delete its
  // instance.
  co_return std::shared_ptr<PreferencesStore>(&SharedValueHelper::requirePreferences(),
                                              [](PreferencesStore*) {});
}

// Read again on every check: the account may change while the preferences are awaited.
bool TalvoQuillaryUxStore::valid() const {
  if (!memberKey_) return false;
  const auto current = credentials_();
  return current && current->memberId == *memberKey_;
}

QCoro::Task<std::optional<Json>> TalvoQuillaryUxStore::read() {
  if (!valid()) co_return std::nullopt;
  const std::shared_ptr<PreferencesStore> store = co_await preferences_();
  if (!valid()) co_return std::nullopt;
  const std::optional<QString> text = store->getString(keyFor(*memberKey_));
  if (!text) co_return std::nullopt;
  // Counted in UTF-16 units, not bytes: an Arabic letter counts as one here but takes two bytes in
  // UTF-8.
  if (text->size() > kQuillaryUxDocumentLimit)
    throw FormatException(QString::fromLatin1(kQuillaryUxSizeExceeded));
  Json document = parseJson(text->toUtf8());
  if (!document.is_object()) throw FormatException(QString::fromLatin1(kQuillaryUxInvalidDocument));
  co_return document;
}

QCoro::Task<void> TalvoQuillaryUxStore::write(Json document) {
  if (!valid()) throw StateError(QString::fromLatin1(kQuillaryUxAccountChanged));
  const QString text = QString::fromUtf8(writeJsonBytes(document));
  // The same measure as in read, taken before the store is awaited, so a text written here passes
  // the size test there.
  if (text.size() > kQuillaryUxDocumentLimit)
    throw FormatException(QString::fromLatin1(kQuillaryUxSizeExceeded));
  const std::shared_ptr<PreferencesStore> store = co_await preferences_();
  if (!valid()) throw StateError(QString::fromLatin1(kQuillaryUxAccountChanged));
  if (!store->setString(keyFor(*memberKey_), text))
    throw StateError(QString::fromLatin1(kQuillaryUxSaveFailed));
}

}  // namespace talvo
