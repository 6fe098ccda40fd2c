#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo::fake_backend {

struct HeaderField {
  std::string name;
  std::string value;
};

// One part of a multipart form; a part without file name is a plain text field.
struct FormPart {
  std::string name;
  std::string filename;
  std::string contentType;
  std::string content;
};

// A request as the routes see it, independent of the HTTP library underneath.
struct Request {
  std::string method;
  std::string path;
  std::string query;  // raw, without the leading '?'
  std::vector<std::pair<std::string, std::string>> queryParams;
  std::vector<HeaderField> headers;
  std::string body;
  std::vector<FormPart> parts;
  std::map<std::string, std::string> pathParams;
  std::string remoteAddr;

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
  std::optional<std::string> queryParam(std::string_view name) const;
  const FormPart* part(std::string_view name) const;
  std::string pathParam(const std::string& name) const;
  bool isMultipart() const;
};

struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<HeaderField> headers;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace talvo::fake_backend
