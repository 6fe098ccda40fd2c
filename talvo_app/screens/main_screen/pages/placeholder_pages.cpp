/*
 * Builds the app's pages behind plain functions that return a QWidget pointer, so callers need
 * none of the concrete page classes. Most of them only forward their arguments to a constructor,
 * while the cart, the inbox and the round avatar need some wiring. The inbox gets a callback that
 * turns a chosen notification into a route on the navigator the inbox itself is on.
 */
#include "screens/main_screen/pages/placeholder_pages.h"

#include "screens/cart/cart_screen.h"
#include "screens/code_screen/code_screen.h"
#include "screens/edit_profile/edit_profile.h"
#include "screens/inbox/notification_screen.h"
#include "screens/main_screen/module_screen/module_screen.h"
#include "screens/main_screen/my_note_screen/my_note_screen.h"
#include "screens/main_screen/quiz_screen/quiz_hub_screens.h"
#include "screens/main_screen/subject_screen/subject_screen.h"
#include "screens/pdf_viewer/offline_books/talvo_offline_books_screen.h"
#include "screens/payment_screen/payment_screen.h"
#include "screens/profile/profile_avatar_widget.h"
#include "screens/profile/profile_screen.h"

#include "vexa/ui/navigator.h"

#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace talvo {
namespace {

QWidget* shellPage(const QString& name, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(name);
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  column->addWidget(makePlaceholderTitle(name, page));
  column->addStretch(1);
  return page;
}

}  // namespace

QWidget* makeQuizTabScreen(QWidget* parent) { return new QuizTabScreen(parent); }
QWidget* makeMyNoteScreen(QWidget* parent) { return new MyNoteScreen(parent); }
QWidget* makeCartScreen(QWidget* parent) {
  // The payment page is handed over as a builder, so it comes into being only when the cart calls
  // for it, under the parent the cart passes.
  return new CartScreen(parent, [](QWidget* page) { return new PaymentScreen(page); });
}
QWidget* makeProfileScreen(QWidget* parent) { return new ProfileScreen(parent); }

QWidget* makeModuleScreen(const ModuleModel& module, int parentPage, QWidget* parent) {
  return new ModuleScreen(module, parentPage, parent);
}
QWidget* makeSubjectScreen(const Subjects& subject, const ModuleModel& module, int parentPage,
                           QWidget* parent) {
  return new SubjectScreen(subject, module, parentPage, parent);
}
QWidget* makeCodeScreen(QWidget* parent) { return new CodeScreen(parent); }
QWidget* makeTalvoOfflineBooksScreen(QWidget* parent) { return new TalvoOfflineBooksScreen(parent); }
// The inbox opened from the app bar: a notification's page opens on the navigator the inbox is
// on, a quiz's category included.
void openNotificationPage(const QPointer<QWidget>& inbox, const NotificationPage& page) {
  // The callback can outlive the inbox. The QPointer is then null and nothing opens, as when no
  // navigator is found.
  vexa::ui::Navigator* navigator = inbox ? vexa::ui::Navigator::of(inbox) : nullptr;
  if (!navigator) return;
  vexa::ui::PageRoute::Builder build;
  switch (page.kind) {
    case NotificationPage::Kind::inbox:
      build = &makeNotificationScreen;
      break;
    case NotificationPage::Kind::quizCategory: {
      // The id is copied into the builder because `page` is only a reference, which may be gone
      // when the route builds its widget. A missing id becomes 0.
      const qint64 id = page.quizCategoryId.value_or(0);
      build = [id](QWidget* parent) -> QWidget* { return new QuizCategoryScreen(id, parent); };
      break;
    }
    case NotificationPage::Kind::updateReminder:
      return;  // the reminder belongs to the app's own start
  }
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(std::move(build)));
}

QWidget* makeNotificationScreen(QWidget* parent) {
  // The callback needs the screen, but it has to exist before the screen does. Both share this
  // holder, which is filled right after construction; until then it reads as null and
  // openNotificationPage does nothing.
  auto inbox = std::make_shared<QPointer<QWidget>>();
  auto* screen = new NotificationScreen(
      parent, [inbox](const NotificationPage& page) { openNotificationPage(*inbox, page); });
  *inbox = screen;
  return screen;
}
QWidget* makeEditProfile(QWidget* parent) { return new EditProfile(parent); }

QWidget* makeProfileAvatarWidget(const QString& avatar, int diameter, QWidget* parent) {
  auto* picture = new ProfileAvatarWidget(avatar, diameter, diameter, parent);
  // The mask below is cut once for this diameter, so the size is fixed to keep the two in step.
  picture->setFixedSize(diameter, diameter);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, diameter, diameter));
  // The mask is in the widget's own coordinates and cuts whole pixels, so whatever the avatar
  // paints outside the circle is not shown.
  picture->setMask(QRegion(circle.toFillPolygon().toPolygon()));
  return picture;
}

}  // namespace talvo
