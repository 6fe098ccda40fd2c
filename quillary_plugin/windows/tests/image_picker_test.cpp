#include "windows/image_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <thread>

#include "windows/tests/image_fixtures.h"

namespace quillary::windows {
namespace {

// Runs `action` on the dialog once it is up inside the picker's nested event loop.
void whenDialogShows(std::function<void(QFileDialog&)> action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (dialog && dialog->isVisible()) {
        poll->stop();
        poll->deleteLater();
        action(*dialog);
        return;
      }
    }
  });
  poll->start(10);
}

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    file_ = QDir(dir_.path()).filePath("photo.png");
    QFile out(file_);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(testing::encodeAs(QImage(2, 2, QImage::Format_RGB32), "png"));
  }
  QTemporaryDir dir_;
  QString file_;
  QWidget owner_;
};

TEST_F(PickerTest, AChosenFileReturnsItsPath) {
  ImagePicker picker;
  whenDialogShows([this](QFileDialog& dialog) {
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.nameFilters(),
              QStringList{"Images (*.png *.jpg *.jpeg *.webp *.bmp *.tif *.tiff *.gif)"});
    // The dialog ignores a file chosen while its name field has the focus.
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) edit->clearFocus();
    dialog.selectFile(file_);
    static_cast<QDialog&>(dialog).accept();  // public in the base, dispatched to the dialog
  });
  EXPECT_EQ(picker.show(&owner_), std::optional<std::string>(QFile::encodeName(file_).toStdString()));
}

TEST_F(PickerTest, RejectingOrCancellingReturnsNone) {
  ImagePicker picker;
  whenDialogShows([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(picker.show(&owner_), std::nullopt);
  // Another command handled inside the dialog's loop cancels it.
  whenDialogShows([&picker](QFileDialog&) { picker.cancel(); });
  EXPECT_EQ(picker.show(&owner_), std::nullopt);
  picker.cancel();  // nothing shown: harmless
}

TEST(ImagePickerThread, OffThePlatformThreadItIsRefused) {
  std::string failure;
  std::thread worker([&] { failure = testing::failureOf([] { ImagePicker picker; }); });
  worker.join();
  EXPECT_EQ(failure, "Windows image picker requires a platform STA thread");
}

}  // namespace
}  // namespace quillary::windows
