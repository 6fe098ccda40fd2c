/*
 * Gives scroll bars one shared look through a style sheet that an application-wide event filter
 * hands out. useTalvoScrollBars installs the filter, and from then on a QScrollBar gets the sheet
 * when its Polish event passes through. Separately, talvoScrollContent seats a widget in a scroll
 * area with both background fills off.
 */
#include "design_system/talvo_scroll_bars.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>

namespace talvo {
namespace {

// A grey that reads on the light and on the dark page.
constexpr char kSheet[] =
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }"
    "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; border: none; }"
    "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 110); border-radius: 3px;"
    " min-height: 32px; margin: 2px; }"
    "QScrollBar::handle:horizontal { background: rgba(128, 128, 128, 110); border-radius: 3px;"
    " min-width: 32px; margin: 2px; }"
    "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: rgba(128, 128, 128, 170); }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }";

// Styles each bar as it is first polished; a bar given a sheet of its own keeps it.
class ScrollBarStyler final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      // Once set, the sheet is no longer empty, so a repeated Polish event leaves the bar alone.
      if (auto* bar = qobject_cast<QScrollBar*>(watched); bar && bar->styleSheet().isEmpty()) {
        bar->setStyleSheet(QString::fromLatin1(kSheet));
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

const char* talvoScrollBarStyleSheet() { return kSheet; }

void talvoScrollContent(QScrollArea* scroll, QWidget* content) {
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  // Has to follow setWidget, which would undo an earlier call.
  content->setAutoFillBackground(false);
}

void useTalvoScrollBars(QCoreApplication* application) {
  constexpr const char* kInstalled = "_talvo_scroll_bars";
  // The property on the application records that the filter is in place, so a second call adds no
  // second filter. A null application is ignored.
  if (!application || application->property(kInstalled).toBool()) return;
  application->setProperty(kInstalled, true);
  // Parented to the application, which deletes the filter with itself.
  application->installEventFilter(new ScrollBarStyler(application));
}

}  // namespace talvo
