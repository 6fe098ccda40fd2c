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

// The text for a failed save or close on leaving the book (Arabic source): which notes stay
// only in memory, and that Back again leaves.
QString talvoLeaveFailureMessage(const std::exception_ptr& error);

// Texts of a device with no room left for the notes (Arabic source).
inline constexpr const char* kTalvoOutOfSpace =
    "هذا الجهاز ممتلئ. ملاحظاتك الأخيرة محفوظة ما دام Talvo مفتوحًا؛ أفرغ بعض المساحة لتُحفظ.";
inline constexpr const char* kTalvoLeaveOutOfSpace =
    "هذا الجهاز ممتلئ، فتعذّر حفظ ملاحظاتك الأخيرة. الملاحظات المكتوبة منذ آخر حفظ تبقى حتى يُغلق "
    "Talvo فقط؛ أفرغ بعض المساحة لتُحفظ. اضغط رجوع مرة أخرى للخروج.";
inline constexpr const char* kTalvoLeaveUnsaved =
    "تعذّر حفظ ملاحظاتك الأخيرة على هذا الجهاز. الملاحظات المكتوبة منذ آخر حفظ تبقى حتى يُغلق Talvo "
    "فقط. اضغط رجوع مرة أخرى للخروج.";

// The one close policy between the editor and the reader screen: the screen's preparation runs
// to its end before the editor closes the engine; its failure keeps the editor open.
QCoro::Task<void> prepareQuillaryClose(std::function<QCoro::Task<void>()> preparation);

// The offline copy's failure text (Arabic source) and its English text.
inline constexpr const char* kTalvoOfflineCopyFailure =
    "تعذّر فتح النسخة المحفوظة دون إنترنت. يمكنك تنزيل الكتاب مرة أخرى، وملاحظاتك محفوظة.";
inline constexpr const char* kTalvoOfflineCopyFailureEnglish =
    "The offline copy could not be opened. You can download the book again; your notes are kept.";

}  // namespace talvo
