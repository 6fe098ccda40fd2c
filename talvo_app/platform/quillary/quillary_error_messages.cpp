/*
 * Chooses the Arabic text for an error held in an exception pointer. The error is rethrown
 * internally to learn its type, then passed down a fixed chain of rules in which the screen's
 * context can outrank the type. Errors of the editor engine have their own chain, which also works
 * alone and gives no text for other types. Failures on leaving the book use a separate pair of
 * texts, and a small coroutine awaits the screen's preparation for closing.
 */
#include "platform/quillary/quillary_error_messages.h"

#include "controller/native_command.h"
#include "model/localization.h"
#include "monitoring/reader_failure_diagnostics.h"
#include "platform/quillary/talvo_offline_exception.h"
#include "platform/quillary/talvo_offline_store.h"
#include "reader_errors/quillary_errors.h"
#include "utils/exceptions.h"

namespace talvo {
namespace {

// The texts are Arabic and must be decoded as UTF-8; the Latin-1 wrappers below are for plain
// ASCII codes only.
QString u8(const char* text) { return QString::fromUtf8(text); }

const char* const kRevoked = "انتهت صلاحية الوصول. ملاحظاتك المحفوظة محليًا محفوظة لحسابك.";
const char* const kSyncConflictReview =
    "ملاحظات هذا الجهاز تحتاج مراجعة قبل المزامنة. لم نستبدلها. اختر «الحلول» للحفظ محليًا أو مراجعة السحابة.";
const char* const kSyncSetUp =
    "تعذّر تجهيز المزامنة. الكتاب مفتوح وملاحظاتك الحالية لم تُستبدل. أعد محاولة المزامنة.";
// `{count}` is returned unfilled, so whoever shows the text has to put the number in.
const char* const kLegacyUnsupported =
    "بعض التعليقات القديمة تحتاج دعمًا إضافيًا للترحيل ({count} تعليق). النسخة الأصلية لم تتغيّر.";
const char* const kLegacyUnreadable = "تعذّر قراءة التعليقات القديمة بأمان. احتفظنا بالنسخة الأصلية للمراجعة.";
const char* const kSyncConflict = "هناك نسخة أخرى من الملاحظات. احتفظنا بتعديلاتك دون استبدالها.";
const char* const kUpdateRequired =
    "حدّث Talvo لآخر إصدار على هذا الجهاز لفتح أحدث ملاحظاتك ومزامنتها. ملاحظاتك محفوظة. ثبّت التحديث فوق النسخة الحالية.";
const char* const kMigrationRequired = "هذا الكتاب يحتاج ترحيل تعليقاته القديمة أولًا ({count}). لم نغيّر ملاحظاتك.";
const char* const kUnavailable = "قارئ Quillary غير مفعّل على الخادم بعد.";
const char* const kRevisionConflict = "نسخة الكتاب أو الملاحظات تغيّرت. تعديلاتك محفوظة للمراجعة.";
const char* const kAccount = "تعذّر تأكيد صلاحية حسابك لهذا الكتاب.";
const char* const kConnect = "تعذّر الاتصال بالكتاب. حاول مرة أخرى.";
const char* const kDownloadTooSlow =
    "توقّف تنزيل الكتاب لأنه استغرق وقتًا طويلًا. تحقّق من اتصالك بالإنترنت ثم أعد فتح الكتاب.";
const char* const kOpen = "تعذّر فتح الكتاب. حاول إعادة فتحه. ملف الكتاب وملاحظاتك لم تتغيّر.";
const char* const kAction = "تعذّر إكمال هذه الخطوة. حاول مرة أخرى.";
const char* const kLocalSave = "تعذّر إكمال الحفظ. احتفظ بالكتاب مفتوحًا وأعد المحاولة.";
const char* const kClipboard = "لا يوجد نص في الحافظة للصقه.";
const char* const kRender = "تعذّر عرض بعض الملاحظات. حاول مرة أخرى.";

// Gives the error as an `E`, or null for another type. Catching by reference also matches classes
// derived from `E` and does not slice them.
template <typename E>
const E* as(const std::exception_ptr& error) {
  // Rethrowing a null exception pointer is undefined behaviour, so "no error" ends here.
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const E& typed) {
    return &typed;  // the exception object lives as long as `error`
  } catch (...) {
  }
  return nullptr;
}

// The book's download ran out of time, stalled or crawling.
bool downloadTimedOut(const QuillaryAccessException& error) {
  const std::optional<QuillaryTransportDiagnostic>& diagnostic = error.diagnostic();
  // All three parts must match. A deadline on any operation other than `source` falls through to
  // `accessText` and reads as a connection problem.
  return error.code() == QLatin1String("network_failed") && diagnostic &&
         diagnostic->operation == QuillaryTransportOperation::source &&
         (diagnostic->failure == QuillaryTransportFailure::deadline ||
          diagnostic->failure == QuillaryTransportFailure::receiveTimeout);
}

QString accessText(const QString& code) {
  if (code == QLatin1String("update_required")) return u8(kUpdateRequired);
  if (code == QLatin1String("migration_required")) return u8(kMigrationRequired);
  if (code == QLatin1String("unavailable")) return u8(kUnavailable);
  if (code == QLatin1String("revision_conflict")) return u8(kRevisionConflict);
  if (code == QLatin1String("access_denied") || code == QLatin1String("authentication_changed"))
    return u8(kAccount);
  // Every other code ends here, "invalid_manifest" and a "network_failed" that was no download
  // timeout included.
  return u8(kConnect);
}

// A missing key and a value that is not a string both give an empty text, which matches none of
// the words compared below.
QString stringEntry(const vexa::EncodableMap& map, const char* key) {
  auto found = map.find(vexa::EncodableValue(std::string(key)));
  if (found == map.end()) return {};
  if (const auto* text = std::get_if<std::string>(&found->second)) return QString::fromStdString(*text);
  return {};
}

// True only if the code, the phase and the reason all fit; a platform error with one of these
// codes but other details keeps its usual text.
bool localRecoveryStorageFailure(const PlatformException& error) {
  const QString& code = error.code();
  if (code != QLatin1String("native_editor_state") && code != QLatin1String("quillary_error") &&
      code != QLatin1String("quillary"))
    return false;
  // Kept in a local because `map` points into it.
  const vexa::EncodableValue details = quillary_vexa::platformDetails(error);
  const auto* map = std::get_if<vexa::EncodableMap>(&details);
  if (!map || stringEntry(*map, "phase") != QLatin1String("local_recovery")) return false;
  const QString reason = stringEntry(*map, "reason");
  return reason == QLatin1String("local_key") || reason == QLatin1String("local_storage");
}

// The engine found no room on the device for the notes.
bool outOfSpace(const std::exception_ptr& error) {
  const auto* platform = as<PlatformException>(error);
  // The whole message is compared, so the wording must stay equal to the engine's. An absent
  // message does not match.
  return platform &&
         platform->platformMessage() == QLatin1String("Device out of space for private recovery");
}

}  // namespace

QString talvoLeaveFailureMessage(const std::exception_ptr& error) {
  return outOfSpace(error) ? u8(kTalvoLeaveOutOfSpace) : u8(kTalvoLeaveUnsaved);
}

// The order of the rules matters. A broken offline copy comes before revoked access, and both come
// before sync. The type rules follow, and the general texts are left for what no type rule caught.
QString talvoQuillaryErrorMessage(const std::exception_ptr& error,
                                  const TalvoQuillaryErrorContext& context) {
  // A download whose file fails its check is damaged: the book file on the server is not.
  if (as<TalvoOfflineException>(error) || (context.offlineCopy && isUnreadableOfflineFile(error)))
    return u8(kTalvoOfflineCopyFailure);
  if (context.revoked) return u8(kRevoked);
  // Exception pointers are equal only when they refer to the same exception object. The conflict
  // that stopped sync set-up gets the review text here; a later conflict is another object and
  // gets the shorter text further down.
  if (context.syncFailed && error && error == context.syncError) {
    // A book opened on a full disk cannot store its notes yet: that is what the student reads.
    if (outOfSpace(error)) return u8(kTalvoOutOfSpace);
    return as<QuillarySyncConflict>(error) ? u8(kSyncConflictReview) : u8(kSyncSetUp);
  }
  if (const auto* xfdf = as<QuillaryXfdfError>(error)) {
    // Only the start of the code is compared, so longer codes with this prefix count as
    // unsupported too.
    return xfdf->code().startsWith(QLatin1String("unsupported_legacy")) ? u8(kLegacyUnsupported)
                                                                        : u8(kLegacyUnreadable);
  }
  if (as<QuillarySyncConflict>(error)) return u8(kSyncConflict);
  if (const auto* access = as<QuillaryAccessException>(error)) {
    return downloadTimedOut(*access) ? u8(kDownloadTooSlow) : accessText(access->code());
  }
  // Until sync is ready, an error left over from the typed rules reads as a failure to open the
  // book, even if it came from the engine. Only the "sync" phase goes on to the engine's texts; an
  // empty phase does not.
  if (!context.syncReady && context.openingPhase != QLatin1String("sync")) return u8(kOpen);
  return quillaryNativeErrorMessage(error).value_or(u8(kAction));
}

// A full device and a full book are recognised by their message first, because the diagnostic
// classes below would give a less exact text.
std::optional<QString> quillaryNativeErrorMessage(const std::exception_ptr& error) {
  const auto* platform = as<PlatformException>(error);
  if (!platform) return std::nullopt;
  if (outOfSpace(error)) return u8(kTalvoOutOfSpace);
  // A whole-archive book that is full says so and what to do; the screen's texts put it in the
  // student's language.
  if (const std::optional<QString>& message = platform->platformMessage(); message) {
    // A null result means the message is not about the notes budget, and the search goes on.
    if (const char* full = quillary_vexa::quillaryNotesBudgetText(*message))
      return QString::fromUtf8(full);
  }
  const QString diagnostic = ReaderFailureDiagnostics::classify(*platform).diagnostic;
  if (diagnostic == QLatin1String("local_save_failed") || localRecoveryStorageFailure(*platform))
    return u8(kLocalSave);
  if (diagnostic == QLatin1String("clipboard_empty")) return u8(kClipboard);
  if (diagnostic == QLatin1String("ink_render_failed") || diagnostic == QLatin1String("image_render_failed"))
    return u8(kRender);
  // An unknown platform error still gets a text, so an empty result means only that the error was
  // of another type.
  return u8(kAction);
}

// The callable is taken by value so that it lives in this coroutine's frame: if it is a lambda
// coroutine, its captures must outlast its suspensions. A failure of the preparation passes
// through the `co_await` to the caller.
QCoro::Task<void> prepareQuillaryClose(std::function<QCoro::Task<void>()> preparation) {
  QCoro::Task<void> prepared = preparation();
  co_await std::move(prepared);
}

}  // namespace talvo
