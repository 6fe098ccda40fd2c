#pragma once

// The app's process-wide holders made fresh for a test over a fake backend: the tests of the
// session flow and of the pages over the app's holders start from here.

#include "api/api.h"
#include "api/http_manager.h"
#include "fake_backend/fake_backend.h"
#include "models/shared_value_helper.h"
#include "models/user_session_store.h"
#include "state/app_bloc.h"
#include "state/application_cubit.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"

#include <memory>

namespace talvo::testing {

// Memory preferences and secure storage, no user, an HTTP manager for `backend` that trusts
// its CA (installed for the API; the caller keeps it while the holders use it), and the
// application's holders reset. AppBloc is left to configure.
inline std::unique_ptr<HTTPManager> freshAppHolders(const fake_backend::FakeBackend& backend) {
  SharedValueHelper::init(std::make_shared<MemoryPreferencesStore>(),
                          std::make_shared<MemorySecureStorage>());
  UserDataValue::instance().clearMemory();
  HTTPManager::Settings settings;
  settings.backendOrigin = QString::fromStdString(backend.origin());
  settings.extraCaFile = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
  auto manager = std::make_unique<HTTPManager>(settings);
  Api::setHttpManagerForTesting(manager.get());
  AppBloc::resetForTesting();
  ApplicationCubit::resetProcessValuesForTesting();
  return manager;
}

}  // namespace talvo::testing
