#pragma once

#include <QCoro/QCoroTask>
#include <QVariant>

#include <functional>

class QWidget;

namespace talvo {

// A modal bottom sheet of the browse pages on the root navigator of `context`: at most 520
// wide and 90% of the window high, a drag handle, top corners rounded by 24, dark or white by
// theme. Completes with what the content closed its route with (null when dismissed).
QCoro::Task<QVariant> showStudySheet(QWidget* context, std::function<QWidget*(QWidget*)> content);

}  // namespace talvo
