#include "platform/quillary/talvo_legacy_import.h"

#include "controller/controller.h"
#include "utils/exceptions.h"

namespace talvo {
namespace {

enum class Refusal { none, placement, other };

// How the engine refused the records: the two refusals of a record's place, or any other.
// A channel or session failure is no refusal of the records and passes on.
Refusal refusalOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlatformException& refusal) {
    if (refusal.code() != QLatin1String("quillary_error")) throw;
    const QString message = refusal.platformMessage().value_or(QString());
    return message == QLatin1String("Legacy ink extends outside the visible page") ||
                   message == QLatin1String("Invalid legacy ink record")
               ? Refusal::placement
               : Refusal::other;
  }
  return Refusal::other;
}

QCoro::Task<std::optional<QByteArray>> send(quillary_vexa::QuillaryController& controller,
                                            quillary_vexa::QuillaryXfdfInkMigration migration,
                                            QByteArray sourceBytes, bool always) {
  if (always) {
    QCoro::Task<QByteArray> preparing = controller.prepareLegacyInk(std::move(migration), std::move(sourceBytes));
    co_return co_await std::move(preparing);
  }
  QCoro::Task<std::optional<QByteArray>> preparing =
      controller.prepareLegacyInkIfNeeded(std::move(migration), std::move(sourceBytes));
  co_return co_await std::move(preparing);
}

}  // namespace

QCoro::Task<TalvoLegacyImport> talvoImportLegacyInk(quillary_vexa::QuillaryController& controller,
                                                    quillary_vexa::QuillaryXfdfInkMigration migration,
                                                    QByteArray sourceBytes, bool always) {
  TalvoLegacyImport result;
  Refusal refusal = Refusal::none;
  try {
    QCoro::Task<std::optional<QByteArray>> sending = send(controller, migration, sourceBytes, always);
    result.archive = co_await std::move(sending);
    co_return result;
  } catch (...) {
    refusal = refusalOf(std::current_exception());
  }
  std::optional<std::vector<quillary_vexa::QuillaryLegacyPage>> pages;
  if (refusal == Refusal::placement) {
    // Only then are the pages asked for: most books' notes all lie on them. Pages the engine
    // cannot give leave the refusal standing, so the book still opens.
    try {
      QCoro::Task<std::vector<quillary_vexa::QuillaryLegacyPage>> measuring =
          controller.legacyPageGeometry(sourceBytes);
      pages = co_await std::move(measuring);
    } catch (const TypeError&) {
      // An answer that cannot be read gives no pages either.
    } catch (...) {
      (void)refusalOf(std::current_exception());  // passes on all but the engine's refusal
    }
  }
  if (pages) {
    const quillary_vexa::QuillaryXfdfInkMigration placed = migration.onPages(*pages);
    if (placed.strokes().size() < migration.strokes().size()) {
      try {
        QCoro::Task<std::optional<QByteArray>> sending = send(controller, placed, sourceBytes, always);
        result.archive = co_await std::move(sending);
        result.partial = true;
        co_return result;
      } catch (...) {
        (void)refusalOf(std::current_exception());  // passes on all but the engine's refusal
      }
    }
  }
  result.refused = true;
  co_return result;
}

}  // namespace talvo
