/*
 * Tests file picking from request to dialog. Requests and filters are checked as plain values, the
 * validator runs against real files in temporary directories, and the service gets a scripted
 * picker with a recording probe. The last test drives the real Qt dialog, so it needs the
 * application object and a running event loop. Coroutines are run to their result by a helper,
 * which lets each test read as straight-line code.
 */
#include "platform/files/file_platform_service.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace talvo {
namespace {

using testing::runTask;

// Creates a file of the given size and answers its path. The file object closes on return, so the
// size is settled before a test reads it.
QString writeFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  // Opening for writing already creates an empty file, so size 0 needs no resize.
  if (size > 0) {
    EXPECT_TRUE(file.resize(size));
  }
  return path;
}

// The placeholder lets a comparison fail with a readable value when the result is not a failure,
// instead of dereferencing null.
QString failureCode(const PlatformResult<PickedFileRef>& result) {
  return result.asFailure() ? result.asFailure()->code : QStringLiteral("<none>");
}

TEST(FileSelectionRequest, NormalisesExtensionsAndBuildsTheDialogFilter) {
  // Covers each normalising step: a leading space, upper case, a doubled dot, and a final "jpg"
  // that repeats the first entry once normalised.
  const auto request = FileSelectionRequest::create(
      false, {QStringLiteral(" .JPG"), QStringLiteral("jpeg"), QStringLiteral("..png"),
              QStringLiteral("jpg")});
  // Request order is kept here; sorting happens only in the service.
  EXPECT_EQ(request.allowedExtensions(),
            (QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")}));
  const FileDialogFilter filter = fileDialogFilter(
      FilePickerMode::custom,
      {QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png")});
  EXPECT_EQ(filter.label, QStringLiteral("Files (*.jpeg,*.jpg,*.png)"));
  EXPECT_EQ(filter.pattern, QStringLiteral("*.jpeg;*.jpg;*.png"));
  EXPECT_EQ(qtNameFilter(filter), QStringLiteral("Files (*.jpeg *.jpg *.png)"));
  const FileDialogFilter all = fileDialogFilter(FilePickerMode::any, {});
  EXPECT_EQ(all.label, QStringLiteral("All Files (*.*)"));
  EXPECT_EQ(all.pattern, QStringLiteral("*.*"));
  EXPECT_EQ(qtNameFilter(all), QStringLiteral("All Files (*)"));
  EXPECT_EQ(fileCategoryName(FileCategory::document), QStringLiteral("FileCategory.document"));
}

TEST(FileSelectionRequest, RefusesBadArguments) {
  // "." and the blanks are empty once normalised, while the other two hold a separator. Each is
  // placed after a valid "pdf" to show that one bad entry refuses the whole list.
  for (const QString& bad : {QStringLiteral("."), QStringLiteral("   "), QStringLiteral("a/b"),
                             QStringLiteral("a\\b"), QString()}) {
    try {
      FileSelectionRequest::create(true, {QStringLiteral("pdf"), bad});
      ADD_FAILURE() << "accepted " << bad.toStdString();
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("must contain valid file extensions"));
      EXPECT_EQ(error.name(), QStringLiteral("allowedExtensions"));
    }
  }
  try {
    // -1 is the nearest value below the allowed range; a limit of 0 is accepted and used further
    // down.
    FileSelectionRequest::create(false, {}, -1);
    ADD_FAILURE() << "accepted a negative limit";
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("must not be negative"));
    EXPECT_EQ(error.name(), QStringLiteral("maxSizeBytes"));
  }
}

// Runs a table of paths against four requests, so each refusal code is tied to the smallest file
// that causes it.
TEST(FileValidator, ChecksKindSizeAndType) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString empty = writeFile(dir, QStringLiteral("empty.pdf"), 0);
  // Two dots and an upper-case ending show that only the last part counts and that case is
  // ignored.
  const QString report = writeFile(dir, QStringLiteral("report.final.PDF"), 10);
  // The name is nothing but the extension with its dot, which is enough to match.
  const QString dotPng = writeFile(dir, QStringLiteral(".png"), 10);
  const QString bareJpg = writeFile(dir, QStringLiteral("jpg"), 10);
  const QString exact = writeFile(dir, QStringLiteral("exact.pdf"), 100);
  const QString over = writeFile(dir, QStringLiteral("over.pdf"), 101);
  // A directory with an allowed ending proves that the kind is checked, not just the name.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.pdf")));
  // The link must pass as its target does, since the probe follows links.
  ASSERT_TRUE(QFile::link(report, dir.filePath(QStringLiteral("link.pdf"))));

  const auto pdf = FileSelectionRequest::create(false, {QStringLiteral("pdf")}, 100);
  const auto png = FileSelectionRequest::create(false, {QStringLiteral("png")});
  const auto jpg = FileSelectionRequest::create(false, {QStringLiteral("jpg")});
  // With a limit of 0 no file can pass: 0 bytes is refused as empty, and 10 bytes exceeds the
  // limit.
  const auto zero = FileSelectionRequest::create(false, {}, 0);
  struct Case {
    QString path;
    const FileSelectionRequest* request;
    const char* code;  // empty for success
  };
  // The blank path is refused before the probe is asked. The path with an embedded NUL is built
  // with an explicit length of 3, otherwise it would end at "a"; the probe throws on it, and that
  // is reported as not regular.
  const Case cases[] = {
      {QStringLiteral("  "), &pdf, "file_missing"},
      {dir.filePath(QStringLiteral("absent.pdf")), &pdf, "file_missing"},
      {dir.filePath(QStringLiteral("folder.pdf")), &pdf, "file_not_regular"},
      {QString::fromUtf16(u"a\0b", 3), &pdf, "file_not_regular"},
      {empty, &pdf, "file_empty"},
      {report, &pdf, ""},
      {dir.filePath(QStringLiteral("link.pdf")), &pdf, ""},
      {dotPng, &png, ""},
      {bareJpg, &jpg, "file_type_denied"},
      {exact, &pdf, ""},
      {over, &pdf, "file_too_large"},
      {empty, &zero, "file_empty"},
      {report, &zero, "file_too_large"},
  };
  for (const Case& c : cases) {
    // Uses the default probe, so these cases touch the real file system.
    const auto result = runTask(FileValidator::validate(c.path, *c.request));
    if (*c.code == '\0') {
      // Asserts rather than expects, because the next lines dereference the success value.
      ASSERT_TRUE(result.isSuccess()) << c.path.toStdString() << " " << failureCode(result).toStdString();
      // For the link this means the link's own path comes back, not its target's.
      EXPECT_EQ(result.asSuccess()->value.path, c.path);
      EXPECT_GT(result.asSuccess()->value.sizeBytes, 0);
    } else {
      EXPECT_EQ(failureCode(result), QString::fromLatin1(c.code)) << c.path.toStdString();
    }
  }
  const auto ok = runTask(FileValidator::validate(report, pdf));
  // The name keeps its original case; lower case is used only for matching.
  EXPECT_EQ(ok.asSuccess()->value.name, QStringLiteral("report.final.PDF"));
  EXPECT_EQ(ok.asSuccess()->value.sizeBytes, 10);
  EXPECT_EQ(runTask(FileValidator::validate(dir.filePath(QStringLiteral("folder.pdf")), pdf))
                .asFailure()
                ->message,
            QStringLiteral("The selected item is not a regular file."));
}

// The real file system, with an action run on one chosen call.
class TamperingProbe final : public FileSystemProbe {
 public:
  // Runs once, after the first length has been read and before the validator asks for the kind
  // again.
  std::function<void()> afterFirstLength;
  Kind kind(const QString& path) const override { return systemFileSystemProbe().kind(path); }
  std::int64_t length(const QString& path) const override {
    // Read before the action runs, so the caller gets the old size and the change shows only in
    // later calls.
    const auto value = systemFileSystemProbe().length(path);
    if (++lengths_ == 1 && afterFirstLength) afterFirstLength();
    return value;
  }

 private:
  // Mutable because the probe's calls are const; each probe object starts its own count, so every
  // scenario needs a new one.
  mutable int lengths_ = 0;
};

TEST(FileValidator, RefusesAFileThatChangesBetweenReadings) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, QStringLiteral("photo.png"), 10);
  const auto request = FileSelectionRequest::create(false, {QStringLiteral("png")});
  {
    TamperingProbe grows;
    // The first reading gives 10 and the second 20, while the kind stays regular, so only the size
    // comparison can catch it.
    grows.afterFirstLength = [path] { QFile(path).resize(20); };
    const auto result = runTask(FileValidator::validate(path, request, grows));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.asFailure()->code, QStringLiteral("file_not_regular"));
    EXPECT_EQ(result.asFailure()->message, QStringLiteral("The selected item changed during validation."));
  }
  {
    TamperingProbe vanishes;
    // The second kind call finds nothing, so the code is the missing one rather than the changed
    // one.
    vanishes.afterFirstLength = [path] { QFile::remove(path); };
    EXPECT_EQ(failureCode(runTask(FileValidator::validate(path, request, vanishes))),
              QStringLiteral("file_missing"));
  }
}

// Answers at once with whatever the test has set, and records the arguments it was given. The
// recording fields are mutable because the port's method is const.
class FakePickerPort final : public FilePickerPort {
 public:
  Answer answer;
  bool throws = false;
  mutable int calls = 0;
  mutable std::optional<QStringList> seenExtensions;
  mutable FilePickerMode seenMode = FilePickerMode::any;
  mutable bool seenMultiple = false;
  QCoro::Task<Answer> pickFiles(bool allowMultiple, std::optional<QStringList> extensions,
                                FilePickerMode mode) const override {
    ++calls;
    seenMultiple = allowMultiple;
    seenExtensions = extensions;
    seenMode = mode;
    // Thrown inside the coroutine, so it reaches the service when the service awaits the task.
    if (throws) throw std::runtime_error("dialog broke");
    co_return answer;
  }
};

// Counts the files the validator looked at.
class CountingProbe final : public FileSystemProbe {
 public:
  mutable QStringList seen;
  Kind kind(const QString& path) const override {
    // The validator asks for the kind several times per file, so repeats are dropped and the list
    // shows the files in the order first examined.
    if (!seen.contains(path)) seen << path;
    return systemFileSystemProbe().kind(path);
  }
  std::int64_t length(const QString& path) const override {
    return systemFileSystemProbe().length(path);
  }
};

// Uses one service for the whole test and changes the port's answer between steps, so the order of
// the steps matters for the recorded values.
TEST(DefaultFilePlatformService, AnswersThePortsOutcome) {
  QTemporaryDir dir;
  const QString good = writeFile(dir, QStringLiteral("a.png"), 10);
  const QString empty = writeFile(dir, QStringLiteral("b.png"), 0);
  const QString large = writeFile(dir, QStringLiteral("c.png"), 200);
  auto port = std::make_shared<FakePickerPort>();
  CountingProbe probe;
  DefaultFilePlatformService service(port, probe);
  // Given unsorted on purpose, so the check on the recorded extensions proves that the service
  // sorts them.
  const auto single = FileSelectionRequest::create(
      false, {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")}, 100);
  const auto several = FileSelectionRequest::create(true, {QStringLiteral("png")}, 100);

  // No answer stands for a dismissed dialog and must come back as cancelled, not as a failure.
  port->answer = std::nullopt;
  EXPECT_TRUE(runTask(service.pickFiles(single)).isCancelled());
  EXPECT_EQ(port->seenMode, FilePickerMode::custom);
  EXPECT_EQ(*port->seenExtensions,
            (QStringList{QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png")}));
  EXPECT_FALSE(port->seenMultiple);

  const auto checkFailure = [&](const FileSelectionRequest& request, const char* code,
                                const char* message) {
    const auto result = runTask(service.pickFiles(request));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.asFailure()->code, QString::fromLatin1(code));
    EXPECT_EQ(result.asFailure()->message, QString::fromLatin1(message));
    EXPECT_TRUE(result.asFailure()->retryable);
  };
  using Paths = std::vector<std::optional<QString>>;
  // Two files for a single choice, no files, a missing entry and a blank path: each is wrong in
  // shape, whatever is on disk.
  for (const Paths& invalid : {Paths{good, good}, Paths{}, Paths{std::nullopt},
                               Paths{QStringLiteral(" ")}}) {
    port->answer = invalid;
    probe.seen.clear();
    checkFailure(single, "file_selection_invalid", "The file selection is invalid.");
    // Even the pair of good files is not probed, so the shape check runs first.
    EXPECT_TRUE(probe.seen.isEmpty());
  }

  // The second file is empty and the third, at 200 bytes, is over the limit of 100. Only the
  // second one's code is reported, and the good file is lost with them.
  port->answer = Paths{good, empty, large};
  probe.seen.clear();
  checkFailure(several, "file_empty", "One or more selected files are invalid.");
  // The third file was examined although the second had already failed.
  EXPECT_EQ(probe.seen, (QStringList{good, empty, large}));

  // The same path twice is allowed in a multiple choice, and both entries are kept.
  port->answer = Paths{good, good};
  const auto two = runTask(service.pickFiles(several));
  ASSERT_TRUE(two.isSuccess());
  ASSERT_EQ(two.asSuccess()->value.size(), 2u);
  EXPECT_EQ(two.asSuccess()->value[0].name, QStringLiteral("a.png"));

  port->throws = true;
  checkFailure(single, "file_picker_failed", "Could not open the file picker.");

  port->throws = false;
  // An empty extension list must reach the port as mode any with no list at all, rather than as an
  // empty one.
  port->answer = Paths{good};
  (void)runTask(service.pickFiles(FileSelectionRequest::create(true, {})));
  EXPECT_EQ(port->seenMode, FilePickerMode::any);
  EXPECT_FALSE(port->seenExtensions.has_value());
}

// Runs the event loop until a visible file dialog appears among the top-level windows. Answers
// null if none was found, so callers assert before using it.
QFileDialog* openDialog() {
  QFileDialog* found = nullptr;
  testing::pumpUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
        found = dialog;
      }
    }
    return found != nullptr;
  });
  return found;
}

// Drives the real dialog twice, once accepted and once rejected. Each block finishes its task
// before the next dialog is opened.
TEST(PluginFilePickerPort, OpensTheQtDialogAndAnswersItsChoice) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, QStringLiteral("photo.jpg"), 10);
  PluginFilePickerPort port;
  {
    // The task starts running at the call, so the dialog is already being shown before its result
    // is awaited.
    auto task = port.pickFiles(false, QStringList{QStringLiteral("jpeg"), QStringLiteral("jpg")},
                               FilePickerMode::custom);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Files (*.jpeg *.jpg)")});
    dialog->setDirectory(dir.path());
    // The dialog ignores a file chosen while its name field has the focus.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) edit->clearFocus();
    dialog->selectFile(path);
    // QFileDialog makes accept protected, so it is called through the base class; the call is
    // virtual and still runs the file dialog's own checks.
    static_cast<QDialog*>(dialog)->accept();
    // The task is awaited only after the dialog has closed, since nothing else would close it
    // during the wait.
    const auto answer = runTask(std::move(task));
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), 1u);
    EXPECT_EQ(*(*answer)[0], path);
  }
  {
    auto task = port.pickFiles(true, std::nullopt, FilePickerMode::any);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Multiple choice changes the file mode; the absent extension list is accepted and yields the
    // filter for every file.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    dialog->reject();
    // Rejection gives no answer at all, which the service reads as cancelled.
    EXPECT_FALSE(runTask(std::move(task)).has_value());
  }
}

}  // namespace
}  // namespace talvo
