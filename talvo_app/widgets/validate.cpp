/*
 * Checks a form value against the rule for its type and returns a translated error text, or
 * nothing when the value is valid. Empty values are turned away first, and after that the whole
 * value must match the pattern of its type. Each pattern is compiled on first use and then kept.
 */
#include "widgets/validate.h"

#include "localization/translate.h"

#include <QRegularExpression>

namespace talvo {
namespace {

// The patterns were written for an engine whose "$" matches only at the very end and whose
// "\s" is ECMAScript white space (Unicode spaces included): \A...\z and this class keep that.
#define TALVO_WS "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"

// The domain needs no dot, so "student@localhost" passes. Each label starts and ends with a letter
// or digit and holds at most 1 + 253 + 1 = 255 characters; an underscore is allowed only before
// the "@".
const QRegularExpression& emailPattern() {
  static const QRegularExpression re(QStringLiteral(
      "\\A[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,253}[a-zA-Z0-9])?"
      "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,253}[a-zA-Z0-9])?)*\\z"));
  return re;
}
// Matches an empty string too, so it relies on validate() having rejected that already.
const QRegularExpression& numberPattern() {
  static const QRegularExpression re(QStringLiteral("\\A[0-9]*\\z"));
  return re;
}
// "+201012345678" is read as "+", then "2010" as the group of one to four digits, then the rest as
// the tail. The dash comes first in the tail's class so that it stands for itself and not for a
// range.
const QRegularExpression& phonePattern() {
  static const QRegularExpression re(
      QStringLiteral("\\A[+]*[(]{0,1}[0-9]{1,4}[)]{0,1}[-" TALVO_WS "./0-9]*\\z"));
  return re;
}
const QRegularExpression& tagPattern() {
  static const QRegularExpression re(QStringLiteral("\\A([^0-9|," TALVO_WS "]*)\\z"));
  return re;
}

// Without a current translation the key itself is the text.
QString text(const QString& key) {
  const auto translate = Translate::current();
  return translate ? translate->translate(key) : key;
}

}  // namespace

QString toString(ValidateType type) {
  switch (type) {
    case ValidateType::normal: return QStringLiteral("ValidateType.normal");
    case ValidateType::email: return QStringLiteral("ValidateType.email");
    case ValidateType::number: return QStringLiteral("ValidateType.number");
    case ValidateType::phone: return QStringLiteral("ValidateType.phone");
    case ValidateType::tag: return QStringLiteral("ValidateType.tag");
  }
  return {};
}

std::optional<QString> UtilValidator::validate(const QWidget*, const QString& value,
                                               ValidateType type) {
  // Must come before the patterns, since those for numbers and tags would accept an empty value.
  if (value.isEmpty()) return text(QStringLiteral("value_not_empty"));
  const auto fails = [&value](const QRegularExpression& re) { return !re.match(value).hasMatch(); };
  switch (type) {
    case ValidateType::email:
      if (fails(emailPattern())) return text(QStringLiteral("value_not_valid_email"));
      break;
    case ValidateType::number:
      if (fails(numberPattern())) return text(QStringLiteral("value_not_number"));
      break;
    case ValidateType::phone:
      if (fails(phonePattern())) return text(QStringLiteral("value_not_phone"));
      break;
    case ValidateType::tag:
      if (fails(tagPattern())) return text(QStringLiteral("value_not_is_tag"));
      break;
    case ValidateType::normal: break;
  }
  return std::nullopt;
}

}  // namespace talvo
