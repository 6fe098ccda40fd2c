#include "screens/main_screen/widgets/placeholder_pages.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_text.h"
#include "screens/inbox/notification_screen.h"
#include "screens/main_screen/subject_screen/subject_screen.h"
#include "screens/profile/profile_avatar_widget.h"
#include "screens/profile/profile_screen.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvo {
namespace {

// The parent is used only to pick the colour. The label itself starts without one and gets it when
// the caller adds it to a layout, so it must be added to one.
QWidget* titled(const QString& name, QWidget* parent) {
  auto* label = new TalvoText(name, talvoStyle(20, 600, talvoBrandText(parent)), nullptr,
                              Qt::AlignHCenter);
  label->setObjectName(QStringLiteral("placeholder-title"));
  return label;
}

// Equal stretches above and below keep the title in the vertical middle at any height.
QWidget* shellPage(const QString& name, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(name);
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  column->addWidget(titled(name, page));
  column->addStretch(1);
  return page;
}

// The body is made without a parent and handed to the frame through its fields, since the frame
// does not exist until those are filled in.
QWidget* pushedPage(const QString& name, QWidget* parent) {
  TalvoPageFrame::Fields fields;
  fields.title = name;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->addStretch(1);
  column->addWidget(titled(name, body));
  column->addStretch(1);
  fields.body = body;
  auto* frame = new TalvoPageFrame(std::move(fields), parent);
  frame->setObjectName(name);
  return frame;
}

}  // namespace

QWidget* makeQuizTabScreen(QWidget* parent) { return shellPage(QStringLiteral("QuizTabScreen"), parent); }
QWidget* makeMyNoteScreen(QWidget* parent) { return shellPage(QStringLiteral("MyNoteScreen"), parent); }
QWidget* makeCartScreen(QWidget* parent) { return shellPage(QStringLiteral("CartScreen"), parent); }
QWidget* makeProfileScreen(QWidget* parent) { return new ProfileScreen(parent); }

// The module and the number are accepted but not used, so every module gives the same page.
QWidget* makeModuleScreen(const ModuleModel&, int, QWidget* parent) {
  return pushedPage(QStringLiteral("ModuleScreen"), parent);
}
QWidget* makeSubjectScreen(const Subjects& subject, const ModuleModel& module, int parentPage,
                           QWidget* parent) {
  return new SubjectScreen(subject, module, parentPage, parent);
}
QWidget* makeBookReaderScreen(const Books&, QWidget* parent) {
  return pushedPage(QStringLiteral("BookReaderScreen"), parent);
}
QWidget* makeCodeScreen(QWidget* parent) { return pushedPage(QStringLiteral("CodeScreen"), parent); }
QWidget* makeTalvoOfflineBooksScreen(QWidget* parent) {
  return pushedPage(QStringLiteral("TalvoOfflineBooksScreen"), parent);
}
QWidget* makeNotificationScreen(QWidget* parent) { return new NotificationScreen(parent); }
QWidget* makeEditProfile(QWidget* parent) { return pushedPage(QStringLiteral("EditProfile"), parent); }

// Cuts the picture to a circle. The mask is computed once from the diameter, which is enough
// because the size is fixed to it; a resizable picture would need a new mask each time.
QWidget* makeProfileAvatarWidget(const QString& avatar, int diameter, QWidget* parent) {
  auto* picture = new ProfileAvatarWidget(avatar, diameter, diameter, parent);
  picture->setFixedSize(diameter, diameter);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, diameter, diameter));
  picture->setMask(QRegion(circle.toFillPolygon().toPolygon()));
  return picture;
}

}  // namespace talvo
