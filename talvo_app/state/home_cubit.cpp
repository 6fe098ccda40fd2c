/*
 * Loads the home catalogue and merges what the device stores into it. A load clears the held lists
 * if the account's scope changed, awaits the reply, unpacks both envelopes, adds local folders and
 * then local books to its own copies, and swaps those in just before HomeSuccess. Each load takes
 * a number from requestCounter_, so a reply overtaken by a newer load or an account switch is
 * dropped without a state change. addBook edits the held lists and the store directly, without a
 * request.
 */
#include "state/home_cubit.h"

#include "api/api.h"
#include "api/toast_kind.h"
#include "models/shared_value_helper.h"
#include "repository/catalogue_repositories.h"
#include "utils/debug_log.h"
#include "utils/exceptions.h"

namespace talvo {

namespace {

QString orNull(const std::optional<qint64>& value) {
  return value ? QString::number(*value) : QStringLiteral("null");
}

// The subject's locally added books; a stored value that does not read counts as none.
QList<Books> localBooksOf(qint64 moduleId, qint64 subjectId) {
  try {
    return SharedValueHelper::getBooks(moduleId, subjectId).value_or(QList<Books>());
  } catch (...) {
    debugLog(QStringLiteral("Error parsing local books: ") + errorText(std::current_exception()));
    return {};
  }
}

}  // namespace

QList<Subjects> readLocalFoldersLeniently(qint64 moduleId) {
  try {
    return SharedValueHelper::getLocalSubjects(moduleId);
  } catch (...) {
    debugLog(QStringLiteral("Error parsing local subjects: ") +
             errorText(std::current_exception()));
    return {};
  }
}

HomeCubit::HomeCubit(std::function<std::optional<UserModel>()> currentUser)
    : Cubit(HomeLoading{}, QStringLiteral("HomeCubit")), currentUser_(std::move(currentUser)) {}

// A user with id 7, facility 2 and no academic year gives "7|2|null"; nobody signed in gives the
// same text as a user with all three values absent.
QString HomeCubit::scopeOf(const std::optional<UserModel>& user) {
  if (!user) return QStringLiteral("null|null|null");
  return orNull(user->id) + QLatin1Char('|') + orNull(user->facilityId) + QLatin1Char('|') +
         orNull(user->academicYearId);
}

// The user is asked for again here, so an account switch during the wait shows even if no new load
// has started.
bool HomeCubit::isStale(int request, const QString& scope) const {
  return isClosed() || request != requestCounter_ || scopeOf(currentUser_()) != scope;
}

void HomeCubit::failLoad(const QString& message) {
  showToast(message, ToastKind::error);
  if (!modules_.isEmpty()) {
    // Moves the page out of HomeLoading and back to the lists it already had.
    emitState(HomeSuccess{});
  } else {
    emitState(HomeError{message});
  }
}

QCoro::Task<void> HomeCubit::onLoad() {
  // Expires if the holder is destroyed during the wait. It has to be tested before isStale, which
  // reads members.
  std::weak_ptr<int> alive = alive_;
  const int request = ++requestCounter_;
  const std::optional<UserModel> user = currentUser_();
  const QString scope = scopeOf(user);
  // On the first load scope_ is still empty, which differs from every scope text, even
  // "null|null|null".
  if (scope != scope_) {
    banners_.clear();
    modules_.clear();
    scope_ = scope;
  }
  emitState(HomeLoading{});
  std::optional<qint64> facilityId = user ? user->facilityId : std::nullopt;
  std::optional<qint64> academicYearId = user ? user->academicYearId : std::nullopt;
  Json body = co_await Api::requestHome(facilityId, academicYearId);
  if (alive.expired() || isStale(request, scope)) co_return;

  std::map<HomeDataKeys, ResultApiModel> envelopes;
  try {
    envelopes = readHomeEnvelopes(body);
  } catch (...) {
    // A banner or module that cannot be read fails the whole load like a refused request.
    debugLog(QStringLiteral("home: unreadable reply: ") + errorText(std::current_exception()));
    failLoad(QStringLiteral("Something went wrong"));
    co_return;
  }
  const ResultApiModel& bannerEnvelope = envelopes.at(HomeDataKeys::banner);
  const ResultApiModel& moduleEnvelope = envelopes.at(HomeDataKeys::modules);
  if (bannerEnvelope.error || moduleEnvelope.error) {
    failLoad(bannerEnvelope.message.isEmpty() ? QStringLiteral("Something went wrong")
                                              : bannerEnvelope.message);
    co_return;
  }

  QList<BannerModel> banners =
      bannerEnvelope.listDataAs<BannerModel>().value_or(QList<BannerModel>());
  QList<ModuleModel> modules =
      moduleEnvelope.listDataAs<ModuleModel>().value_or(QList<ModuleModel>());
  for (ModuleModel& module : modules) {
    // Folders go in before the book loop so that they get their books too: 3 subjects from the
    // reply and 2 local folders mean 5 lookups.
    module.subjects.append(readLocalFoldersLeniently(module.id));
    for (Subjects& subject : module.subjects) {
      subject.books.append(localBooksOf(module.id, subject.id));
    }
  }
  if (isStale(request, scope)) co_return;
  banners_ = std::move(banners);
  modules_ = std::move(modules);
  emitState(HomeSuccess{});
}

// With the lists emptied first, a failed reload ends in HomeError instead of falling back to the
// old catalogue.
QCoro::Task<void> HomeCubit::reinitialize() {
  banners_.clear();
  modules_.clear();
  co_await onLoad();
}

// The book is stored even when the loops find no such module or subject among those held; a later
// load merges it once that subject is present.
void HomeCubit::addBook(const Books& book, qint64 moduleId, qint64 subjectId) {
  for (ModuleModel& module : modules_) {
    if (module.id != moduleId) continue;
    for (Subjects& subject : module.subjects) {
      if (subject.id != subjectId) continue;
      subject.books.append(book);
      break;
    }
    break;
  }
  SharedValueHelper::saveBooks(moduleId, subjectId, book);
  emitState(HomeSuccess{});
}

}  // namespace talvo
