/*
 * Turns the loosely typed values of a command into checked structs, and some of those structs back
 * into values for replies. Small readers for maps, text, numbers and colours do the type and range
 * checks, and the larger readers are built from them. They share no state and report bad input by
 * throwing, so a caller gets either a complete struct or none. Where a command changes only part
 * of a style, an absent key leaves its member at the default, which stands for no change.
 */
#include "vexa_windows/command_arguments.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"

namespace quillary::vexa_windows {
namespace {

// Null when the value is not a list; the callers test for that together with the length they need.
const EncodableList* listOf(const EncodableValue& value) {
  return std::get_if<EncodableList>(&value);
}

// A whole number can arrive as an integer, so 24 and 24.0 both have to read as 24.0.
std::optional<double> numberOf(const EncodableValue& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto integer = channelInteger(value)) return static_cast<double>(*integer);
  return std::nullopt;
}

EncodableValue rgbList(const Rgb& rgb) { return EncodableList{rgb[0], rgb[1], rgb[2]}; }

}  // namespace

// Sets each field outright, without the derivation in readStickyPaper: the margin is 24 here and 8
// there, and the line colour is a fixed tint, not a darkened background.
StickyPaper defaultStickyPaper() {
  StickyPaper sticky;
  sticky.paper.kind = drawing::kBlankPaper;
  sticky.paper.spacing = 24;
  sticky.paper.margin = 24;
  sticky.paper.lineWidth = 0.5;
  sticky.paper.background = {1, 1, 1};
  sticky.paper.line = {0.75, 0.8, 0.9};
  sticky.width = 200;
  sticky.height = 200;
  return sticky;
}

// The reference points into the value passed in, which has to outlive it.
const EncodableMap& expectCommandObject(const EncodableValue& value) {
  const auto* map = std::get_if<EncodableMap>(&value);
  if (map == nullptr) throw Error("Expected command object");
  return *map;
}

// Empty text is refused, so a missing identity cannot pass for a valid one. readStyleString is the
// variant for text that may be empty.
std::string readIdentityOrText(const EncodableValue& value, size_t mostBytes) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr || text->empty() || !isBoundedText(*text, mostBytes)) {
    throw Error("Invalid command identity or text");
  }
  return *text;
}

// Both bounds are inclusive. The finite test is needed because NaN compares false with either
// bound and would otherwise get through.
double readBoundedNumber(const EncodableValue& value, double low, double high) {
  const auto number = numberOf(value);
  if (!number) throw Error("Invalid integer command option");
  if (!std::isfinite(*number) || *number < low || *number > high) {
    throw Error("Command number exceeds limits");
  }
  return *number;
}

// Exactly three components, each from 0 to 1. A colour with alpha is read only by readTextStyle.
Rgb readColor(const EncodableValue& value) {
  const auto* list = listOf(value);
  if (list == nullptr || list->size() != 3) throw Error("Invalid color");
  return {readBoundedNumber((*list)[0], 0, 1), readBoundedNumber((*list)[1], 0, 1),
          readBoundedNumber((*list)[2], 0, 1)};
}

// Start and length are bounded one by one, not as a sum, so a range can still end beyond the text
// it is meant for. Comparing it with the real text is up to the code that applies it.
NativeTextRange readNativeTextRange(const EncodableValue& value) {
  const auto* list = listOf(value);
  if (list == nullptr || list->size() != 2) throw Error("Invalid native text range");
  const auto start = readIntegerOption((*list)[0], 0, kMaxNativeTextPosition);
  const auto length = readIntegerOption((*list)[1], 0, kMaxNativeTextPosition);
  return {static_cast<uint64_t>(start), static_cast<uint64_t>(length)};
}

// Reads the whole batch before returning, so one bad edit rejects all of them and none is applied
// alone.
std::vector<TextInputEdit> readTextInputBatch(const EncodableValue& value) {
  const auto* list = listOf(value);
  if (list == nullptr || list->empty() || list->size() > kMaxTextInputEdits) {
    throw Error("Invalid text input batch");
  }
  std::vector<TextInputEdit> edits;
  edits.reserve(list->size());
  // The byte limit covers the batch as a whole: two edits of 600000 bytes each fit alone, but the
  // second brings the total to 1200000, above 1048576, and throws.
  size_t totalBytes = 0;
  for (const auto& element : *list) {
    const auto& edit = expectCommandObject(element);
    const auto* text = std::get_if<std::string>(&commandField(edit, "text"));
    // With "text" and "range" both required, a size of two leaves no room for an unknown key.
    if (text == nullptr || edit.size() != 2) throw Error("Text input batch exceeds limit");
    totalBytes += text->size();
    // Tested before the text is copied into the result.
    if (totalBytes > kMaxTextInputBytes) throw Error("Text input batch exceeds limit");
    edits.push_back({readNativeTextRange(commandField(edit, "range")), *text});
  }
  return edits;
}

// A narrow point must lie within 0 to 1 on both axes; a wide one may lie anywhere from -1000 to
// 1000, so 1.2 is accepted only when wide is true.
DrawingPoint readDrawingPoint(const EncodableValue& value, bool wide) {
  const auto* list = listOf(value);
  if (list == nullptr || list->size() != 2) throw Error("Invalid drawing point");
  const double low = wide ? -1000 : 0;
  const double high = wide ? 1000 : 1;
  return {readBoundedNumber((*list)[0], low, high), readBoundedNumber((*list)[1], low, high)};
}

drawing::AnnotationObjectRef readAnnotationObjectRef(const EncodableValue& value) {
  const auto& map = expectCommandObject(value);
  // Three fields are read below, so any other size means that one is missing or unknown.
  if (map.size() != 3) throw Error("Invalid annotation reference");
  const auto& hash = commandField(map, "sha256");
  // The digest is dereferenced without a test further down, so a null has to be refused here.
  if (hash.IsNull()) throw Error("Missing annotation object hash");
  drawing::AnnotationObjectRef ref;
  ref.sha256 = *readJournalDigest(hash);
  // The range check comes before the cast, so narrowing to a byte cannot change the value.
  ref.kind = static_cast<uint8_t>(readIntegerOption(commandField(map, "kind"), 1, 3));
  ref.bytes = static_cast<uint32_t>(readIntegerOption(commandField(map, "bytes"),
                                                      drawing::kAnnotationObjectMinBytes,
                                                      drawing::kAnnotationObjectMaxBytes));
  // The checks above look at one field at a time; this one judges the filled reference as a whole.
  if (!drawing::validAnnotationObjectRef(ref)) throw Error("Invalid annotation object reference");
  return ref;
}

drawing::AnnotationObjectScope readAnnotationScope(const EncodableValue& value) {
  const auto& map = expectCommandObject(value);
  if (map.size() != 3) throw Error("Invalid annotation scope");
  // Shared by the three hashes. It refuses null first, because the result of readJournalDigest is
  // dereferenced directly.
  auto digest = [&](std::string_view key) {
    const auto& field = commandField(map, key);
    if (field.IsNull()) throw Error("Missing annotation scope hash");
    return *readJournalDigest(field);
  };
  drawing::AnnotationObjectScope scope;
  scope.document = digest("document");
  scope.source = digest("source");
  scope.legacy = digest("legacy");
  return scope;
}

// Writes the same three keys that readAnnotationScope requires, so a scope sent out can come back
// in a later command.
EncodableValue encodeAnnotationScope(const drawing::AnnotationObjectScope& scope) {
  return EncodableMap{{"document", scope.document},
                      {"source", scope.source},
                      {"legacy", scope.legacy}};
}

// Checks each field alone. No page size is known here, so the comparison with the sides that
// readStickyPaper makes is not possible.
drawing::PaperTemplate readPagePaper(const EncodableValue& value) {
  const auto& map = expectCommandObject(value);
  drawing::PaperTemplate paper;
  paper.kind = static_cast<uint8_t>(readIntegerOption(commandField(map, "kind"), 0, 3));
  paper.spacing = readBoundedNumber(commandField(map, "spacing"), 2, 720);
  paper.margin = readBoundedNumber(commandField(map, "margin"), 0, 720);
  paper.lineWidth = readBoundedNumber(commandField(map, "lineWidth"), 0.01, 720);
  paper.background = readColor(commandField(map, "background"));
  paper.line = readColor(commandField(map, "line"));
  return paper;
}

// Uses the keys of readPagePaper, so the two must change together. The kind is widened from a byte
// to a 32-bit integer.
EncodableValue encodePagePaper(const drawing::PaperTemplate& paper) {
  return EncodableMap{{"kind", static_cast<int32_t>(paper.kind)},
                      {"spacing", paper.spacing},
                      {"margin", paper.margin},
                      {"lineWidth", paper.lineWidth},
                      {"background", rgbList(paper.background)},
                      {"line", rgbList(paper.line)}};
}

// The command gives only size, kind, spacing and one colour; margin, line width and line colour
// are worked out from these or fixed. A new note allows sides of 24 to 720 and spacing of 12 to
// 200, a later paper change sides up to 4096 and spacing of 2 to 720.
StickyPaper readStickyPaper(const EncodableValue& value, bool noteLimits) {
  const auto& map = expectCommandObject(value);
  const double mostSide = noteLimits ? 720 : 4096;
  StickyPaper sticky;
  sticky.width = readBoundedNumber(commandField(map, "width"), 24, mostSide);
  sticky.height = readBoundedNumber(commandField(map, "height"), 24, mostSide);
  auto& paper = sticky.paper;
  paper.kind = static_cast<uint8_t>(readIntegerOption(commandField(map, "kind"), 0, 3));
  paper.spacing = noteLimits ? readBoundedNumber(commandField(map, "spacing"), 12, 200)
                             : readBoundedNumber(commandField(map, "spacing"), 2, 720);
  const Rgb color = readColor(commandField(map, "color"));
  paper.margin = 8;
  // On dotted paper the line width is at most 4 and never more than the spacing: spacing 3 gives
  // 3, spacing 24 gives 4. Other kinds get 0.65.
  paper.lineWidth = paper.kind == drawing::kDottedPaper ? std::min(paper.spacing, 4.0) : 0.65;
  paper.background = color;
  // Lines are the background at 76 percent, so they are darker and stay within 0 to 1: a component
  // of 0.5 becomes 0.38. On a black background they are black too.
  for (size_t i = 0; i < 3; ++i) paper.line[i] = color[i] * 0.76;
  // Runs last because it needs the derived fields as well as both sides.
  drawing::validatePaperTemplate(paper, sticky.width, sticky.height);
  return sticky;
}

// Margin, line width and line colour are left out, because readStickyPaper sets them itself and
// takes no such keys.
EncodableValue encodeStickyPaper(const StickyPaper& sticky) {
  return EncodableMap{{"kind", static_cast<int32_t>(sticky.paper.kind)},
                      {"spacing", sticky.paper.spacing},
                      {"width", sticky.width},
                      {"height", sticky.height},
                      {"color", rgbList(sticky.paper.background)}};
}

// Only keys in the command set a member, so a change of width alone leaves colour, opacity and
// fill as they are. A null is accepted for the fill only; elsewhere the reader throws.
SelectionStyleChange readSelectionStyleRequest(const EncodableMap& command) {
  SelectionStyleChange change;
  auto has = [&](std::string_view key) {
    return command.count(EncodableValue(std::string(key))) != 0;
  };
  if (has("color")) change.color = readColor(commandField(command, "color"));
  if (has("width")) change.width = readBoundedNumber(commandField(command, "width"), 0.25, 40);
  if (has("opacity")) change.opacity = readBoundedNumber(commandField(command, "opacity"), 0.05, 1);
  // Three cases: no key leaves the fill unchanged, null removes it, and a colour sets it.
  if (has("fill")) {
    const auto& fill = commandField(command, "fill");
    if (fill.IsNull()) {
      change.fill = SelectionStyleChange::Fill::remove;
    } else {
      change.fill = SelectionStyleChange::Fill::set;
      change.fillColor = readColor(fill);
    }
  }
  return change;
}

}  // namespace quillary::vexa_windows

namespace quillary::vexa_windows {
namespace {

// A key with a null value counts as present, so its null goes on to the reader and is not skipped.
bool present(const EncodableMap& map, std::string_view key) {
  return map.count(EncodableValue(std::string(key))) != 0;
}

// Accepts empty text, unlike readIdentityOrText.
std::string readStyleString(const EncodableValue& value, size_t mostBytes) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr || !isBoundedText(*text, mostBytes)) throw Error("Invalid text style string");
  return *text;
}

}  // namespace

// Members stay empty for absent keys, so a request can switch on bold without touching the font or
// the colour.
text::TextStyleRequest readTextStyle(const EncodableMap& command) {
  text::TextStyleRequest request;
  // Pairs each key with the member it fills, so the loop below handles all four flags alike.
  const std::pair<std::string_view, std::optional<bool> text::TextStyleRequest::*> flags[] = {
      {"bold", &text::TextStyleRequest::bold},
      {"italic", &text::TextStyleRequest::italic},
      {"underline", &text::TextStyleRequest::underline},
      {"strikethrough", &text::TextStyleRequest::strikethrough}};
  for (const auto& [key, member] : flags) {
    if (present(command, key)) request.*member = readBoolOption(commandField(command, key), false);
  }
  if (present(command, "fontFamily")) {
    // A family must not be empty, whereas the face and the link below may be.
    request.fontFamily = readIdentityOrText(commandField(command, "fontFamily"), 256);
  }
  if (present(command, "fontFace")) {
    request.fontFace = readStyleString(commandField(command, "fontFace"), 256);
  }
  if (present(command, "link")) request.link = readStyleString(commandField(command, "link"), 2048);
  if (present(command, "fontSize")) {
    request.fontSize = readBoundedNumber(commandField(command, "fontSize"), 1, 512);
  }
  if (present(command, "color")) {
    const auto* list = std::get_if<EncodableList>(&commandField(command, "color"));
    if (list == nullptr || (list->size() != 3 && list->size() != 4)) {
      throw Error("Invalid text color");
    }
    // Alpha starts at 1, so three components give an opaque colour: [1, 0, 0] becomes {1, 0, 0,
    // 1}. A fourth component overwrites it.
    std::array<double, 4> color{0, 0, 0, 1};
    for (size_t i = 0; i < list->size(); ++i) color[i] = readBoundedNumber((*list)[i], 0, 1);
    request.color = color;
  }
  return request;
}

text::ParagraphFormatRequest readParagraphFormat(const EncodableMap& command) {
  text::ParagraphFormatRequest request;
  if (present(command, "alignment")) {
    // The position in the list becomes the stored number, so "center" gives 2. Reordering the
    // names, or inserting one before the end, would change the meaning of the numbers behind it.
    request.alignment = static_cast<uint32_t>(readOptionIndex(
        commandField(command, "alignment"), {"natural", "left", "center", "right", "justified"}));
  }
  if (present(command, "direction")) {
    request.direction = static_cast<uint32_t>(readOptionIndex(
        commandField(command, "direction"), {"natural", "leftToRight", "rightToLeft"}));
  }
  if (present(command, "lineSpacing")) {
    request.lineSpacing = readBoundedNumber(commandField(command, "lineSpacing"), 0, 256);
  }
  if (present(command, "spaceBefore")) {
    request.spaceBefore = readBoundedNumber(commandField(command, "spaceBefore"), 0, 512);
  }
  if (present(command, "spaceAfter")) {
    request.spaceAfter = readBoundedNumber(commandField(command, "spaceAfter"), 0, 512);
  }
  if (present(command, "lineHeightMultiple")) {
    // Starts at 1, so this setting cannot ask for less than the normal line height.
    request.lineHeightMultiple = readBoundedNumber(commandField(command, "lineHeightMultiple"), 1, 4);
  }
  return request;
}

// Most fields are checked against fixed bounds, but the hit point depends on the width, which
// therefore has to be read first.
windows::NativeParagraphRequest readParagraphRequest(const EncodableValue& value) {
  const auto& map = expectCommandObject(value);
  windows::NativeParagraphRequest request;
  request.paragraph = static_cast<uint64_t>(readIntegerOption(commandField(map, "paragraph"), 0, 2047));
  // The tiny lower bound lets through any practical width but refuses zero and negative ones; the
  // clip height is treated the same way.
  request.width = readBoundedNumber(commandField(map, "width"), 0.000000001, 65536);
  request.markerReserve = readBoundedNumber(commandField(map, "markerReserve"), 0, 65536);
  request.rightToLeft = readBoolOption(commandField(map, "rightToLeft"), false);
  request.pixelScale = readBoundedNumber(commandField(map, "pixelScale"), 0.5, 4);
  request.clipHeight = readBoundedNumber(commandField(map, "clipHeight"), 0.000000001, 65536);
  request.probeStart = static_cast<uint64_t>(readIntegerOption(commandField(map, "probeStart"), 0, 1048576));
  request.probeEnd = static_cast<uint64_t>(readIntegerOption(commandField(map, "probeEnd"), 0, 1048576));
  request.paint = readBoolOption(commandField(map, "paint"), false);
  // Null means that no hit test is wanted, and the member stays empty.
  const auto& hit = commandField(map, "hitPoint");
  if (!hit.IsNull()) {
    const auto* pair = std::get_if<EncodableList>(&hit);
    if (pair == nullptr || pair->size() != 2) throw Error("Invalid native paragraph hit point");
    // The horizontal position is limited by the paragraph's own width: with a width of 300, 300 is
    // accepted and 301 refused.
    request.hitPoint = windows::ParagraphHitPoint{readBoundedNumber((*pair)[0], 0, request.width),
                                                  readBoundedNumber((*pair)[1], 0, 65536)};
  }
  // Called once all fields are filled, so it can judge them together.
  windows::validateParagraphRequest(request);
  return request;
}

}  // namespace quillary::vexa_windows
