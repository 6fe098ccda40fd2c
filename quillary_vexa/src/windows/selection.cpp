/*
 * Decodes the selection state of a page and checks it against fixed limits on the way. Two local
 * helpers turn number pairs into points, and the decoder uses them for frame, lasso and handle.
 * The first fault throws, so no half-filled selection gets out.
 */
#include "windows/selection.h"

#include "windows/scene_values.h"

#include <QRegularExpression>

#include <cmath>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using namespace scene_values;

namespace {

// Coordinates may lie outside the page, within 131072 either way; NaN and infinity are refused.
QPointF pointOf(const EncodableValue& value) {
  const std::optional<std::vector<double>> numbers = numbersOf(&value);
  if (!numbers || numbers->size() != 2) formatError("Invalid desktop selection point");
  for (double number : *numbers) {
    if (!std::isfinite(number) || std::abs(number) > 131072) {
      formatError("Invalid desktop selection point");
    }
  }
  return QPointF((*numbers)[0], (*numbers)[1]);
}

// The entry has to be present even when there are no points. Its size is checked before memory is
// reserved for it.
std::vector<QPointF> pointsOf(const EncodableMap& map, const char* key, std::size_t limit) {
  const auto* list = fieldAs<EncodableList>(map, key);
  if (!list || list->size() > limit) formatError("Invalid desktop selection geometry");
  std::vector<QPointF> points;
  points.reserve(list->size());
  for (const EncodableValue& entry : *list) points.push_back(pointOf(entry));
  return points;
}

}  // namespace

std::optional<WindowsSelection> WindowsSelection::decode(const EncodableValue& value) {
  if (value.IsNull()) return std::nullopt;
  const auto* map = std::get_if<EncodableMap>(&value);
  const std::optional<int64_t> page = map ? integerOf(field(*map, "page")) : std::nullopt;
  const std::optional<int64_t> count = map ? integerOf(field(*map, "count")) : std::nullopt;
  // "active" must be there as a boolean, but its value is not kept.
  if (!page || *page < 1 || *page > 10000 || !count || *count < 0 || *count > 2000 ||
      !fieldAs<bool>(*map, "active") || !fieldAs<bool>(*map, "locked") ||
      !fieldAs<bool>(*map, "canRotate")) {
    formatError("Invalid desktop selection state");
  }
  WindowsSelection selection;
  selection.page = int(*page);
  selection.count = int(*count);
  selection.locked = *fieldAs<bool>(*map, "locked");
  selection.canRotate = *fieldAs<bool>(*map, "canRotate");
  selection.frame = pointsOf(*map, "frame", 4);
  if (!selection.frame.empty() && selection.frame.size() != 4) {
    formatError("Incomplete desktop selection frame");
  }
  // The identity may be left out; if the entry is there it has to be a well-formed string, and
  // null is refused.
  if (const EncodableValue* id = field(*map, "pageId")) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    const auto* text = std::get_if<std::string>(id);
    if (!text || !hex.match(QString::fromStdString(*text)).hasMatch()) {
      formatError("Invalid desktop selection page identity");
    }
    selection.pageId = QString::fromStdString(*text);
  }
  selection.lasso = pointsOf(*map, "lasso", kMaxLassoPoints);
  // The engine sends null when the selection has no handle (nothing left to turn after an undo).
  if (const EncodableValue* handle = field(*map, "rotationHandle"); handle && !handle->IsNull()) {
    // Called just for its check: a malformed handle fails the decode, while a good one is not
    // stored.
    pointOf(*handle);
  }
  return selection;
}

}  // namespace quillary_vexa
