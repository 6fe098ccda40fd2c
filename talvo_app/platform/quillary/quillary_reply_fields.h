#pragma once

// Field reads shared by the reader reply checks. A broken rule throws `Broken`; each check
// turns any failure into its one access code at its boundary (`checkedAs`).

#include "reader_errors/quillary_errors.h"
#include "utils/json.h"

#include <QString>

#include <optional>

namespace talvo::quillary_reply {

struct Broken {};

void require(bool condition);
// Absent and null are the same.
const Json* member(const Json& object, const char* key);
QString text(const Json& object, const char* key);
std::optional<QString> optionalText(const Json& object, const char* key);
// 64 lower-case hex digits.
QString hash(const Json& object, const char* key);
// A JSON integer literal within [lowest, highest].
qint64 integer(const Json& object, const char* key, qint64 lowest, qint64 highest);
// The reply's "data" object.
const Json& dataOf(const Json& reply);
// "book:42"
QString documentIdOf(QuillaryDocumentKind kind, int bookId);

// Runs the checks; anything that breaks them, a decoding error included, is `code`. Access
// failures raised inside pass unchanged.
template <typename F>
auto checkedAs(const char* code, F&& checks) -> decltype(checks()) {
  try {
    return checks();
  } catch (const QuillaryAccessException&) {
    throw;
  } catch (...) {
    throw QuillaryAccessException(QString::fromLatin1(code));
  }
}

}  // namespace talvo::quillary_reply
