#include "vexa_windows/tool_settings.h"

#include <map>
#include <string>

namespace quillary::vexa_windows {

std::optional<uint32_t> toolCode(std::string_view name) {
  // Built once; a function-local static is safe when several workers ask first.
  static const std::map<std::string, uint32_t, std::less<>> codes{
      {"pen", kPenTool},     {"rectangle", 2},          {"ellipse", 3},
      {"line", 4},           {"arrow", 5},              {"marker", kMarkerTool},
      {"select", kSelectTool}, {"eraser", kEraserTool}, {"tape", kTapeTool}};
  const auto found = codes.find(name);
  if (found == codes.end()) return std::nullopt;
  return found->second;
}

}  // namespace quillary::vexa_windows
