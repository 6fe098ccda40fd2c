#pragma once

#include "models/banner_model.h"
#include "models/books.h"
#include "models/module_model.h"
#include "models/user_model.h"
#include "utils/cubit.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace talvo {

struct HomeLoading {};
struct HomeSuccess {};  // the data is read from the holder
struct HomeError {
  QString message;
};
using HomeState = std::variant<HomeLoading, HomeSuccess, HomeError>;

// The home page's banners and modules, with the student's local folders and locally added
// books merged in. A reply counts only while no newer request started and the account is
// the same. Every emission is new: HomeSuccess after addBook must reach the page.
class HomeCubit : public Cubit<HomeState, AlwaysNew> {
 public:
  // `currentUser` answers the signed-in user (the user holder's state).
  explicit HomeCubit(std::function<std::optional<UserModel>()> currentUser);

  QCoro::Task<void> onLoad();
  QCoro::Task<void> reinitialize();
  // Adds the book to the subject shown and stores it under the subject's local books.
  void addBook(const Books& book, qint64 moduleId, qint64 subjectId);

  const QList<BannerModel>& banners() const { return banners_; }
  const QList<ModuleModel>& modules() const { return modules_; }

  // "<user id>|<facility id>|<academic year id>", "null" for each absent value.
  static QString scopeOf(const std::optional<UserModel>& user);

 private:
  bool isStale(int request, const QString& scope) const;
  // The error toast; the catalogue held stays on screen, HomeError only without one.
  void failLoad(const QString& message);

  std::function<std::optional<UserModel>()> currentUser_;
  int requestCounter_ = 0;
  std::optional<QString> scope_;
  QList<BannerModel> banners_;
  QList<ModuleModel> modules_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The module's local folders as the home page shows them: a stored value that does not
// read gives none (and a debug line).
QList<Subjects> readLocalFoldersLeniently(qint64 moduleId);

}  // namespace talvo
