/*
 * Decodes a search reply in two stages, first the identity of page and revision, then the boxes,
 * and throws at the first value out of range. The caller gets a complete highlight or none.
 */
#include "windows/search_highlight.h"

#include "windows/scene_values.h"

#include <QRegularExpression>

#include <cmath>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using namespace scene_values;

WindowsSearchHighlight WindowsSearchHighlight::decode(const EncodableValue& reply) {
  static const QRegularExpression hex(QStringLiteral("^[a-f0-9]{32}$"));
  const auto* map = std::get_if<EncodableMap>(&reply);
  // A reply that is not a map leaves all three values empty, so the single check below covers it
  // before `map` is dereferenced.
  const std::optional<int64_t> page = map ? integerOf(field(*map, "page")) : std::nullopt;
  const std::optional<int64_t> revision = map ? integerOf(field(*map, "revision")) : std::nullopt;
  const auto* pageId = map ? fieldAs<std::string>(*map, "pageId") : nullptr;
  if (!page || *page < 1 || *page > 10000 || !revision || *revision < 0 || !pageId ||
      !hex.match(QString::fromStdString(*pageId)).hasMatch()) {
    formatError("Invalid desktop search identity");
  }
  const auto* boxes = fieldAs<EncodableList>(*map, "boxes");
  if (!boxes || boxes->empty() || boxes->size() > 1024) formatError("Invalid desktop search boxes");
  WindowsSearchHighlight highlight;
  highlight.page = int(*page);
  highlight.revision = *revision;
  highlight.pageId = QString::fromStdString(*pageId);
  for (const EncodableValue& entry : *boxes) {
    const std::optional<std::vector<double>> numbers = numbersOf(&entry);
    if (!numbers || numbers->size() != 4) formatError("Invalid desktop search rectangle");
    for (double number : *numbers) {
      if (!std::isfinite(number) || number < 0 || number > 1) {
        formatError("Invalid desktop search rectangle");
      }
    }
    const auto& n = *numbers;
    // The order is left, top, right, bottom, and both sides must have a length: 0.2, 0.3, 0.2, 0.5
    // has no width and is refused.
    if (n[2] <= n[0] || n[3] <= n[1]) formatError("Empty desktop search rectangle");
    highlight.boxes.push_back(QRectF(QPointF(n[0], n[1]), QPointF(n[2], n[3])));
  }
  return highlight;
}

}  // namespace quillary_vexa
