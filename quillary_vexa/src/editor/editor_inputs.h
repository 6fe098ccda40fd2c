#pragma once

#include "chrome/editor_chrome.h"
#include "controller/controller_objects.h"
#include "model/loading.h"
#include "model/quillary_enum.h"
#include "utils/change_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quillary_vexa {

class QuillaryController;
class QuillaryNoteEditorPresentation;
class QuillaryUxStore;

enum class QuillaryEditorFailurePhase { opening, configuration, command, checkpoint, nativeState };

template <>
struct QuillaryEnumTraits<QuillaryEditorFailurePhase> {
  static constexpr const char* typeName = "QuillaryEditorFailurePhase";
  static constexpr std::array<const char*, 5> names{"opening", "configuration", "command",
                                                    "checkpoint", "nativeState"};
};

// The shape hold the engine is told once the document can take it.
struct QuillaryWritingConfiguration {
  std::chrono::milliseconds shapeHold{650};
  bool operator==(const QuillaryWritingConfiguration&) const = default;
};

// Layout widths of the editor; each is clamped where it is used.
struct QuillaryEditorUxConfiguration {
  double wideLayoutWidth = 900;
  double notesPanelWidth = 280;
  double wideNotesWidth = 700;
};

// A view the host supplies. It is a builder because the editor may show the same host view in
// more than one place, and builds it again when its inputs change.
using QuillaryHostView = std::function<QWidget*(QWidget* parent)>;

using QuillaryProgressHolder = talvo::ValueNotifier<QuillaryLoadingProgress>;

// Everything the host hands the editor; one record per host rebuild.
struct QuillaryEditorInputs {
  using ControllerCall = std::function<QCoro::Task<void>(QuillaryController&)>;

  QString title;
  QString applicationId = quillaryDesktopApplicationId();
  std::vector<QuillaryHostView> readerActions;
  ControllerCall onOpen;
  ControllerCall beforeClose;
  std::function<void()> afterClose;
  // Back while `onOpen` runs: the host ends its opening soon (a download it cancels); the
  // editor leaves once `onOpen` has returned.
  std::function<void()> cancelOpening;
  std::function<void()> retryOpening;  // empty: no "Retry opening"
  std::function<std::optional<QString>(const std::exception_ptr&)> errorMessage;
  std::function<void(const std::exception_ptr&, QuillaryEditorFailurePhase)> onFailure;
  std::shared_ptr<QuillaryProgressHolder> progress;
  QuillaryHostView status;
  bool showStatus = false;
  QuillaryHostView blockingOverlay;  // present: the editor is blocked
  QuillaryChromeConfiguration configuration;
  std::shared_ptr<QuillaryUxStore> uxStore;
  QuillaryEditorUxConfiguration uxConfiguration;
  QuillaryWritingConfiguration writingConfiguration;
};

// The note sheet's labels for the configuration's locale, in its accent colour.
QuillaryNoteEditorPresentation quillaryNoteEditorPresentation(
    const QuillaryChromeConfiguration& configuration);

}  // namespace quillary_vexa
