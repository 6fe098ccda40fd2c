#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>

namespace quillary_vexa {

// Where whole-archive sync keeps its journal: the controller's own sync journal, or the
// journal the engine keeps beside an object-store session. Writes are compare-and-swap on the
// digest of the last read or write, so a journal must be read before it is written.
class QuillarySyncStorage {
 public:
  virtual ~QuillarySyncStorage() = default;
  // The stored journal, or nothing when none exists.
  virtual QCoro::Task<std::optional<QByteArray>> read() = 0;
  virtual QCoro::Task<void> write(QByteArray bytes) = 0;
};

}  // namespace quillary_vexa
