#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace talvo {

// What the reader screen knows when it turns an error into a text.
struct TalvoQuillaryErrorContext {
  bool revoked = false;
  bool syncReady = false;
  bool syncFailed = false;
  std::exception_ptr syncError;  // the error kept when sync set-up failed
  QString openingPhase;          // empty: none yet
  bool offlineCopy = false;      // the book was opened from its download
};

// The Arabic source text for an error of the reader screen: the first rule that applies wins.
// Texts may hold "{count}", the number of older annotations.
QString talvoQuillaryErrorMessage(const std::exception_ptr& error,
                                  const TalvoQuillaryErrorContext& context);

// The text for an engine error that came over the editor channel as a platform error; none for
// any other error.
std::optional<QString> quillaryNativeErrorMessage(const std::exception_ptr& error);

// The one close policy between the editor and the reader screen: the screen's preparation runs
// to its end before the editor closes the engine; its failure keeps the editor open.
QCoro::Task<void> prepareQuillaryClose(std::function<QCoro::Task<void>()> preparation);

// The offline copy's failure text (Arabic source) and its English text.
inline constexpr const char* kTalvoOfflineCopyFailure =
    "تعذّر فتح النسخة المحفوظة دون إنترنت. يمكنك تنزيل الكتاب مرة أخرى، وملاحظاتك محفوظة.";
inline constexpr const char* kTalvoOfflineCopyFailureEnglish =
    "The offline copy could not be opened. You can download the book again; your notes are kept.";

}  // namespace talvo
