#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "drawing/geometry/mark.h"

// The editor's current tool and its style, read by every stroke and by new text boxes.
namespace quillary::vexa_windows {

inline constexpr uint32_t kPenTool = 1;
inline constexpr uint32_t kMarkerTool = 6;
inline constexpr uint32_t kSelectTool = 9;
inline constexpr uint32_t kEraserTool = 10;
inline constexpr uint32_t kTapeTool = 11;

inline drawing::StrokeStyle defaultToolStyle() {
  drawing::StrokeStyle style;
  style.red = 0.1;
  style.green = 0.2;
  style.blue = 0.8;
  style.width = 2;
  style.opacity = 1;
  return style;
}

struct ToolSettings {
  uint32_t tool = kPenTool;
  bool navigation = false;  // the "hand" tool: the view pans, nothing is drawn
  bool stylusOnly = false;
  bool constrainShape = false;
  drawing::StrokeStyle style = defaultToolStyle();
  uint8_t tapePattern = 0;
  uint32_t partialInk = 0;  // the eraser cuts ink instead of removing whole drawings
  double eraserRadius = 5;
  uint32_t freeformSelection = 0;
};

// The code of a tool name; none for "hand" and for names the engine does not draw with.
std::optional<uint32_t> toolCode(std::string_view name);

}  // namespace quillary::vexa_windows
