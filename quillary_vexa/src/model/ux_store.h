#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace talvo {
using Json = nlohmann::ordered_json;
}

namespace quillary_vexa {

// The largest stored document, in UTF-16 code units of its JSON text.
inline constexpr qsizetype kQuillaryUxDocumentLimit = 65536;

// The store's fixed failure texts: format errors for the size and the shape of the text,
// state errors for an account that is no longer the signed-in one and for a failed save.
inline constexpr const char* kQuillaryUxSizeExceeded = "Preference size exceeded";
inline constexpr const char* kQuillaryUxInvalidDocument = "Invalid preferences";
inline constexpr const char* kQuillaryUxAccountChanged = "Preference account changed";
inline constexpr const char* kQuillaryUxSaveFailed = "Could not save preferences";

// Where one account's reader preferences are kept. The reader screens implement it over the
// app's shared preferences; the reader package only sees this.
class QuillaryUxStore {
 public:
  virtual ~QuillaryUxStore() = default;

  // The stored JSON object, or none when nothing is stored or the store no longer belongs to
  // the signed-in account. Fails with talvo::FormatException(kQuillaryUxSizeExceeded) or
  // (kQuillaryUxInvalidDocument) when the stored text is too long or not a JSON object.
  virtual QCoro::Task<std::optional<talvo::Json>> read() = 0;

  // Stores the document as JSON text. Fails with talvo::FormatException(kQuillaryUxSizeExceeded),
  // talvo::StateError(kQuillaryUxAccountChanged) (nothing written) or
  // talvo::StateError(kQuillaryUxSaveFailed).
  virtual QCoro::Task<void> write(talvo::Json document) = 0;
};

}  // namespace quillary_vexa
