/*
 * Turns errors into text. The exception classes wrap a stored message in a form specific to their
 * kind, while two free functions take a caught error of unknown type, rethrow it and let the catch
 * clauses sort it into a type name or a text. A null pointer is answered beforehand, since
 * rethrowing null is undefined behaviour.
 */
#include "utils/exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace talvo {

// what_ is built from the member because the parameter has already been moved from; it owns the
// bytes that what() points to.
Exception::Exception(QString message)
    : message_(std::move(message)), what_(message_.toStdString()) {}

const char* Exception::what() const noexcept { return what_.c_str(); }

QString Exception::toString() const { return message_; }

QString FormatException::toString() const {
  return message().isEmpty() ? QStringLiteral("FormatException")
                             : QStringLiteral("FormatException: ") + message();
}

QString StateError::toString() const { return QStringLiteral("Bad state: ") + message(); }

ArgumentError::ArgumentError(QString message, QString name)
    : Exception(std::move(message)), name_(std::move(name)) {}

QString ArgumentError::toString() const {
  if (name_.isEmpty()) return QStringLiteral("Invalid argument(s): ") + message();
  return QStringLiteral("Invalid argument (") + name_ + QStringLiteral("): ") + message();
}

QString RangeError::toString() const { return QStringLiteral("RangeError: ") + message(); }

QString UnsupportedError::toString() const {
  return QStringLiteral("Unsupported operation: ") + message();
}

QString NullValueError::toString() const {
  return message().isEmpty() ? QStringLiteral("Null check operator used on a null value")
                             : message();
}

TimeoutException::TimeoutException(QString message,
                                   std::optional<std::chrono::milliseconds> duration)
    : Exception(std::move(message)), duration_(duration) {}

// Hours are neither padded nor wrapped into days, and the fraction has six digits: 3725042 ms
// gives 1 hour, 62 % 60 = 2 minutes, 5 seconds and 42 * 1000 micros, so " after 1:02:05.042000".
QString TimeoutException::toString() const {
  QString text = QStringLiteral("TimeoutException");
  if (duration_) {
    const qint64 ms = duration_->count();
    const qint64 hours = ms / 3600000;
    const qint64 minutes = ms / 60000 % 60;
    const qint64 seconds = ms / 1000 % 60;
    const qint64 micros = ms % 1000 * 1000;
    text += QStringLiteral(" after %1:%2:%3.%4")
                .arg(hours)
                .arg(minutes, 2, 10, QLatin1Char('0'))
                .arg(seconds, 2, 10, QLatin1Char('0'))
                .arg(micros, 6, 10, QLatin1Char('0'));
  }
  if (!message().isEmpty()) text += QStringLiteral(": ") + message();
  return text;
}

// The base is initialised first, so code and message are still whole when the fallback text is
// chosen; only afterwards are they moved into the members.
PlatformException::PlatformException(QString code, std::optional<QString> message, QVariant details)
    : Exception(message.value_or(code)),
      code_(std::move(code)),
      platformMessage_(std::move(message)),
      details_(std::move(details)) {}

// Absent parts print as null: the code "busy" alone gives "PlatformException(busy, null, null,
// null)".
QString PlatformException::toString() const {
  const QString detailsText =
      details_.isValid() && !details_.isNull() ? details_.toString() : QStringLiteral("null");
  return QStringLiteral("PlatformException(") + code_ + QStringLiteral(", ") +
         platformMessage_.value_or(QStringLiteral("null")) + QStringLiteral(", ") + detailsText +
         QStringLiteral(", null)");
}

namespace {

QString demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, which is why the pointer releases it with
  // std::free.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

}  // namespace

QString errorTypeName(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("unknown");
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    // Exception derives from std::exception, so its clause has to come first, or the vocabulary's
    // own names would never be used.
    return QString::fromLatin1(e.typeName());
  } catch (const std::exception& e) {
    return demangled(typeid(e));
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

QString errorText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace talvo
