/*
 * Decides the texts and layout choices of the book page from plain values, without touching any
 * widget.
 */
#include "screens/main_screen/book_view_screen/book_view_rules.h"

#include <QRegularExpression>

#include <algorithm>
#include <QStringList>

namespace talvo {

std::optional<QString> bookAuthorLine(const QString& description) {
  static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
  // A separator must follow the short title: "Dr. Example" passes, "Drama basics" does not.
  static const QRegularExpression title(
      QStringLiteral("^(Dr\\.?\\s|د[./]\\s*|دكتور\\s|دكتورة\\s)"),
      QRegularExpression::CaseInsensitiveOption);
  const QString trimmed = description.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > 120) return std::nullopt;
  if (tag.match(trimmed).hasMatch() || !title.match(trimmed).hasMatch()) return std::nullopt;
  return trimmed;
}

QString bookDetailsTrail(const QString& moduleName, const QString& subjectName) {
  QStringList parts;
  // Blankness is judged on the trimmed name, but the name is added as given.
  if (!moduleName.trimmed().isEmpty()) parts.append(moduleName);
  if (!subjectName.trimmed().isEmpty()) parts.append(subjectName);
  return parts.join(QStringLiteral(" / "));
}

BookStudyToolsLayout bookStudyToolsLayout(int availableWidth, int tiles) {
  BookStudyToolsLayout layout;
  layout.tileWidth = std::max((availableWidth - 16) / 3, 76);
  // Width 200 gives tiles of 76 and (200 + 8) / 84 = 2 in a run. The inner max keeps the upper
  // bound at 1 when there are no tiles, since clamp needs its low bound not above its high one.
  layout.perRun = std::clamp((availableWidth + 8) / (layout.tileWidth + 8), 1, std::max(tiles, 1));
  return layout;
}

bool bookDetailsSideBySide(int availableWidth) { return availableWidth >= 720; }

bool bookPurchaseStacked(int barWidth, qreal textScale) { return barWidth < 340 || 14 * textScale > 20; }

}  // namespace talvo
