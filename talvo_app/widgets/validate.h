#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace talvo {

enum class ValidateType { normal, email, number, phone, tag };
// "ValidateType." followed by the value's name.
QString toString(ValidateType type);

struct UtilValidator {
  // The error text for `value`, or none when it is valid. The value is tested as it is,
  // untrimmed; an empty value fails for every type.
  static std::optional<QString> validate(const QWidget* context, const QString& value,
                                         ValidateType type = ValidateType::normal);
};

}  // namespace talvo
