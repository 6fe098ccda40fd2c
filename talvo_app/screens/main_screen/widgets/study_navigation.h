#pragma once

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace vexa::ui {
class Navigator;
}

namespace talvo {

using StudyPageBuilder = std::function<QWidget*(QWidget* parent)>;

// Moves the shell to `page`: the page controller jumps when it is attached to the page view,
// then the navigator holder is told.
void selectShellPage(int page);

// Pushes a full page that keeps its state on `navigator` and completes when it is closed; at
// once when there is no navigator.
QCoro::Task<void> pushStudyPage(vexa::ui::Navigator* navigator, StudyPageBuilder page);
// The same on the app's root navigator.
QCoro::Task<void> pushOnAppNavigator(StudyPageBuilder page);

}  // namespace talvo
