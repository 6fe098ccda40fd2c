#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace quillary {

// The engine's one exception type. Throw sites pass fixed English texts; the channel layer
// answers any escaping Error as "quillary_error" with what() as the message.
class Error : public std::runtime_error {
 public:
  explicit Error(const char* message) : std::runtime_error(message) {}
  // Keeps its own copy: a view of the caller's string would dangle once the caller's state
  // is gone, and the error may outlive it on the way to the channel.
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A PDF that needs a password, or was given a wrong one.
class PasswordError : public Error {
 public:
  PasswordError() : Error("PDF password required or incorrect") {}
};

}  // namespace quillary
