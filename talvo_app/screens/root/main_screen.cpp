/*
 * Paints an empty page in the scaffold colour, looked up from the parent when there is one.
 */
#include "screens/root/main_screen.h"

#include "theme/talvo_theme.h"

namespace talvo {

MainScreen::MainScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MainScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::of(parent ? parent : this).scaffoldBackground);
  setPalette(palette);
}

}  // namespace talvo
