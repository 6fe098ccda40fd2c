/*
 * Holds one source memory for the process and empties it on lifecycle, memory pressure and user
 * signals. The constructor subscribes to all three. The lifecycle and pressure callbacks carry
 * their own shared pointer to the memory, while the user callback goes through the holder, which
 * compares the new credentials with the last pair it saw.
 */
#include "platform/quillary/talvo_source_memory.h"

#include "controller/source_memory.h"
#include "platform/quillary/memory_pressure.h"
#include "platform/quillary/quillary_credentials.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include <QWidget>  // before the environment, whose inline members need it

#include "vexa/ui/environment.h"

#include <QObject>

namespace talvo {

MemoryPressureSource& TalvoQuillarySourceMemory::pressureSource() {
  static ProcMemoryPressureSource* pressure = new ProcMemoryPressureSource();
  return *pressure;
}

TalvoQuillarySourceMemory& TalvoQuillarySourceMemory::instance() {
  // Never destroyed: repositories may still hold the memory while the process ends.
  static TalvoQuillarySourceMemory* holder = new TalvoQuillarySourceMemory(
      AppBloc::userCubit(), vexa::ui::Environment::global(), pressureSource());
  return *holder;
}

TalvoQuillarySourceMemory::TalvoQuillarySourceMemory(UserCubit& users,
                                                     vexa::ui::Environment& environment,
                                                     MemoryPressureSource& pressure)
    : memory_(std::make_shared<quillary_vexa::QuillarySourceMemory>()),
      users_(users),
      context_(std::make_unique<QObject>()) {
  QObject::connect(&environment, &vexa::ui::Environment::lifecycleStateChanged, context_.get(),
                   [memory = memory_](vexa::ui::AppLifecycleState state) {
                     if (state != vexa::ui::AppLifecycleState::resumed &&
                         state != vexa::ui::AppLifecycleState::inactive)
                       memory->clear();
                   });
  pressureSubscription_ = pressure.onPressure([memory = memory_] { memory->clear(); });
  // Recorded before listening starts, so the first notification is compared with whoever is signed
  // in now. With nobody signed in both fields stay empty.
  if (auto credentials = quillaryCredentialsOf(users_.state())) {
    memberId_ = credentials->memberId;
    token_ = credentials->accessToken;
  }
  userSubscription_ = users_.listen([this](const std::optional<UserModel>&) { userChanged(); });
}

// Defaulted here because the header only declares QObject, and the unique_ptr needs the complete
// type to delete it.
TalvoQuillarySourceMemory::~TalvoQuillarySourceMemory() = default;

void TalvoQuillarySourceMemory::userChanged() {
  const std::optional<QuillaryCredentials> credentials = quillaryCredentialsOf(users_.state());
  const std::optional<QString> memberId =
      credentials ? std::optional(credentials->memberId) : std::nullopt;
  const std::optional<QString> token =
      credentials ? std::optional(credentials->accessToken) : std::nullopt;
  // A notification that leaves member and token alone keeps the memory. Signing out turns both
  // into nullopt, which counts as a change.
  if (memberId == memberId_ && token == token_) return;
  memory_->clear();
  memberId_ = memberId;
  token_ = token;
}

}  // namespace talvo
