#pragma once

#include <QString>

#include <stdexcept>

namespace talvo {

// A failure of the offline book store, with a fixed code: key_unavailable, invalid_storage,
// account_changed, invalid_book, invalid_download, missing_download, storage_full or
// access_denied. Its text form is "TalvoOfflineException(<code>)".
class TalvoOfflineException : public std::runtime_error {
 public:
  explicit TalvoOfflineException(QString code);
  const QString& code() const { return code_; }
  QString toString() const;

 private:
  QString code_;
};

}  // namespace talvo
