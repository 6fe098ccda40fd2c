#pragma once

#include "model/quillary_enum.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillary_vexa {

enum class QuillaryTool { pen, marker, shapes, eraser, select, hand, textBox, tape, stickyNote };
enum class QuillaryShape { rectangle, ellipse, line, arrow };
enum class QuillaryStrokePattern { solid, dashed, dotted };
enum class QuillaryTapePattern {
  plain,
  stripes,
  grid,
  dots,
  stars,
  flowers,
  hearts,
  waves,
  checker
};
enum class QuillarySelectionMode { box, freeform };
enum class QuillaryEraserMode { wholeStroke, partialInk };
enum class QuillaryDockPosition { top, bottom };
enum class QuillaryTextInputMode { textBox, page };
enum class QuillaryImageCropAction { cancel, reset, apply };
enum class QuillarySelectionAction {
  duplicate,
  delete_,  // "delete"
  deselect,
  editText,
  flipHorizontal,
  flipVertical,
  crop,
  lock,
  unlock,
  bringToFront,
  sendToBack,
  group,
  ungroup,
  moveForward,
  moveBackward,
  copy,
  cut
};
enum class QuillaryTextAction { bold, italic, underline, fontSize, color, fontFamily, paragraph };
enum class QuillaryParagraphAction {
  alignNatural,
  alignLeft,
  alignCenter,
  alignRight,
  alignJustified,
  listNone,
  listBullet,
  listNumbered,
  listChecklist,
  indent,
  outdent
};
enum class QuillarySelectionStyleProperty { color, width, opacity, fill };
enum class QuillaryPaperKind { blank, ruled, grid, dots };

template <>
struct QuillaryEnumTraits<QuillaryTool> {
  static constexpr const char* typeName = "QuillaryTool";
  static constexpr std::array<const char*, 9> names{
      "pen", "marker", "shapes", "eraser", "select", "hand", "textBox", "tape", "stickyNote"};
};
template <>
struct QuillaryEnumTraits<QuillaryShape> {
  static constexpr const char* typeName = "QuillaryShape";
  static constexpr std::array<const char*, 4> names{"rectangle", "ellipse", "line", "arrow"};
};
template <>
struct QuillaryEnumTraits<QuillaryStrokePattern> {
  static constexpr const char* typeName = "QuillaryStrokePattern";
  static constexpr std::array<const char*, 3> names{"solid", "dashed", "dotted"};
};
template <>
struct QuillaryEnumTraits<QuillaryTapePattern> {
  static constexpr const char* typeName = "QuillaryTapePattern";
  static constexpr std::array<const char*, 9> names{
      "plain", "stripes", "grid", "dots", "stars", "flowers", "hearts", "waves", "checker"};
};
template <>
struct QuillaryEnumTraits<QuillarySelectionMode> {
  static constexpr const char* typeName = "QuillarySelectionMode";
  static constexpr std::array<const char*, 2> names{"box", "freeform"};
};
template <>
struct QuillaryEnumTraits<QuillaryEraserMode> {
  static constexpr const char* typeName = "QuillaryEraserMode";
  static constexpr std::array<const char*, 2> names{"wholeStroke", "partialInk"};
};
template <>
struct QuillaryEnumTraits<QuillaryDockPosition> {
  static constexpr const char* typeName = "QuillaryDockPosition";
  static constexpr std::array<const char*, 2> names{"top", "bottom"};
};
template <>
struct QuillaryEnumTraits<QuillaryTextInputMode> {
  static constexpr const char* typeName = "QuillaryTextInputMode";
  static constexpr std::array<const char*, 2> names{"textBox", "page"};
};
template <>
struct QuillaryEnumTraits<QuillaryImageCropAction> {
  static constexpr const char* typeName = "QuillaryImageCropAction";
  static constexpr std::array<const char*, 3> names{"cancel", "reset", "apply"};
};
template <>
struct QuillaryEnumTraits<QuillarySelectionAction> {
  static constexpr const char* typeName = "QuillarySelectionAction";
  static constexpr std::array<const char*, 17> names{
      "duplicate",    "delete", "deselect", "editText",    "flipHorizontal",
      "flipVertical", "crop",   "lock",     "unlock",      "bringToFront",
      "sendToBack",   "group",  "ungroup",  "moveForward", "moveBackward",
      "copy",         "cut"};
};
template <>
struct QuillaryEnumTraits<QuillaryTextAction> {
  static constexpr const char* typeName = "QuillaryTextAction";
  static constexpr std::array<const char*, 7> names{"bold",  "italic",     "underline", "fontSize",
                                                    "color", "fontFamily", "paragraph"};
};
template <>
struct QuillaryEnumTraits<QuillaryParagraphAction> {
  static constexpr const char* typeName = "QuillaryParagraphAction";
  static constexpr std::array<const char*, 11> names{
      "alignNatural", "alignLeft",    "alignCenter",   "alignRight", "alignJustified", "listNone",
      "listBullet",   "listNumbered", "listChecklist", "indent",     "outdent"};
};
template <>
struct QuillaryEnumTraits<QuillarySelectionStyleProperty> {
  static constexpr const char* typeName = "QuillarySelectionStyleProperty";
  static constexpr std::array<const char*, 4> names{"color", "width", "opacity", "fill"};
};
template <>
struct QuillaryEnumTraits<QuillaryPaperKind> {
  static constexpr const char* typeName = "QuillaryPaperKind";
  static constexpr std::array<const char*, 4> names{"blank", "ruled", "grid", "dots"};
};

// Only these become the last drawing tool of the tool preferences.
bool isQuillaryDrawingTool(QuillaryTool tool);
// The dock icon of these takes the tool's colour.
bool isQuillaryInkTool(QuillaryTool tool);

struct QuillaryToolStylePatch;

// One tool's style. Every style carries all ten fields whatever its tool; `color` is 32-bit
// ARGB and only its red, green and blue reach the engine.
struct QuillaryToolStyle {
  quint32 color = 0xFF000000;
  double markerOpacity = 0.45;
  double width = 2;
  QuillaryTapePattern tapePattern = QuillaryTapePattern::plain;
  QuillaryShape shape = QuillaryShape::rectangle;
  QuillarySelectionMode selectionMode = QuillarySelectionMode::box;
  QuillaryEraserMode eraserMode = QuillaryEraserMode::wholeStroke;
  double eraserRadius = 8;
  bool constrainShape = false;
  QuillaryStrokePattern strokePattern = QuillaryStrokePattern::solid;

  // The fields the patch holds replace this style's; designated initializers name them:
  // style.copyWith({.shape = QuillaryShape::arrow}).
  QuillaryToolStyle copyWith(const QuillaryToolStylePatch& changes) const;

  bool operator==(const QuillaryToolStyle&) const = default;
};

// A partial update: an absent field keeps the style's value.
struct QuillaryToolStylePatch {
  std::optional<quint32> color{};
  std::optional<double> markerOpacity{};
  std::optional<double> width{};
  std::optional<QuillaryTapePattern> tapePattern{};
  std::optional<QuillaryShape> shape{};
  std::optional<QuillarySelectionMode> selectionMode{};
  std::optional<QuillaryEraserMode> eraserMode{};
  std::optional<double> eraserRadius{};
  std::optional<bool> constrainShape{};
  std::optional<QuillaryStrokePattern> strokePattern{};

  QuillaryToolStyle applyTo(const QuillaryToolStyle& style) const;

  bool operator==(const QuillaryToolStylePatch&) const = default;
};

// A tool saved with a style. Two favourites are the same favourite when their signatures are
// equal; the signature lives in memory only.
struct QuillaryToolFavorite {
  QuillaryTool tool = QuillaryTool::pen;
  QuillaryToolStyle style;

  QString signature() const;

  bool operator==(const QuillaryToolFavorite&) const = default;
};

// The style each tool starts with before anything is restored.
QuillaryToolStyle quillaryDefaultToolStyle(QuillaryTool tool);

// The largest width a tool's style may have: 8 for marker and tape, 40 for the others.
double quillaryToolWidthLimit(QuillaryTool tool);
inline constexpr double kQuillaryEraserRadiusLimit = 64;

// Throws talvo::ArgumentError("Invalid tool style") unless opacity, eraser radius and width lie
// within their ranges (the per-tool width limit of marker and tape is the preferences' check).
void validateToolStyle(const QuillaryToolStyle& style);

}  // namespace quillary_vexa
