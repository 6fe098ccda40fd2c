/*
 * Turns a reply map into a draft: a scene with one text box plus the editing value that matches
 * it. decode() checks identities, page size, corners, selection and opacity first, then boxScene()
 * rewrites them as a scene map for WindowsScene::decode. Only after that are the selection and
 * caret applied to the box. A value that fails these checks is reported through formatError, and a
 * failure once the scene exists disposes it before the exception goes on.
 */
#include "windows/text_draft.h"

#include "windows/scene.h"
#include "windows/scene_text.h"
#include "windows/scene_values.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

namespace {

using scene_values::field;
using scene_values::fieldAs;
using scene_values::formatError;
using scene_values::integerOf;
using scene_values::numbersOf;

// Limits start and length separately, so their sum is at most 2097152 and fits an int when
// decode() adds them.
constexpr int64_t kMaxSelection = 1048576;

// Gives none for a missing key, a value that is not a string, a shorter string or uppercase
// digits.
std::optional<QString> identityOf(const EncodableMap& map, const char* key) {
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
  const auto* text = fieldAs<std::string>(map, key);
  if (!text) return std::nullopt;
  QString identity = QString::fromStdString(*text);
  if (!hex.match(identity).hasMatch()) return std::nullopt;
  return identity;
}

// Two finite numbers each within [low, high]; `openLow` leaves `low` out.
std::optional<std::vector<double>> pairWithin(const EncodableValue* value, double low, double high,
                                              bool openLow) {
  std::optional<std::vector<double>> numbers = numbersOf(value);
  if (!numbers || numbers->size() != 2) return std::nullopt;
  for (double number : *numbers) {
    // NaN fails every comparison, so without the isfinite test it would pass as within range.
    if (!std::isfinite(number) || number > high || number < low || (openLow && number == low)) {
      return std::nullopt;
    }
  }
  return numbers;
}

// The pair is a start and a length, not two ends. It may come as a generic list or as a typed
// vector of 32-bit or 64-bit integers; a null pointer or another type leaves `ends` empty and
// fails the size check.
std::optional<std::vector<int64_t>> selectionOf(const EncodableValue* value) {
  std::vector<int64_t> ends;
  if (const auto* list = value ? std::get_if<EncodableList>(value) : nullptr) {
    for (const EncodableValue& entry : *list) {
      const std::optional<int64_t> integer = integerOf(&entry);
      if (!integer) return std::nullopt;
      ends.push_back(*integer);
    }
  } else if (const auto* list = value ? std::get_if<std::vector<int32_t>>(value) : nullptr) {
    ends.assign(list->begin(), list->end());
  } else if (const auto* list = value ? std::get_if<std::vector<int64_t>>(value) : nullptr) {
    ends.assign(list->begin(), list->end());
  }
  if (ends.size() != 2) return std::nullopt;
  for (int64_t end : ends) {
    if (end < 0 || end > kMaxSelection) return std::nullopt;
  }
  return ends;
}

// Being noreturn, it lets decode() dereference its optionals right after a check that ends here.
[[noreturn]] void placementError() { formatError("Invalid desktop text draft placement"); }

// The format-1 scene of the one box, placed in page units.
EncodableValue boxScene(const EncodableMap& reply, const QString& targetId,
                        const std::vector<double>& pageSize, const std::vector<double>& corners,
                        double opacity) {
  // Corners are fractions of the page, x before y: (0.6, 0.35) on a 600 × 800 page becomes (360,
  // 280). The list ends up with nine numbers, four points and then the opacity.
  std::vector<double> placement;
  for (std::size_t k = 0; k < 4; ++k) {
    placement.push_back(corners[2 * k] * pageSize[0]);
    placement.push_back(corners[2 * k + 1] * pageSize[1]);
  }
  placement.push_back(opacity);
  // The archive field is dereferenced without a test, so the caller must have made sure it is
  // there, as decode() does.
  EncodableMap box{
      {EncodableValue("id"), EncodableValue(targetId.toStdString())},
      {EncodableValue("archive"), *field(reply, "archive")},
      {EncodableValue("placement"), EncodableValue(std::move(placement))},
      {EncodableValue("slot"), EncodableValue(std::vector<int32_t>{0, 0})}};
  // Markers are optional and are passed on without a check here.
  if (const EncodableValue* markers = field(reply, "markers")) {
    box[EncodableValue("markers")] = *markers;
  }
  return EncodableValue(EncodableMap{
      {EncodableValue("formatVersion"), EncodableValue(int32_t(1))},
      {EncodableValue("size"), EncodableValue(pageSize)},
      {EncodableValue("quarterTurns"), EncodableValue(int32_t(0))},
      {EncodableValue("revision"), EncodableValue(int32_t(0))},
      {EncodableValue("geometry"), EncodableValue(std::vector<double>{})},
      {EncodableValue("ranges"), EncodableValue(std::vector<int32_t>{})},
      {EncodableValue("styles"), EncodableValue(std::vector<double>{})},
      {EncodableValue("flags"), EncodableValue(std::vector<int32_t>{})},
      {EncodableValue("textBoxes"), EncodableValue(EncodableList{EncodableValue(std::move(box))})}});
}

}  // namespace

WindowsTextDraft::WindowsTextDraft(int64_t generation, QString pageId, QString targetId,
                                   WindowsTextEditingValue value, std::shared_ptr<WindowsScene> scene)
    : generation_(generation),
      pageId_(std::move(pageId)),
      targetId_(std::move(targetId)),
      value_(std::move(value)),
      scene_(std::move(scene)) {}

// Relies on decode() having already reached the first text box before it made the draft. The
// reference is into the scene, so it must not be used after the scene is gone.
const WindowsSceneText& WindowsTextDraft::text() const { return *scene_->texts().front(); }

void WindowsTextDraft::retire() { retireWindowsScene(scene_); }

std::shared_ptr<WindowsTextDraft> WindowsTextDraft::decode(const EncodableValue& reply,
                                                           WindowsResolvedFontsPtr fonts) {
  const auto* map = std::get_if<EncodableMap>(&reply);
  // A reply that is not a map leaves all four values empty, so the single test below covers that
  // case too.
  const std::optional<int64_t> generation = map ? integerOf(field(*map, "generation")) : std::nullopt;
  const std::optional<int64_t> page = map ? integerOf(field(*map, "page")) : std::nullopt;
  const std::optional<QString> pageId = map ? identityOf(*map, "pageId") : std::nullopt;
  const std::optional<QString> targetId = map ? identityOf(*map, "targetId") : std::nullopt;
  if (!generation || *generation < 0 || !page || *page < 1 || *page > 10000 || !pageId ||
      !targetId) {
    formatError("Invalid desktop text draft");
  }

  if (*pageId == QString(32, QChar(u'0')) || !fieldAs<std::vector<uint8_t>>(*map, "archive")) {
    placementError();
  }
  // A side of 0 is refused and 65536 is accepted; corners, in contrast, may lie at 0.
  const std::optional<std::vector<double>> pageSize =
      pairWithin(field(*map, "pageSize"), 0, 65536, true);
  const auto* cornerList = fieldAs<EncodableList>(*map, "corners");
  if (!pageSize || !cornerList || cornerList->size() != 4) placementError();
  std::vector<double> corners;
  for (const EncodableValue& corner : *cornerList) {
    const std::optional<std::vector<double>> point = pairWithin(&corner, 0, 1, false);
    if (!point) placementError();
    // Flattened to x0, y0, x1, y1 and so on, the layout boxScene() indexes.
    corners.insert(corners.end(), point->begin(), point->end());
  }
  const std::optional<std::vector<int64_t>> selection = selectionOf(field(*map, "selection"));
  const std::optional<double> opacity = scene_values::numberOf(field(*map, "opacity"));
  if (!selection || !opacity || !std::isfinite(*opacity) || *opacity < 0.05 || *opacity > 1) {
    placementError();
  }

  std::shared_ptr<WindowsScene> scene =
      WindowsScene::decode(boxScene(*map, *targetId, *pageSize, corners, *opacity), std::move(fonts));
  // Until the draft owns the scene, nothing else would dispose it, so any exception from here on
  // has to do so before it is rethrown.
  try {
    WindowsSceneText& box = *scene->texts().at(0);
    const int start = int((*selection)[0]);
    // Start 3 with length 4 gives end 7; length 0 gives a plain caret.
    const int end = int((*selection)[0] + (*selection)[1]);
    // The rectangles are not kept; if the call throws for this range, decoding fails before a
    // draft exists.
    box.selectionRects(start, end);
    // The box shows where the typing goes: a text longer than the box scrolls to its caret.
    box.scrollToCaret({end, false});
    WindowsTextEditingValue value;
    // The text is taken from the decoded box, so the editing value and the painted text have one
    // source.
    value.text = box.plainText();
    value.selectionBase = start;
    // The extent is the end of the range, the same place the box was scrolled to.
    value.selectionExtent = end;
    return std::shared_ptr<WindowsTextDraft>(
        new WindowsTextDraft(*generation, *pageId, *targetId, std::move(value), std::move(scene)));
  } catch (...) {
    scene->dispose();
    throw;
  }
}

}  // namespace quillary_vexa
