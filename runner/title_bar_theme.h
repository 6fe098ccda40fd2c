#pragma once

class QWidget;

namespace talvo::runner {

// Dark decoration when the desktop prefers a dark appearance, light otherwise; nothing changes
// when the setting cannot be read.
void ApplyTitleBarTheme(QWidget* window);

}  // namespace talvo::runner
