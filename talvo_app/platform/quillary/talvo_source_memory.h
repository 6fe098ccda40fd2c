#pragma once

#include "reader_errors/quillary_errors.h"
#include "utils/listener_list.h"

#include <QString>

#include <memory>
#include <optional>

class QObject;

namespace quillary_vexa {
class QuillarySourceMemory;
}
namespace vexa::ui {
class Environment;
}

namespace talvo {

class MemoryPressureSource;
class UserCubit;

// The process's source memory, emptied whenever the signed-in member or token changes, the
// app leaves the foreground (hidden or paused; resumed and inactive keep it) and the system
// reports memory pressure. Every reader repository gets its `memory`.
class TalvoQuillarySourceMemory {
 public:
  // Over AppBloc's user holder, the global environment and the Linux pressure file; created
  // on first use and kept for the process.
  static TalvoQuillarySourceMemory& instance();
  // The process's memory pressure signal, shared with the source prefetch.
  static MemoryPressureSource& pressureSource();

  TalvoQuillarySourceMemory(UserCubit& users, vexa::ui::Environment& environment,
                            MemoryPressureSource& pressure);
  ~TalvoQuillarySourceMemory();
  TalvoQuillarySourceMemory(const TalvoQuillarySourceMemory&) = delete;
  TalvoQuillarySourceMemory& operator=(const TalvoQuillarySourceMemory&) = delete;

  const std::shared_ptr<quillary_vexa::QuillarySourceMemory>& memory() const { return memory_; }

 private:
  void userChanged();

  std::shared_ptr<quillary_vexa::QuillarySourceMemory> memory_;
  UserCubit& users_;
  std::optional<QString> memberId_;
  std::optional<QString> token_;
  Subscription userSubscription_;
  Subscription pressureSubscription_;
  std::unique_ptr<QObject> context_;  // ends the lifecycle connection with the holder
};

}  // namespace talvo
