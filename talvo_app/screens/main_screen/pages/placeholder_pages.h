#pragma once

// The pages of the shell and the screens it opens, one factory each. Those not built yet are
// pages titled with their name, so the issue that builds the real page swaps its own factory.
// This component sits above the pages it builds; the reader's factory lives lower down
// (widgets/reader_page.h) because the subject and module pages open books themselves.

#include "models/books.h"
#include "models/module_model.h"
#include "screens/main_screen/widgets/reader_page.h"

#include <QString>

class QWidget;

namespace talvo {

// Shell pages (no back button).
QWidget* makeQuizTabScreen(QWidget* parent);
QWidget* makeMyNoteScreen(QWidget* parent);
QWidget* makeCartScreen(QWidget* parent);
QWidget* makeProfileScreen(QWidget* parent);

// Pages pushed on a navigator (with a back button).
QWidget* makeModuleScreen(const ModuleModel& module, int parentPage, QWidget* parent);
QWidget* makeSubjectScreen(const Subjects& subject, const ModuleModel& module, int parentPage,
                           QWidget* parent);
QWidget* makeCodeScreen(QWidget* parent);
QWidget* makeTalvoOfflineBooksScreen(QWidget* parent);
QWidget* makeNotificationScreen(QWidget* parent);
QWidget* makeEditProfile(QWidget* parent);

// The user's avatar clipped to a circle of `diameter` ("" draws the placeholder).
QWidget* makeProfileAvatarWidget(const QString& avatar, int diameter, QWidget* parent);

}  // namespace talvo
