/*
 * Exercises the drop target by sending it Qt drag events and recording what its two callbacks
 * receive. Files are real ones in a temporary directory, and each validation goes through a probe
 * that counts it and can hold it or throw before the real check runs. Manual timers step the
 * highlight fade, while pumping events lets the validation coroutine go on. Covered are the
 * highlight, delivery order, refused selections, a throwing validator, a second drop while busy
 * and deletion during validation.
 */
#include "widgets/platform_file_drop_target.h"

#include "design_system/talvo_motion.h"
#include "utils/shared_task.h"
#include "vexa/ui/testing/manual_timers.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace talvo::testing {
namespace {

// Counts validations and, while a gate is set, holds each one until the gate opens; the
// checking itself is the real validator's.
struct ValidatorProbe {
  int calls = 0;
  std::optional<Completer<void>> gate;
  bool throwOnSecond = false;
};

// All arguments are taken by value, so they live in the coroutine frame and can outlast the
// target. The call is counted before the wait, so a validation held at the gate already shows in
// calls.
QCoro::Task<PlatformResult<PickedFileRef>> probedValidate(std::shared_ptr<ValidatorProbe> probe,
                                                          QString path,
                                                          FileSelectionRequest request) {
  const int call = ++probe->calls;
  if (probe->gate) {
    // A completed gate lets later calls through as well, so one complete() frees the whole drop.
    const SharedTask<void> open = probe->gate->future();
    co_await open;
  }
  // Surfaces at the target's co_await and lands in its catch block.
  if (probe->throwOnSecond && call == 2) throw std::runtime_error("probe");
  co_return FileValidator::check(path, request, systemFileSystemProbe());
}

// The members are public because the case table's lambdas reach them through a FileDropTarget
// reference, and C++ does not give a derived test class protected access through its base type.
class FileDropTarget : public ::testing::Test {
 public:
  void SetUp() override {
    vexa::ui::testing::ensureApplication();
    ASSERT_TRUE(dir.isValid());
    window = std::make_unique<QWidget>();
    provideMotionTimers(window.get(), timers);
    window->resize(400, 300);
  }

  // The target's constructor looks up the motion timers, so they must already be on the window,
  // which SetUp sees to. Only pdf files are allowed.
  void make(bool allowMultiple) {
    PlatformFileDropTarget::Fields fields{
        new QWidget, FileSelectionRequest::create(allowMultiple, {QStringLiteral("pdf")}),
        [this](const PickedFiles& files) { delivered.push_back(files); },
        [this](const PlatformFailure<PickedFiles>& failure) { failures.push_back(failure); }};
    target = new PlatformFileDropTarget(std::move(fields), window.get());
    target->resize(400, 300);
    // The validator holds its own pointer to the probe and none to the fixture. The lambda only
    // returns the coroutine and is not one itself, so its capture need not outlive the call.
    auto shared = probe;
    target->setValidatorForTesting([shared](QString path, FileSelectionRequest request) {
      return probedValidate(shared, std::move(path), std::move(request));
    });
    window->show();
    vexa::ui::testing::pumpEvents();
  }

  // Makes a file of the given length without writing content; size 0 gives an empty one. Opening
  // for writing truncates, so a name can be used again in a later case.
  QString file(const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_TRUE(out.resize(size));
    return path;
  }

  static std::unique_ptr<QMimeData> mime(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
  }
  static QList<QUrl> local(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    return urls;
  }

  bool enter(const QList<QUrl>& urls) {
    const auto data = mime(urls);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
  }
  void leave() {
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(target, &event);
  }
  // A drag that enters and drops; Qt delivers a drop only to the target that took the enter.
  bool drop(const QList<QUrl>& urls) {
    enter(urls);
    // Needs fresh mime data, since that of the enter event went away when enter returned.
    const auto data = mime(urls);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    vexa::ui::testing::pumpEvents();
    return event.isAccepted();
  }
  void advance(int ms) { vexa::ui::testing::advance(timers, std::chrono::milliseconds(ms)); }
  bool highlighted() const {
    return target->isDragging() &&
           target->box()->objectName() == QStringLiteral("file-drop-active");
  }

  QTemporaryDir dir;
  vexa::ui::testing::ManualUiTimers timers;
  // Declared after the timers so that it is destroyed before them, and the target with it.
  std::unique_ptr<QWidget> window;
  PlatformFileDropTarget* target = nullptr;
  std::shared_ptr<ValidatorProbe> probe = std::make_shared<ValidatorProbe>();
  std::vector<PickedFiles> delivered;
  std::vector<PlatformFailure<PickedFiles>> failures;
};

TEST_F(FileDropTarget, HighlightFollowsEnterAndLeaveAndADropClearsIt) {
  make(true);
  const QList<QUrl> urls = local({file(QStringLiteral("a.pdf"), 3)});
  EXPECT_FALSE(highlighted());
  EXPECT_TRUE(enter(urls));
  EXPECT_TRUE(highlighted());
  // Half of the 120 ms fade: only bounds are checked, so the test does not depend on the easing
  // curve.
  advance(60);
  EXPECT_GT(target->highlight(), 0.0);
  EXPECT_LT(target->highlight(), 1.0);
  advance(60);
  EXPECT_DOUBLE_EQ(target->highlight(), 1.0);

  leave();
  EXPECT_FALSE(target->isDragging());
  EXPECT_TRUE(target->box()->objectName().isEmpty());
  advance(120);
  EXPECT_DOUBLE_EQ(target->highlight(), 0.0);

  EXPECT_TRUE(enter(urls));
  EXPECT_TRUE(drop(urls));
  EXPECT_FALSE(target->isDragging());
  EXPECT_TRUE(target->box()->objectName().isEmpty());
  ASSERT_EQ(delivered.size(), 1u);
}

TEST_F(FileDropTarget, AcceptedFilesAreHandedOnInDropOrder) {
  make(true);
  // Dropped as b, then A, so sorting by name would swap them and fail the test. A.PDF also shows
  // that the extension's case does not matter.
  const QString b = file(QStringLiteral("b.pdf"), 20);
  const QString a = file(QStringLiteral("A.PDF"), 10);
  drop(local({b, a}));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (PickedFiles{{b, QStringLiteral("b.pdf"), 20},
                                       {a, QStringLiteral("A.PDF"), 10}}));
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(target->isBusy());
}

TEST_F(FileDropTarget, RefusedDropsReportOneFailureAndHandNothingOn) {
  struct Case {
    const char* name;
    bool allowMultiple;
    std::function<QList<QUrl>(FileDropTarget&)> urls;
    const char* code;
    const char* message;
    int validations;
  };
  // The validations column tells where a drop was refused: 0 means the count check stopped it
  // before the validator, while 3 with a folder in second place shows that the loop goes on after
  // a failure.
  const std::vector<Case> cases = {
      {"two files where one is allowed", false,
       [](FileDropTarget& t) {
         return local({t.file(QStringLiteral("a.pdf"), 1), t.file(QStringLiteral("b.pdf"), 1)});
       },
       "file_selection_invalid", "The dropped file selection is invalid.", 0},
      {"the second of three is a folder", true,
       [](FileDropTarget& t) {
         // The folder is named like a pdf, so its name cannot be what refuses it.
         EXPECT_TRUE(QDir(t.dir.path()).mkdir(QStringLiteral("sub.pdf")));
         return local({t.file(QStringLiteral("a.pdf"), 1), t.dir.filePath(QStringLiteral("sub.pdf")),
                       t.file(QStringLiteral("c.pdf"), 1)});
       },
       "file_not_regular", "One or more dropped files are invalid.", 3},
      {"a web address among files", true,
       [](FileDropTarget& t) {
         return QList<QUrl>{QUrl::fromLocalFile(t.file(QStringLiteral("a.pdf"), 1)),
                            QUrl(QStringLiteral("https://example.org/notes.pdf"))};
       },
       "file_missing", "One or more dropped files are invalid.", 2},
      {"a wrong type before an empty file", true,
       [](FileDropTarget& t) {
         return local({t.file(QStringLiteral("a.txt"), 1), t.file(QStringLiteral("b.pdf"), 0)});
       },
       "file_type_denied", "One or more dropped files are invalid.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new target for each case, because allowMultiple is fixed at construction. On the first
    // pass the pointer is null and delete does nothing.
    delete target;
    delivered.clear();
    failures.clear();
    probe->calls = 0;
    make(c.allowMultiple);
    drop(c.urls(*this));
    EXPECT_TRUE(delivered.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, QString::fromLatin1(c.code));
    EXPECT_EQ(failures[0].message, QString::fromLatin1(c.message));
    EXPECT_TRUE(failures[0].retryable);
    EXPECT_EQ(probe->calls, c.validations);
    EXPECT_FALSE(target->isBusy());
  }
}

TEST_F(FileDropTarget, AValidationThatThrowsFailsTheDropAsAnInvalidSelection) {
  make(true);
  probe->throwOnSecond = true;
  // The first file fails by type, the second call throws, and c.pdf is never validated, hence 2
  // calls.
  drop(local({file(QStringLiteral("a.txt"), 1), file(QStringLiteral("b.pdf"), 1),
              file(QStringLiteral("c.pdf"), 1)}));
  ASSERT_EQ(failures.size(), 1u);
  // The earlier type failure gives way to the error.
  EXPECT_EQ(failures[0].code, QStringLiteral("file_selection_invalid"));
  EXPECT_EQ(failures[0].message, QStringLiteral("One or more dropped files are invalid."));
  EXPECT_EQ(probe->calls, 2);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(FileDropTarget, ADropWhileOneIsValidatedIsIgnored) {
  make(true);
  probe->gate.emplace();
  const QString first = file(QStringLiteral("first.pdf"), 5);
  // The event is accepted before validation ends, so this is true although the file is still held
  // at the gate.
  EXPECT_TRUE(drop(local({first})));
  EXPECT_TRUE(target->isBusy());
  EXPECT_FALSE(target->acceptDrops());
  EXPECT_FALSE(enter(local({file(QStringLiteral("second.pdf"), 5)})));
  EXPECT_FALSE(target->isDragging());
  EXPECT_FALSE(drop(local({file(QStringLiteral("second.pdf"), 5)})));
  EXPECT_EQ(probe->calls, 1);

  probe->gate->complete();
  vexa::ui::testing::pumpEvents();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (PickedFiles{{first, QStringLiteral("first.pdf"), 5}}));
  EXPECT_FALSE(target->isBusy());
  EXPECT_TRUE(target->acceptDrops());
}

TEST_F(FileDropTarget, DisposingDuringValidationCallsNeitherCallback) {
  make(true);
  probe->gate.emplace();
  drop(local({file(QStringLiteral("a.pdf"), 5), file(QStringLiteral("b.txt"), 5)}));
  EXPECT_EQ(probe->calls, 1);
  delete target;
  target = nullptr;
  probe->gate->complete();
  vexa::ui::testing::pumpEvents();
  // The loop does not look at the disposed flag between paths, so b.txt is still validated and the
  // count goes from 1 to 2; only then are the callbacks skipped.
  EXPECT_EQ(probe->calls, 2);
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(failures.empty());
}

TEST(FileDropPaths, LocalFilesAndFoldersGiveTheirPathsOtherAddressesNone) {
  const QStringList paths = PlatformFileDropTarget::droppedPaths(
      {QUrl::fromLocalFile(QStringLiteral("/tmp/notes.pdf")),
       QUrl::fromLocalFile(QStringLiteral("/tmp/folder")),
       QUrl(QStringLiteral("https://example.org/a.pdf"))});
  EXPECT_EQ(paths, (QStringList{QStringLiteral("/tmp/notes.pdf"), QStringLiteral("/tmp/folder"),
                                QString()}));
  EXPECT_TRUE(defaultWindowsPlatformPredicate());
}

}  // namespace
}  // namespace talvo::testing
