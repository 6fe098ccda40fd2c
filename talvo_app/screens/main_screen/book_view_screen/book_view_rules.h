#pragma once

#include <QString>

#include <optional>

namespace talvo {

// The author line of a book: its trimmed description when that is short (at most 120
// characters), holds no HTML tag and begins with a doctor's title.
std::optional<QString> bookAuthorLine(const QString& description);
// "Module / Subject" of the names that are not blank; "" when both are.
QString bookDetailsTrail(const QString& moduleName, const QString& subjectName);
// The study tools' tiles: each as wide as the larger of (available - 16) / 3 and 76, as many
// in a run as fit 8 apart.
struct BookStudyToolsLayout {
  int tileWidth = 76;
  int perRun = 1;
  bool operator==(const BookStudyToolsLayout&) const = default;
};
BookStudyToolsLayout bookStudyToolsLayout(int availableWidth, int tiles);
// The cover beside the information from 720 wide.
bool bookDetailsSideBySide(int availableWidth);
// The price above the add button: a narrow bar or large text.
bool bookPurchaseStacked(int barWidth, qreal textScale);

}  // namespace talvo
