// The file picking panel with two files and a drag over it, and the image source sheet, in a
// real window under Xvfb, in English and Arabic; the screenshots land in the build folder.

#include "capabilities/platform_capabilities.h"
#include "design_system/file_picking/enhanced_file_picker.h"
#include "design_system/file_picking/image_source_chooser.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "localization/translate.h"
#include "platform/files/tests/file_test_support.h"
#include "testing/qt_test_support.h"
#include "theme/talvo_fonts.h"
#include "theme/talvo_theme.h"
#include "theme/talvo_typography.h"
#include "utils/shared_task.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/testing/ui_test_support.h"
#include "widgets/platform_file_drop_target.h"

#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvo::testing {
namespace {

// Answers every dialog with the paths it was given.
class FixedPickerPort final : public FilePickerPort {
 public:
  explicit FixedPickerPort(QStringList paths) : paths_(std::move(paths)) {}
  // Ignores the filters and finishes without suspending, so a tap on the picker button needs no
  // further step to get its files. The list is copied into each answer, so the port can serve
  // repeated dialogs.
  QCoro::Task<Answer> pickFiles(bool, std::optional<QStringList>, FilePickerMode) const override {
    std::vector<std::optional<QString>> answer(paths_.begin(), paths_.end());
    co_return Answer(std::move(answer));
  }

 private:
  QStringList paths_;
};

// Plays the whole scenario for one locale, from installing the services to removing them again. It
// returns void because the ASSERT macros need that; a failed one leaves only this function, not
// the test that calls it.
void shoot(const QString& locale, const std::shared_ptr<const vexa::AssetBundle>& assets) {
  auto translate = std::make_shared<Translate>(Locale(locale), assets);
  // The texts are loaded before the object becomes current, since the widgets built below look up
  // their labels while they are constructed.
  ASSERT_TRUE(runTask(translate->load()));
  Translate::setCurrent(translate);

  QTemporaryDir dir;
  // Real files of about 2.3 MiB and 47 KiB in a temporary folder, which is deleted when dir goes
  // out of scope.
  const QStringList paths{writeSizedFile(dir, QStringLiteral("Anatomy lecture 3.pdf"), 2411724),
                          writeSizedFile(dir, QStringLiteral("Revision notes.docx"), 48230)};
  PlatformCapabilitiesRegistry::resetForTesting();
  auto record = std::make_shared<PlatformCapabilities>();
  record->files =
      std::make_shared<DefaultFilePlatformService>(std::make_shared<FixedPickerPort>(paths));
  PlatformCapabilitiesRegistry::install(record);

  auto window = std::make_unique<QWidget>();
  window->resize(900, 760);
  auto* environment = new vexa::ui::Environment(window.get());
  environment->setReducedMotion(true);
  environment->setLocale(locale);
  environment->setScope(window.get());
  environment->attachWindow(window.get());
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  auto* navigator = new vexa::ui::Navigator(window.get());
  column->addWidget(navigator);
  // Filled in by the route's builder, which captures it by reference, and checked for null once
  // the window has been shown.
  EnhancedFilePicker* picker = nullptr;
  navigator->push(std::make_unique<vexa::ui::PageRoute>([&picker](QWidget* parent) {
    auto* page = new QWidget(parent);
    // The palette's window colour is painted only because the page fills its own background.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF2, 0xF8));
    page->setPalette(palette);
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(24, 24, 24, 24);
    picker = new EnhancedFilePicker({FilePickerType::multiple,
                                     FileCategory::document,
                                     {},
                                     {QStringLiteral("pdf"), QStringLiteral("doc"),
                                      QStringLiteral("docx"), QStringLiteral("txt")},
                                     52428800,
                                     talvoUiText(QStringLiteral("select_files_to_add"))},
                                    page);
    pageColumn->addWidget(picker);
    // The stretch takes the spare height, so the picker stays at the top of the page.
    pageColumn->addStretch(1);
    return page;
  }));
  window->show();
  pumpFor(std::chrono::milliseconds(200));
  ASSERT_NE(picker, nullptr);

  // The tap goes through the real file service to the fixed port, so one dialog brings in both
  // files.
  vexa::ui::testing::tap(picker->actionButton());
  pumpFor(std::chrono::milliseconds(100));
  ASSERT_EQ(picker->files().size(), 2u);
  // The drag event keeps only a pointer to this data, so it has to stay alive while the drag is
  // being handled.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(paths[0])});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The event goes straight to the drop target, with no drag in the window system. No drop
  // follows, so the panel is pictured in its dragging state with the same two files.
  QCoreApplication::sendEvent(picker->dropTarget(), &enter);
  pumpFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(picker->dropTarget()->isDragging());
  // The locale is part of the name, giving file_panel_en.png and file_panel_ar.png, so the second
  // run does not overwrite the first.
  const QString panel = QStringLiteral(TALVO_SCREENSHOT_DIR "/file_panel_%1.png").arg(locale);
  EXPECT_FALSE(vexa::ui::testing::screenshot(window.get(), panel).isNull());
  EXPECT_TRUE(QFileInfo::exists(panel));
  // Ends the drag, so its marking does not show behind the sheet in the next picture.
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(picker->dropTarget(), &leave);

  auto choice = vexa::ui::testing::observe(
      showImageSourceChooser(picker, FileSelectionRequest::create(false, {QStringLiteral("png")})));
  pumpFor(std::chrono::milliseconds(300));
  const QString sheet = QStringLiteral(TALVO_SCREENSHOT_DIR "/image_source_%1.png").arg(locale);
  EXPECT_FALSE(vexa::ui::testing::screenshot(window.get(), sheet).isNull());
  EXPECT_TRUE(QFileInfo::exists(sheet));
  // Closes the sheet with no row chosen; the task must still finish and not leave its caller
  // waiting.
  navigator->pop();
  pumpFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(choice->done);

  // The widgets go first, while the services and texts they may use still exist. The short pump
  // then lets pending deletions and events run before the globals are cleared.
  window.reset();
  pumpFor(std::chrono::milliseconds(50));
  PlatformCapabilitiesRegistry::resetForTesting();
  Translate::setCurrent(nullptr);
}

TEST(FilePickingWindow, ScreenshotsInEnglishAndArabic) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  vexa::ui::testing::ensureApplication();
  auto assets = std::make_shared<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
  // The registry lives on this stack frame and is published as a global instance, so the instance
  // is cleared again before the function returns.
  vexa::ui::IconRegistry icons(assets.get());
  vexa::ui::IconRegistry::setInstance(&icons);
  // The fonts must be loaded before the application font below names their family.
  EXPECT_EQ(loadTalvoFonts(*assets), QString::fromLatin1(kTalvoFontFamily));
  QApplication::setFont(myThemeData().textTheme.bodyMedium.font());
  shoot(QStringLiteral("en"), assets);
  shoot(QStringLiteral("ar"), assets);
  vexa::ui::IconRegistry::setInstance(nullptr);
}

}  // namespace
}  // namespace talvo::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Leaves before any test runs, with a status that differs from the 0 of a pass and the 1 of a
  // failed run, so a caller can tell that there was no display.
  if (!std::getenv("DISPLAY")) return 77;
  return RUN_ALL_TESTS();
}
