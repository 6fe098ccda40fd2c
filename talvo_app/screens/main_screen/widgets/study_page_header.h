#pragma once

#include <QString>

#include <functional>

class QHBoxLayout;
class QWidget;

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

struct StudyPageHeaderFields {
  QString title;
  QString subtitle;
  std::function<void()> onBack;
  const vexa::ui::IconEntry* actionIcon = nullptr;
  QString actionTooltip;
  std::function<void()> onAction;
  // The parts' object names.
  QString backKey, titleKey, subtitleKey, actionKey;
};

// The row under a browse page's breadcrumb: a back button, the title (two lines at most) over
// its subtitle, and one icon button at the end. The widgets are made with `parent`.
QHBoxLayout* studyPageHeaderRow(const StudyPageHeaderFields& fields, QWidget* parent);

}  // namespace talvo
