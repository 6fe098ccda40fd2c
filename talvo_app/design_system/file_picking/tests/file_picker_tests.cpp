/*
 * Drives EnhancedFilePicker with simulated presses, key taps and drops, and checks its state, its
 * callback and its snack bars. The fixture normally installs the real file service over a fake
 * dialog port, so extension checks run for real on files in a temporary directory; a stub service
 * replaces it for outcomes that need forcing. A test calls make() first, then pick(), which
 * presses the button, answers the waiting dialog and pumps events. Every callback lands in
 * reports, so its size shows how often the panel reported and not just what it holds.
 */
#include "design_system/file_picking/enhanced_file_picker.h"

#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_text.h"
#include "utils/exceptions.h"
#include "design_system/tests/design_fixture.h"
#include "utils/shared_task.h"
#include "vexa/ui/toasts.h"
#include "widgets/platform_file_drop_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

namespace talvo {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// PickedFileRef. Failed comparisons then print lines such as "a.pdf (10 bytes)".
void PrintTo(const PickedFileRef& file, std::ostream* out) {
  *out << file.name.toStdString() << " (" << file.sizeBytes << " bytes)";
}
}  // namespace talvo

namespace talvo::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;

// The open-file dialog: each call waits until the test answers it.
class FakePickerPort final : public FilePickerPort {
 public:
  // Records the arguments and then suspends on a new completer, which keeps the panel busy until
  // answer() is called. The future is held in a local, since answer() empties pending before it
  // completes.
  QCoro::Task<Answer> pickFiles(bool allowMultiple, std::optional<QStringList> extensions,
                                FilePickerMode mode) const override {
    ++calls;
    lastAllowMultiple = allowMultiple;
    lastExtensions = extensions;
    lastMode = mode;
    pending = Completer<Answer>();
    const SharedTask<Answer> answer = pending->future();
    co_return co_await answer;
  }
  // Needs a waiting pickFiles call, because pending is dereferenced unchecked. It is emptied
  // before completing: code resumed by complete() could open another dialog, and a later reset
  // would wipe out that call's completer.
  void answer(Answer paths) const {
    auto completer = *pending;
    pending.reset();
    completer.complete(std::move(paths));
  }
  // These are mutable because the port's interface is const, yet each call has to be recorded.
  mutable int calls = 0;
  mutable bool lastAllowMultiple = false;
  mutable std::optional<QStringList> lastExtensions;
  mutable FilePickerMode lastMode = FilePickerMode::any;
  mutable std::optional<Completer<Answer>> pending;
};

// A file service answering a fixed result, or throwing: for outcomes the real service
// cannot produce.
class StubFileService final : public FilePlatformService {
 public:
  // An empty result makes pickFiles throw instead of answering.
  explicit StubFileService(std::optional<PlatformResult<PickedFiles>> result)
      : result_(std::move(result)) {}
  // The co_return makes this a coroutine, so the exception is stored in the task and surfaces
  // where the caller awaits it, not at the call itself. The result is copied, which lets one stub
  // answer repeatedly.
  QCoro::Task<PlatformResult<PickedFiles>> pickFiles(FileSelectionRequest) const override {
    if (!result_) throw std::runtime_error("service down");
    co_return PlatformResult<PickedFiles>(*result_);
  }

 private:
  std::optional<PlatformResult<PickedFiles>> result_;
};

// Holds one panel in the test window, the fake port behind its file service, and the log of its
// reports. The registry is shared by the whole process, so it is reset both before and after each
// test.
class FilePicker : public DesignTest {
 public:
  void SetUp() override {
    DesignTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    PlatformCapabilitiesRegistry::resetForTesting();
    install(std::make_shared<DefaultFilePlatformService>(port));
  }
  void TearDown() override {
    PlatformCapabilitiesRegistry::resetForTesting();
    DesignTest::TearDown();
  }
  // Resets the registry before installing, so a test can swap the service while a panel already
  // exists.
  void install(std::shared_ptr<const FilePlatformService> files) {
    PlatformCapabilitiesRegistry::resetForTesting();
    auto record = std::make_shared<PlatformCapabilities>();
    record->files = std::move(files);
    PlatformCapabilitiesRegistry::install(record);
  }
  // The default limit is 50 * 1024 * 1024 = 52428800 bytes. Call this after any setting that the
  // panel should be built with, such as the text scale.
  void make(std::optional<std::int64_t> maxSize = 52428800) {
    picker = new EnhancedFilePicker(
        {FilePickerType::multiple, FileCategory::document,
         [this](const PickedFiles& files) { reports.push_back(files); },
         {QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"),
          QStringLiteral("txt")},
         maxSize, QStringLiteral("Add files")},
        host);
    column->addWidget(picker);
    show();
  }
  // Creates a file of exactly the given length by resizing it, without writing content. Opening
  // for writing truncates, so reusing a name within a test is fine.
  QString file(const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_TRUE(out.resize(size));
    return path;
  }
  void press() { vexa::ui::testing::tap(picker->actionButton()); }
  // Runs one complete dialog round. The ASSERT leaves only this helper, not the calling test, when
  // the press opened no dialog.
  void pick(const QStringList& paths) {
    press();
    ASSERT_TRUE(port->pending);
    std::vector<std::optional<QString>> answer(paths.begin(), paths.end());
    port->answer(std::move(answer));
    pumpEvents();
  }
  // Gives an empty string when no bar is showing, which lets a case expecting no message use the
  // same comparison as the others.
  QString snackText() const {
    QWidget* bar = vexa::ui::ToastHost::of(window.get()).currentSnackBar();
    if (!bar) return {};
    const auto* label = bar->findChild<QLabel*>();
    return label ? label->text() : QString();
  }

  QTemporaryDir dir;
  // Shared with the installed service, so the test can answer the dialog that the panel opened
  // through it.
  std::shared_ptr<FakePickerPort> port = std::make_shared<FakePickerPort>();
  EnhancedFilePicker* picker = nullptr;
  std::vector<PickedFiles> reports;
};

TEST_F(FilePicker, TwoQuickPressesOpenOneDialogAndTheButtonWaitsForIt) {
  make();
  press();
  press();
  EXPECT_EQ(port->calls, 1);
  EXPECT_TRUE(picker->isBusy());
  EXPECT_FALSE(picker->actionButton()->isEnabledForTaps());
  EXPECT_TRUE(findByKey<QWidget>(host, QStringLiteral("file-picker-progress"))->isVisible());
  // The request asks for several files of the panel's types, sorted for the dialog.
  EXPECT_TRUE(port->lastAllowMultiple);
  EXPECT_EQ(port->lastMode, FilePickerMode::custom);
  EXPECT_EQ(port->lastExtensions, (QStringList{QStringLiteral("doc"), QStringLiteral("docx"),
                                               QStringLiteral("pdf"), QStringLiteral("txt")}));

  const QString a = file(QStringLiteral("a.pdf"), 1536);
  port->answer(std::vector<std::optional<QString>>{a});
  pumpEvents();
  EXPECT_FALSE(picker->isBusy());
  EXPECT_TRUE(picker->actionButton()->isEnabledForTaps());
  EXPECT_FALSE(findByKey<QWidget>(host, QStringLiteral("file-picker-progress"))->isVisible());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (PickedFiles{{a, QStringLiteral("a.pdf"), 1536}}));
  // Another press must open a second dialog, which proves that the busy state was released. This
  // dialog stays unanswered, so teardown runs with a pick pending.
  press();
  EXPECT_EQ(port->calls, 2);
}

TEST_F(FilePicker, ANewPickReplacesTheFilesAndRemovingTheLastHidesTheStrip) {
  make();
  const QString a = file(QStringLiteral("a.pdf"), 10);
  const QString b = file(QStringLiteral("b.txt"), 20);
  pick({a, b});
  ASSERT_EQ(picker->files().size(), 2u);
  ASSERT_NE(picker->selectionStrip(), nullptr);
  EXPECT_TRUE(picker->selectionStrip()->isVisible());
  // With no text lookup installed the key itself is the text. It contains no {n}, so the expected
  // string stays "files_selected".
  EXPECT_EQ(findByKey<TalvoText>(host, QStringLiteral("file-picker-count"))->text(),
            QStringLiteral("files_selected").replace(QStringLiteral("{n}"), QStringLiteral("2")));

  const QString c = file(QStringLiteral("c.doc"), 30);
  pick({c});
  EXPECT_EQ(picker->files(), (PickedFiles{{c, QStringLiteral("c.doc"), 30}}));
  // Two picks give two reports: replacing the earlier files is one change, not a clearing followed
  // by an addition.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], picker->files());

  ASSERT_TRUE(vexa::ui::testing::tapKey(host, QStringLiteral("file-preview-remove-0")));
  pumpEvents();
  EXPECT_TRUE(picker->files().empty());
  EXPECT_EQ(picker->selectionStrip(), nullptr);
  // The holder stays in the widget tree and is merely hidden, while the strip pointer becomes
  // null.
  EXPECT_FALSE(findByKey<QWidget>(host, QStringLiteral("file-picker-strip-holder"))->isVisible());
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[2].empty());
}

TEST_F(FilePicker, RemovingOneOfSeveralAndClearingReportTheRest) {
  make();
  const QString a = file(QStringLiteral("a.pdf"), 10);
  const QString b = file(QStringLiteral("b.pdf"), 20);
  const QString c = file(QStringLiteral("c.pdf"), 30);
  pick({a, b, c});
  // Index 1 is b.pdf; a.pdf and c.pdf must remain in their order.
  ASSERT_TRUE(vexa::ui::testing::tapKey(host, QStringLiteral("file-preview-remove-1")));
  pumpEvents();
  EXPECT_EQ(reports.back(), (PickedFiles{{a, QStringLiteral("a.pdf"), 10},
                                         {c, QStringLiteral("c.pdf"), 30}}));
  ASSERT_TRUE(vexa::ui::testing::tapKey(host, QStringLiteral("file-picker-clear")));
  pumpEvents();
  EXPECT_TRUE(reports.back().empty());
  EXPECT_EQ(picker->selectionStrip(), nullptr);
}

TEST_F(FilePicker, OutcomesWithoutFilesShowTheirMessageInRed) {
  struct Case {
    const char* name;
    std::optional<PlatformResult<PickedFiles>> result;  // none: the service throws
    const char* message;                                // empty: no snack bar
  };
  const std::vector<Case> cases = {
      {"service throws", std::nullopt, "Could not select files."},
      {"empty success", PlatformResult<PickedFiles>::success({}), "No files were selected."},
      {"failure", PlatformResult<PickedFiles>::failure(QStringLiteral("file_too_large"),
                                                       QStringLiteral("Too big."), true),
       "Too big."},
      {"cancelled", PlatformResult<PickedFiles>::cancelled(), ""},
  };
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one window, so the previous bar has to go first. Otherwise the cancelled
    // case, which expects no bar, would still read "Too big." from the case before it.
    vexa::ui::ToastHost::of(window.get()).clearSnackBars();
    pumpEvents();
    // The panel was built before this service was installed, so the case passes only if the panel
    // looks the service up at each pick.
    install(std::make_shared<StubFileService>(c.result));
    press();
    pumpEvents();
    EXPECT_FALSE(picker->isBusy());
    EXPECT_TRUE(picker->actionButton()->isEnabledForTaps());
    EXPECT_EQ(snackText(), QString::fromUtf8(c.message));
    // Tests the first character: with an empty message there is no bar whose name could be read.
    if (*c.message) {
      QWidget* bar = vexa::ui::ToastHost::of(window.get()).currentSnackBar();
      EXPECT_EQ(bar->objectName(), QStringLiteral("file-picker-error"));
    }
    // The log is not cleared between cases, so this also covers the ones already run.
    EXPECT_TRUE(reports.empty());
  }
}

TEST_F(FilePicker, AnInvalidPickShowsTheServiceMessageAndKeepsTheFiles) {
  make();
  const QString a = file(QStringLiteral("a.pdf"), 10);
  pick({a});
  // At 10 bytes the file is far below the limit, so its extension is the only ground for refusal.
  pick({file(QStringLiteral("b.png"), 10)});
  EXPECT_EQ(snackText(), QStringLiteral("One or more selected files are invalid."));
  EXPECT_EQ(picker->files(), (PickedFiles{{a, QStringLiteral("a.pdf"), 10}}));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(FilePicker, DroppedFilesGoThroughThePickHandler) {
  make();
  const QString a = file(QStringLiteral("a.pdf"), 10);
  pick({a});
  const QString b = file(QStringLiteral("b.pdf"), 20);
  const QString c = file(QStringLiteral("notes.exe"), 20);

  // Sends a drag enter and then a drop straight to the drop target. sendEvent delivers
  // synchronously, so the mime data on the stack outlives both events.
  auto dropUrls = [this](const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(picker->dropTarget(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(picker->dropTarget(), &drop);
    pumpEvents();
  };
  dropUrls({b});
  EXPECT_EQ(picker->files(), (PickedFiles{{b, QStringLiteral("b.pdf"), 20}}));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], picker->files());

  // One file with a disallowed extension rejects the whole drop: a.pdf is not taken either, and
  // b.pdf from the earlier drop stays without a new report.
  dropUrls({a, c});
  EXPECT_EQ(snackText(), QStringLiteral("One or more dropped files are invalid."));
  EXPECT_EQ(picker->files(), (PickedFiles{{b, QStringLiteral("b.pdf"), 20}}));
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(FilePicker, ThePreviewStripGrowsWhenTextIsScaledAboveTwentyPixels) {
  struct Case {
    qreal scale;
    int height;
  };
  // The threshold is exclusive: 14 * 20/14 is 20 pixels and keeps 180, while 14 * 1.5 is 21 and
  // gives 220.
  for (const Case c : {Case{1.0, 180}, Case{20.0 / 14.0, 180}, Case{1.5, 220}}) {
    SCOPED_TRACE(c.scale);
    environment->setTextScaleFactor(c.scale);
    // The old panel must go, or the lookup by key could find its preview area instead of the new
    // one. On the first pass the pointer is null and the delete does nothing.
    delete picker;
    reports.clear();
    make();
    pick({file(QStringLiteral("a.pdf"), 10)});
    EXPECT_EQ(picker->previewStripHeight(), c.height);
    EXPECT_EQ(findByKey<QScrollArea>(host, QStringLiteral("file-picker-previews"))->height(),
              c.height);
  }
}

TEST_F(FilePicker, TheSubtitleNamesTheTypesAndABadRequestThrows) {
  make();
  const auto* subtitle = findByKey<TalvoText>(host, QStringLiteral("file-picker-subtitle"));
  EXPECT_EQ(subtitle->text(), QStringLiteral("allowed_extensions"));  // no lookup installed
  // Each of the two constructions has a single bad value, first the limit of -1 and then the
  // extension with a slash, so neither can hide the other.
  EXPECT_THROW(EnhancedFilePicker({FilePickerType::multiple, FileCategory::document, {},
                                   {QStringLiteral("pdf")}, -1, QString()}),
               ArgumentError);
  EXPECT_THROW(EnhancedFilePicker({FilePickerType::multiple, FileCategory::document, {},
                                   {QStringLiteral("a/b")}, std::nullopt, QString()}),
               ArgumentError);
}

// Both functions under test are static, so no window or fixture is needed.
TEST(FilePickerText, SizesAndIcons) {
  // The unit is chosen from the byte count before rounding: 1048575 is still below 1048576, so it
  // is divided by 1024 to 1023.999 and shown as "1024.0KB", not "1.0MB".
  const std::vector<std::pair<std::int64_t, const char*>> sizes = {
      {1, "1B"},          {1023, "1023B"},      {1024, "1.0KB"},
      {1536, "1.5KB"},    {1048575, "1024.0KB"}, {1048576, "1.0MB"},
      {52428800, "50.0MB"}};
  for (const auto& [bytes, text] : sizes) {
    EXPECT_EQ(EnhancedFilePicker::_formatBytes(bytes), QString::fromLatin1(text)) << bytes;
  }
  // Case is ignored and only the part after the last dot counts, so archive.tar.gz is judged by
  // gz. A name without a dot is matched whole: "pdf" gets the PDF icon, while "README" falls back
  // to the general one.
  const std::vector<std::pair<const char*, const char*>> icons = {
      {"REPORT.PDF", "pictureAsPdf"}, {"README", "insertDriveFile"},
      {"pdf", "pictureAsPdf"},        {"essay.docx", "description"},
      {"a.doc", "description"},       {"photo.JPeG", "imageFile"},
      {"anim.webp", "imageFile"},     {"clip.mov", "videoFile"},
      {"song.wav", "audioFile"},      {"notes.txt", "insertDriveFile"},
      {"archive.tar.gz", "insertDriveFile"}};
  for (const auto& [name, icon] : icons) {
    const QString role = EnhancedFilePicker::_iconForName(QString::fromLatin1(name));
    EXPECT_EQ(role, QString::fromLatin1(icon)) << name;
    // Each role name must also exist in the icon set, or the preview would have no icon to show.
    EXPECT_NE(vexa::ui::findIcon(role), nullptr) << icon;
  }
  EXPECT_EQ(toString(FilePickerType::multiple), QStringLiteral("FilePickerType.multiple"));
}

}  // namespace
}  // namespace talvo::testing
