/*
 * Declares the typed forms of command arguments and the functions that read them from channel
 * values or write them back. The structs are plain data whose defaults mean zero or unchanged;
 * ranges are enforced by the readers, not by the types, so a struct filled by hand has had no
 * check. The size limits stand here so that other code can share them.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drawing/formats/annotation_object_ref.h"
#include "drawing/geometry/paper.h"
#include "vexa_windows/command_values.h"

namespace quillary::vexa_windows {

// Native (UTF-16) positions of the text input adapter.
struct NativeTextRange {
  uint64_t start = 0;
  uint64_t length = 0;
  friend bool operator==(const NativeTextRange&, const NativeTextRange&) = default;
};

// One replacement: the text takes the place of the range. An empty text is allowed.
struct TextInputEdit {
  NativeTextRange range;
  std::string text;
};

// The range of x and y depends on the `wide` argument of readDrawingPoint, and the struct does not
// record which one applied.
struct DrawingPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const DrawingPoint&, const DrawingPoint&) = default;
};

using Rgb = std::array<double, 3>;

struct StickyPaper {
  drawing::PaperTemplate paper;
  double width = 0;
  double height = 0;
  friend bool operator==(const StickyPaper&, const StickyPaper&) = default;
};

// The paper of a new sticky note when the command names none.
StickyPaper defaultStickyPaper();

// An empty optional means that the property stays as it is.
struct SelectionStyleChange {
  // An enum and not an optional, because removing the fill differs from leaving it alone.
  enum class Fill { unchanged, remove, set };
  std::optional<Rgb> color;
  std::optional<double> width;
  std::optional<double> opacity;
  Fill fill = Fill::unchanged;
  // Has meaning only when fill is `set`.
  Rgb fillColor{};
};

// Applies to a start and to a length separately. The cost check in command_schema.cpp repeats this
// and the next two limits as plain numbers, so they have to be changed together.
inline constexpr uint64_t kMaxNativeTextPosition = 1048576;
inline constexpr size_t kMaxTextInputEdits = 64;
// Total of all texts in one batch, in bytes.
inline constexpr size_t kMaxTextInputBytes = 1048576;

const EncodableMap& expectCommandObject(const EncodableValue& value);
std::string readIdentityOrText(const EncodableValue& value, size_t mostBytes);
double readBoundedNumber(const EncodableValue& value, double low, double high);
Rgb readColor(const EncodableValue& value);
NativeTextRange readNativeTextRange(const EncodableValue& value);
std::vector<TextInputEdit> readTextInputBatch(const EncodableValue& value);
DrawingPoint readDrawingPoint(const EncodableValue& value, bool wide);
drawing::AnnotationObjectRef readAnnotationObjectRef(const EncodableValue& value);
drawing::AnnotationObjectScope readAnnotationScope(const EncodableValue& value);
EncodableValue encodeAnnotationScope(const drawing::AnnotationObjectScope& scope);
drawing::PaperTemplate readPagePaper(const EncodableValue& value);
EncodableValue encodePagePaper(const drawing::PaperTemplate& paper);
// `noteLimits` applies the bounds of a new note; without them the wider bounds of a paper
// change on an existing note.
StickyPaper readStickyPaper(const EncodableValue& value, bool noteLimits);
EncodableValue encodeStickyPaper(const StickyPaper& paper);
SelectionStyleChange readSelectionStyleRequest(const EncodableMap& command);

}  // namespace quillary::vexa_windows

#include "text/rich_text_ranges.h"
#include "windows/native_paragraph_request.h"

namespace quillary::vexa_windows {

text::TextStyleRequest readTextStyle(const EncodableMap& command);
text::ParagraphFormatRequest readParagraphFormat(const EncodableMap& command);
windows::NativeParagraphRequest readParagraphRequest(const EncodableValue& value);

}  // namespace quillary::vexa_windows
