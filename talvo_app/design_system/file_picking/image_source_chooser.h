#pragma once

#include "platform/files/file_platform_service.h"

#include <qcoro/qcorotask.h>

class QWidget;

namespace talvo {

// Asks whether a picture comes from a file on the device or from the camera, in a bottom sheet
// over `context`'s window. The device path answers the file service's result for `request`;
// the camera path pushes the capture page and answers its photo as a one-file success (the
// page checks photos with its own request). A closed sheet or a page left without a photo
// answers cancelled; an error on either path "image_selection_failed".
QCoro::Task<PlatformResult<PickedFiles>> showImageSourceChooser(QWidget* context,
                                                                FileSelectionRequest request);

}  // namespace talvo
