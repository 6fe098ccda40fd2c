#pragma once

#include "model/ux_store.h"
#include "reader_errors/quillary_errors.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvo {

class PreferencesStore;

// One member's reader preferences, kept as JSON text in the app's key-value preferences under
// "quillary_ux:v1:" and the member id. Bound to the member signed in when it was made: for
// anyone else (or nobody) it reads nothing and writes nothing.
class TalvoQuillaryUxStore final : public quillary_vexa::QuillaryUxStore {
 public:
  // The preferences store, awaited on every call (it may not be open yet).
  using PreferencesProvider = std::function<QCoro::Task<std::shared_ptr<PreferencesStore>>()>;
  using CredentialsProvider = std::function<std::optional<QuillaryCredentials>()>;

  // For the member signed in now, over SharedValueHelper's preferences.
  TalvoQuillaryUxStore();
  explicit TalvoQuillaryUxStore(PreferencesProvider preferences,
                                CredentialsProvider credentials = {});

  const std::optional<QString>& memberKey() const { return memberKey_; }
  static QString keyFor(const QString& memberId);

  QCoro::Task<std::optional<Json>> read() override;
  QCoro::Task<void> write(Json document) override;

  // SharedValueHelper's preferences; fails with NullValueError before they are opened.
  static QCoro::Task<std::shared_ptr<PreferencesStore>> sharedPreferences();

 private:
  bool valid() const;

  PreferencesProvider preferences_;
  CredentialsProvider credentials_;
  std::optional<QString> memberKey_;
};

}  // namespace talvo
