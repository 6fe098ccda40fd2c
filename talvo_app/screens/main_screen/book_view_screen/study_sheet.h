#pragma once

#include <QCoro/QCoroTask>
#include <QColor>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

namespace talvo {

// A modal bottom sheet of the browse pages on the root navigator of `context`: at most 520
// wide and 90% of the window high, a drag handle, top corners rounded by 24, dark or white by
// theme. Completes with what the content closed its route with (null when dismissed).
QCoro::Task<QVariant> showStudySheet(QWidget* context, std::function<QWidget*(QWidget*)> content);

// A row of a sheet's content `sheet`: icon and label in `color`; a tap closes the sheet's
// route with `value`.
QWidget* studySheetOption(const QString& iconName, const QString& label, const QColor& color, int value,
                          QWidget* sheet);
// The sheet's full-width "Cancel" button (at least 48 high); it closes the route with nothing.
QWidget* studySheetCancel(QWidget* sheet);

}  // namespace talvo
