/*
 * Supplies the small text, colour and style helpers that form widgets share. Texts come from the
 * current translation when there is one, otherwise from a short built-in table.
 */
#include "design_system/talvo_form_text.h"

#include "localization/translate.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "theme/talvo_typography.h"

#include <QHash>
#include <QWidget>

namespace talvo {

QString talvoUiText(const QString& key) {
  if (const auto translate = Translate::current()) return translate->translate(key);
  static const QHash<QString, QString> english{
      {QStringLiteral("notes_save"), QStringLiteral("Save")},
      {QStringLiteral("ui_name_required"), QStringLiteral("Enter a name to continue.")},
      {QStringLiteral("close"), QStringLiteral("Close")},
      {QStringLiteral("confirm"), QStringLiteral("Confirm")},
  };
  // A key missing from the table is returned itself, so the gap shows on screen instead of an
  // empty label.
  return english.value(key, key);
}

QString talvoUiCount(const QString& key, qint64 n) {
  if (const auto translate = Translate::current()) return translate->translateCount(key, n);
  // The fallback has a single form for all counts and only fills the number: "{n} items" with 3
  // becomes "3 items".
  return talvoUiText(key).replace(QStringLiteral("{n}"), QString::number(n));
}

QColor talvoByBrightness(const QWidget* widget, QRgb light, QRgb dark) {
  return QColor::fromRgba(Theme::isDark(widget) ? dark : light);
}
QColor talvoBrandText(const QWidget* widget) {
  return talvoByBrightness(widget, TalvoColors::brand, TalvoColors::brandDarkText);
}
QColor talvoMutedText(const QWidget* widget) {
  return talvoByBrightness(widget, TalvoColors::muted, TalvoColors::mutedDark);
}

void passTapsThrough(QWidget* tapArea) {
  // The search covers all levels below the tap area, but only widgets that exist now; pieces added
  // later need another call.
  for (QWidget* child : tapArea->findChildren<QWidget*>())
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

TalvoTextStyle talvoStyle(qreal size, int weight, const QColor& color) {
  TalvoTextStyle style;
  style.family = QString::fromLatin1(kTalvoFontFamily);
  style.size = size;
  style.weight = weight;
  style.color = color;
  return style;
}

}  // namespace talvo
