#include "fake_backend/http_types.h"

#include <cctype>

namespace talvo::fake_backend {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equalsIgnoreCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<std::string> Request::queryParam(std::string_view name) const {
  for (const auto& [key, value] : queryParams) {
    if (key == name) return value;
  }
  return std::nullopt;
}

const FormPart* Request::part(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::string Request::pathParam(const std::string& name) const {
  auto it = pathParams.find(name);
  return it == pathParams.end() ? std::string() : it->second;
}

bool Request::isMultipart() const {
  auto type = header("Content-Type");
  return type && type->rfind("multipart/form-data", 0) == 0;
}

}  // namespace talvo::fake_backend
