#pragma once

#include <QString>
#include <QVariant>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace talvo {

// The app's error vocabulary. Each kind carries a fixed English message chosen where it is
// thrown; `toString()` is the text form callers show or compose ("Bad state: ...").
// Diagnostics that leave the process use `typeName()` only, never the message.
class Exception : public std::exception {
 public:
  explicit Exception(QString message);
  const char* what() const noexcept override;
  const QString& message() const { return message_; }
  virtual const char* typeName() const = 0;
  virtual QString toString() const;

 private:
  QString message_;
  std::string what_;
};

// A value of the wrong JSON or runtime type.
class TypeError : public Exception {
 public:
  using Exception::Exception;
  const char* typeName() const override { return "TypeError"; }
};

// Malformed input text or bytes.
class FormatException : public Exception {
 public:
  using Exception::Exception;
  const char* typeName() const override { return "FormatException"; }
  QString toString() const override;
};

// Not possible now, or what an operation depended on changed while it waited.
class StateError : public Exception {
 public:
  using Exception::Exception;
  const char* typeName() const override { return "StateError"; }
  QString toString() const override;
};

// Bad input; `name` names the argument when there is one.
class ArgumentError : public Exception {
 public:
  explicit ArgumentError(QString message, QString name = {});
  const char* typeName() const override { return "ArgumentError"; }
  const QString& name() const { return name_; }
  QString toString() const override;

 private:
  QString name_;
};

// An index or value outside the allowed range.
class RangeError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
  const char* typeName() const override { return "RangeError"; }
  QString toString() const override;
};

// A capability this platform or state does not offer.
class UnsupportedError : public Exception {
 public:
  using Exception::Exception;
  const char* typeName() const override { return "UnsupportedError"; }
  QString toString() const override;
};

// A value that must be present was missing (for example a store used before it was opened).
class NullValueError : public Exception {
 public:
  using Exception::Exception;
  const char* typeName() const override { return "NullValueError"; }
  QString toString() const override;
};

// An awaited operation did not finish in time.
class TimeoutException : public Exception {
 public:
  explicit TimeoutException(QString message,
                            std::optional<std::chrono::milliseconds> duration = std::nullopt);
  const char* typeName() const override { return "TimeoutException"; }
  std::optional<std::chrono::milliseconds> duration() const { return duration_; }
  QString toString() const override;

 private:
  std::optional<std::chrono::milliseconds> duration_;
};

// An error reply of a method channel: a code, an optional message and optional details.
class PlatformException : public Exception {
 public:
  PlatformException(QString code, std::optional<QString> message = std::nullopt,
                    QVariant details = {});
  const char* typeName() const override { return "PlatformException"; }
  const QString& code() const { return code_; }
  const std::optional<QString>& platformMessage() const { return platformMessage_; }
  const QVariant& details() const { return details_; }
  QString toString() const override;

 private:
  QString code_;
  std::optional<QString> platformMessage_;
  QVariant details_;
};

// The type name of any caught error: the vocabulary's own name, "std::exception" style names
// for standard errors, "unknown" otherwise. Safe to send anywhere: it never holds user data.
QString errorTypeName(const std::exception_ptr& error);

// The text form of any caught error (the vocabulary's toString, else what()).
QString errorText(const std::exception_ptr& error);

}  // namespace talvo
