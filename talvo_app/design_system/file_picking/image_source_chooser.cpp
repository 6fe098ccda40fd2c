/*
 * Shows a two-row bottom sheet, waits for the index that the tapped row closes it with, then runs
 * the matching path: the installed file service or the pushed capture page. Both paths are
 * coroutines giving the same result type, so the caller cannot tell them apart on success. They
 * throw when a service or the navigator is missing, and showImageSourceChooser turns whatever they
 * throw into one failure result.
 */
#include "design_system/file_picking/image_source_chooser.h"

#include "utils/exceptions.h"

#include "capabilities/platform_capabilities.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_settings.h"
#include "screens/camera/talvo_camera_capture_screen.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QPointer>
#include <QVBoxLayout>

namespace talvo {

namespace {

// Where the picture comes from; the sheet closes with the value's index.
enum class ImageSourceChoice { device = 0, camera = 1 };

// The route is looked up at the tap, not while the rows are built, because the holder has only
// just been created then. If no route is found, the tap does nothing.
QWidget* sourceRows(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(20, 0, 20, 0);
  const auto row = [holder](const QString& key, const char* textKey, const char* icon,
                            ImageSourceChoice choice) {
    auto* item = new TalvoSettingsRow({talvoUiText(QString::fromLatin1(textKey)),
                                       vexa::ui::findIcon(QString::fromLatin1(icon)), std::nullopt,
                                       std::nullopt, [holder, choice] {
                                         if (vexa::ui::Route* route = vexa::ui::Route::of(holder)) {
                                           route->close(static_cast<int>(choice));
                                         }
                                       }});
    item->setObjectName(key);
    return item;
  };
  column->addWidget(new TalvoSettingsGroup(
      {std::nullopt,
       {row(QStringLiteral("image-source-device"), "device_storage", "folder",
            ImageSourceChoice::device),
        row(QStringLiteral("image-source-camera"), "Camera", "camera", ImageSourceChoice::camera)}},
      holder));
  return holder;
}

PlatformResult<PickedFiles> selectionFailed(std::exception_ptr cause) {
  return PlatformResult<PickedFiles>::failure(QStringLiteral("image_selection_failed"),
                                              QStringLiteral("Could not select an image."), true,
                                              std::move(cause));
}

// The local shared pointer keeps the service alive while the dialog is open, even if other
// capabilities are installed meanwhile.
QCoro::Task<PlatformResult<PickedFiles>> fromDevice(FileSelectionRequest request) {
  const std::shared_ptr<const FilePlatformService> files =
      PlatformCapabilitiesRegistry::current().files;
  if (!files) throw StateError(QStringLiteral("The file service is missing."));
  auto picking = files->pickFiles(std::move(request));
  co_return co_await std::move(picking);
}

// The capabilities reference is read only before the co_await, so a record replaced while the
// capture page is open does not matter here.
QCoro::Task<PlatformResult<PickedFiles>> fromCamera(QPointer<QWidget> caller) {
  const PlatformCapabilities& capabilities = PlatformCapabilitiesRegistry::current();
  if (!capabilities.camera) throw StateError(QStringLiteral("The camera service is missing."));
  vexa::ui::Navigator* navigator = caller ? vexa::ui::Navigator::rootOf(caller) : nullptr;
  if (!navigator) throw StateError(QStringLiteral("No navigator for the capture page."));
  auto capturing =
      TalvoCameraCaptureScreen::push(navigator, capabilities.camera, capabilities.files);
  const std::optional<PickedFileRef> photo = co_await std::move(capturing);
  if (!photo) co_return PlatformResult<PickedFiles>::cancelled();
  co_return PlatformResult<PickedFiles>::success(PickedFiles{*photo});
}

}  // namespace

QCoro::Task<PlatformResult<PickedFiles>> showImageSourceChooser(QWidget* context,
                                                                FileSelectionRequest request) {
  // The widget may be destroyed while the sheet is open; the QPointer then turns null and the
  // choice is dropped as cancelled.
  QPointer<QWidget> caller(context);
  auto sheet = AppDialogs::showSheet(context, &sourceRows, vexa::ui::findIcon(u"image"),
                                     talvoUiText(QStringLiteral("select_image")));
  const QVariant chosen = co_await std::move(sheet);
  // Validity must be tested before toInt: an invalid QVariant converts to 0, which is the index of
  // device, so a dismissed sheet would open the file dialog.
  if (!caller || !chosen.isValid()) co_return PlatformResult<PickedFiles>::cancelled();
  std::optional<PlatformResult<PickedFiles>> result;
  std::exception_ptr error;
  try {
    if (chosen.toInt() == static_cast<int>(ImageSourceChoice::camera)) {
      auto capturing = fromCamera(caller);
      result = co_await std::move(capturing);
    } else {
      auto picking = fromDevice(std::move(request));
      result = co_await std::move(picking);
    }
  } catch (...) {
    error = std::current_exception();
  }
  // The result is empty only when the chosen path threw, so error is set whenever it is used here.
  if (!result) co_return selectionFailed(error);
  co_return PlatformResult<PickedFiles>(*result);
}

}  // namespace talvo
