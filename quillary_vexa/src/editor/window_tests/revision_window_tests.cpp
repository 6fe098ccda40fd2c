// The revision preview and the conflict review in a real window, in English and Arabic.

#include "controller/controller.h"
#include "editor/revision_preview.h"
#include "editor/sync_conflict_action.h"
#include "editor/window_tests/window_test_support.h"
#include "utils/shared_task.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

namespace quillary_vexa::testing {
namespace {

// The texts the reading history and the reader screen pass, as the student reads them.
struct HostTexts {
  // textsFor() fills this struct by position, so the order of the fields is part of the contract:
  // five texts for the preview, then eleven for the conflict action and its dialog. Since all of
  // them are QString, swapping two compiles without complaint and shows up just as a wrong label.
  QString title, subtitle, fit, reauthorize, expired;
  QString button, dialogTitle, message, keepLocal, useRemote, viewVersions, continueLabel, refresh, checking,
      reviewFailed, choiceFailed;
};

// Compares for exactly "ar"; any other locale gets the English texts. A new locale in the suite
// below therefore needs its own branch here, or its expectations will be in English.
HostTexts textsFor(const QString& locale) {
  if (locale == QStringLiteral("ar")) {
    return {QStringLiteral("الإصدار 4"),
            QStringLiteral("معاينة فقط · ملاحظاتك الحالية لم تتغيّر"),
            QStringLiteral("ملاءمة العرض"),
            QStringLiteral("إعادة تأكيد الوصول"),
            QStringLiteral("انتهت صلاحية الوصول لهذا الكتاب."),
            QStringLiteral("مراجعة تعارض الملاحظات"),
            QStringLiteral("الملاحظات اتغيّرت على جهاز آخر"),
            QStringLiteral("اختر النسخة التي تريد استخدامها. نسخة السحابة تحتوي على التعديلات المتزامنة من أجهزتك "
                           "الأخرى. سنحتفظ بنسخة الجهاز الحالي للرجوع إليها. الاختيار لا يدمج النسختين."),
            QStringLiteral("استخدام تعديلات هذا الجهاز"),
            QStringLiteral("استخدام نسخة السحابة"),
            QStringLiteral("عرض إصدارات السحابة"),
            QStringLiteral("متابعة المذاكرة الآن"),
            QStringLiteral("تحديث النسخ"),
            QStringLiteral("جارٍ مراجعة نسخة السحابة…"),
            QStringLiteral("تعذّر مراجعة نسخة السحابة. اتصل بالإنترنت وحدّث النسخ، أو كمّل المذاكرة على هذا الجهاز "
                           "واختار لاحقًا."),
            QStringLiteral("لم يتم تأكيد اختيار النسخة. حدّث النسخ قبل الاختيار مجددًا، أو كمّل المذاكرة على هذا "
                           "الجهاز.")};
  }
  return {QStringLiteral("Version 4"),
          QStringLiteral("Preview only · Your current notes are unchanged"),
          QStringLiteral("Fit width"),
          QStringLiteral("Check access again"),
          QStringLiteral("Access to this book has expired."),
          QStringLiteral("Review note conflict"),
          QStringLiteral("Notes changed on another device"),
          QStringLiteral("Choose which notes to use. Cloud notes include changes synced from your other devices. "
                         "This device’s notes will be kept as a local backup. The two versions are not merged."),
          QStringLiteral("Use changes from this device"),
          QStringLiteral("Use cloud notes"),
          QStringLiteral("View cloud versions"),
          QStringLiteral("Continue studying for now"),
          QStringLiteral("Refresh versions"),
          QStringLiteral("Checking cloud notes…"),
          QStringLiteral("Cloud notes could not be checked. Connect to the internet and refresh the versions, or "
                         "continue studying on this device and choose later."),
          QStringLiteral("The choice has not been confirmed. Refresh the versions before choosing again, or "
                         "continue studying on this device.")};
}

// Gives the text of the label or push button with this key. A missing widget passes through both
// casts as null and ends in an empty string, as does a widget of another type, so a comparison
// with a real text fails cleanly and does not crash the test.
QString textOf(const QWidget* root, const char* key) {
  const QWidget* widget = vexa::ui::testing::findByKey(root, QString::fromLatin1(key));
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
  return {};
}

// Plays the part of the host's open callback: reports the default open state with readOnlyPreview
// set to true, and finishes when that report does. The host comes as a pointer and the controller
// as a reference, so both must outlive the task.
QCoro::Task<void> openPreview(EditorTestHost* host, QuillaryController& controller) {
  QCoro::Task<void> reported = host->reportState(
      controller, withEntries(defaultOpenState(), {{"readOnlyPreview", vexa::EncodableValue(true)}}));
  co_await std::move(reported);
}

// Finishes without suspending, so a caller that awaits the authorization carries on at once.
QCoro::Task<void> granted() { co_return; }

// The review result the conflict dialog receives. Revision 4 is the number the test reads back
// from the dialog, and the three 64-character strings use different letters so that they can be
// told apart.
QCoro::Task<QuillarySyncHead> headOfRevision4() {
  QuillarySyncHead head;
  head.revision = 4;
  head.source = QString(64, QLatin1Char('a'));
  head.legacy = QString(64, QLatin1Char('b'));
  head.snapshot = QString(64, QLatin1Char('c'));
  co_return head;
}

QCoro::Task<void> done(QuillarySyncHead) { co_return; }

// A class of its own, with nothing added, gives these tests their own suite name. The locale
// parameter, the skip without a display and the icon assets come from the base fixture.
class RevisionWindowTest : public EditorWindowShotTest {};

// Opens the preview while access is still valid, then withdraws access and checks that the expired
// text appears while title and subtitle keep their texts.
TEST_P(RevisionWindowTest, ExpiredAccessCoversThePreview) {
  EditorTestHost host({locale(), QSize(1000, 700)});
  const HostTexts texts = textsFor(locale());
  // The test and the preview's inputs share this holder. That is how setValue(false) further down
  // reaches a preview that is already open.
  auto access = std::make_shared<QuillaryAccessHolder>(true);
  QuillaryRevisionPreviewInputs inputs;
  inputs.title = texts.title;
  inputs.subtitle = texts.subtitle;
  inputs.fitLabel = texts.fit;
  inputs.reauthorizeLabel = texts.reauthorize;
  inputs.expiredText = texts.expired;
  inputs.access = access;
  // The callback captures the pointer by value and hands it on as an argument, so openPreview()
  // keeps its own copy and does not depend on the lambda staying alive while the task is
  // suspended.
  EditorTestHost* where = &host;
  inputs.onOpen = [where](QuillaryController& controller) { return openPreview(where, controller); };
  inputs.authorize = [] { return granted(); };
  inputs.onClose = [] {};
  // The route's builder has to move the inputs into the preview, and a shared pointer lets the
  // lambda that holds them still be copied. The move empties them, so the builder is good for a
  // single call.
  auto shared = std::make_shared<QuillaryRevisionPreviewInputs>(std::move(inputs));
  // Hands the preview the host's virtual clock, so its timers follow the clock of the test and not
  // real time.
  talvo::VirtualClock* timers = &host.clock;
  // The task is kept in a local and not awaited: the test needs the page to stay open, not the
  // result of its closing.
  QCoro::Task<QVariant> pushed = host.navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [shared, timers](QWidget* parent) -> QWidget* {
        return new QuillaryRevisionPreview(std::move(*shared), parent, timers);
      }));
  // The route's entry animation is brought to its end first; settling afterwards lets the page
  // finish its opening work before it is searched for.
  host.navigator->finishAnimations();
  host.settle();
  auto* preview = host.navigator->findChild<QuillaryRevisionPreview*>();
  ASSERT_NE(preview, nullptr);
  // Has to hold before access is withdrawn. Without it, a preview that never showed its page could
  // pass the checks on the cover below.
  ASSERT_TRUE(preview->pageVisible());

  // The change under test. Settling afterwards gives the preview time to react before its widgets
  // are read.
  access->setValue(false);
  host.settle();
  // Arabic must mirror the page. The direction is read from the preview itself, so this also shows
  // that the locale given to the host reached the pushed route.
  EXPECT_EQ(preview->layoutDirection(), locale() == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  EXPECT_EQ(textOf(preview, "quillary-preview-cover-text"), texts.expired);
  EXPECT_EQ(textOf(preview, "quillary-preview-title"), texts.title);
  EXPECT_EQ(textOf(preview, "quillary-preview-subtitle"), texts.subtitle);
  // The button is expected to be in the widget tree but hidden, which is why it is looked up first
  // and then asked for its visibility.
  EXPECT_FALSE(vexa::ui::testing::findByKey(preview, QStringLiteral("quillary-preview-reauthorize"))->isVisible());
  expectEditorShot(host, "reader_revision_preview_expired", locale());
}

// Puts the conflict action in the editor's status slot, presses it and checks that the dialog
// shows the reviewed head and the texts passed in.
TEST_P(RevisionWindowTest, ConflictReviewOverTheReader) {
  EditorTestHost host({locale(), QSize(1000, 700)});
  const HostTexts texts = textsFor(locale());
  QuillarySyncConflictInputs action;
  // The review completes without suspending, so one settle after the click is enough for the
  // dialog to get past its checking text and have a head.
  action.review = [] { return headOfRevision4(); };
  action.keepLocal = done;
  action.useRemote = done;
  action.viewVersions = done;
  action.onError = [](const std::exception_ptr&) {};
  action.buttonLabel = texts.button;
  action.title = texts.dialogTitle;
  action.message = texts.message;
  action.keepLocalLabel = texts.keepLocal;
  action.useRemoteLabel = texts.useRemote;
  action.viewVersionsLabel = texts.viewVersions;
  action.continueLabel = texts.continueLabel;
  action.refreshLabel = texts.refresh;
  action.checkingLabel = texts.checking;
  action.reviewFailedText = texts.reviewFailed;
  action.choiceFailedText = texts.choiceFailed;
  QuillaryEditorInputs inputs = host.inputs();
  // The builder captures a copy of the action's inputs, so all the labels and callbacks must be
  // set before this line; later changes to the local would not reach the widget.
  inputs.status = [action](QWidget* parent) -> QWidget* { return new QuillarySyncConflictAction(action, parent); };
  inputs.showStatus = true;
  host.show(std::move(inputs));
  host.settle();
  // The editor creates this widget through the status builder, so the test holds no pointer to it
  // and has to find it by type.
  auto* button = host.navigator->findChild<QuillarySyncConflictAction*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->button()->text(), texts.button);
  button->button()->click();
  host.settle();
  auto* dialog = host.navigator->findChild<QuillaryConflictReviewDialog*>();
  ASSERT_NE(dialog, nullptr);
  // An assertion and not an expectation, because the next line dereferences the optional and must
  // not run when it is empty.
  ASSERT_TRUE(dialog->head().has_value());
  EXPECT_EQ(dialog->head()->revision, 4);
  EXPECT_EQ(textOf(dialog, "quillary-conflict-title"), texts.dialogTitle);
  EXPECT_EQ(textOf(dialog, "quillary-conflict-message"), texts.message);
  EXPECT_EQ(textOf(dialog, "quillary-conflict-keep-local"), texts.keepLocal);
  EXPECT_EQ(textOf(dialog, "quillary-conflict-use-remote"), texts.useRemote);
  EXPECT_EQ(textOf(dialog, "quillary-conflict-view-versions"), texts.viewVersions);
  EXPECT_EQ(textOf(dialog, "quillary-conflict-continue"), texts.continueLabel);
  expectEditorShot(host, "reader_conflict_review", locale());
}

// Runs both tests once for each locale, four runs in all. The value also ends up in the file name,
// so the English and Arabic screenshots do not overwrite each other.
INSTANTIATE_TEST_SUITE_P(Locales, RevisionWindowTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quillary_vexa::testing
