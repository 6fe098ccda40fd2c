/*
 * Turns one file request into a checked selection. The picker is asked through a port, an answer
 * of the wrong shape is refused before any file is looked at, and the remaining entries are
 * validated one after another. The outcome is all or nothing: one bad entry discards those already
 * accepted. Dismissal is kept apart from failure.
 */
#include "platform/files/file_platform_service.h"

#include <algorithm>

namespace talvo {

namespace {

PlatformResult<PickedFiles> selectionInvalid() {
  return PlatformResult<PickedFiles>::failure(QStringLiteral("file_selection_invalid"),
                                              QStringLiteral("The file selection is invalid."),
                                              true);
}

}  // namespace

DefaultFilePlatformService::DefaultFilePlatformService(std::shared_ptr<const FilePickerPort> port,
                                                       const FileSystemProbe& probe)
    : port_(std::move(port)), probe_(&probe) {}

QCoro::Task<PlatformResult<PickedFiles>> DefaultFilePlatformService::pickFiles(
    FileSelectionRequest request) const {
  QStringList sorted = request.allowedExtensions();
  // The sorted copy makes the dialog's filter independent of the request's order: jpg, jpeg, png
  // becomes jpeg, jpg, png.
  std::sort(sorted.begin(), sorted.end());  // QString compares by UTF-16 code units
  std::optional<QStringList> extensions;
  FilePickerMode mode = FilePickerMode::any;
  if (!sorted.isEmpty()) {
    extensions = sorted;
    mode = FilePickerMode::custom;
  }
  // Keep what the coroutine uses alive past the awaits.
  const std::shared_ptr<const FilePickerPort> port = port_;
  const FileSystemProbe* probe = probe_;

  FilePickerPort::Answer answer;
  try {
    // A throw from the port becomes a failure result, so callers need not catch picker errors.
    answer = co_await port->pickFiles(request.allowMultiple(), extensions, mode);
  } catch (...) {
    co_return PlatformResult<PickedFiles>::failure(
        QStringLiteral("file_picker_failed"), QStringLiteral("Could not open the file picker."),
        true);
  }
  if (!answer) co_return PlatformResult<PickedFiles>::cancelled();
  // An empty list is invalid, not cancelled; only an absent answer means dismissal.
  if (answer->empty() || (!request.allowMultiple() && answer->size() != 1)) {
    co_return selectionInvalid();
  }
  // Runs to the end before validation starts, so a blank last entry stops every probe, and the
  // later dereference always finds a value.
  for (const auto& entry : *answer) {
    if (!entry || entry->trimmed().isEmpty()) co_return selectionInvalid();
  }

  PickedFiles accepted;
  std::optional<QString> firstFailure;
  for (const auto& entry : *answer) {
    const PlatformResult<PickedFileRef> result =
        co_await FileValidator::validate(*entry, request, *probe);
    if (const auto* success = result.asSuccess()) {
      accepted.push_back(success->value);
    } else if (!firstFailure) {
      // The first failure in the dialog's order supplies the code; later entries are still
      // validated.
      const auto* failure = result.asFailure();
      firstFailure = failure ? failure->code : QStringLiteral("file_selection_invalid");
    }
  }
  if (firstFailure) {
    co_return PlatformResult<PickedFiles>::failure(
        *firstFailure, QStringLiteral("One or more selected files are invalid."), true);
  }
  co_return PlatformResult<PickedFiles>::success(std::move(accepted));
}

std::shared_ptr<const FilePlatformService> defaultFilePlatformService() {
  static const std::shared_ptr<const FilePlatformService> service =
      std::make_shared<DefaultFilePlatformService>(std::make_shared<PluginFilePickerPort>());
  return service;
}

}  // namespace talvo
