// libFuzzer target over the offline store's sealed files: the input is written as a file and
// read back through the store's reader with a fixed store key and binding. A file that is not
// one of ours is refused with talvo::TalvoOfflineException or talvo::FormatException; one
// that opens holds 1 to `largest` bytes.
#include <unistd.h>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "platform/quillary/fuzz/offline_fuzz_key.h"
#include "platform/quillary/talvo_offline_exception.h"
#include "platform/quillary/talvo_offline_files.h"
#include "utils/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvo;
  // One scratch file per process, removed when the process ends.
  static const struct Scratch {
    QString path =
        QDir::tempPath() + QStringLiteral("/offline_file_fuzz.") + QString::number(getpid());
    ~Scratch() { QFile::remove(path); }
  } scratch;
  const QString& path = scratch.path;
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  constexpr qint64 largest = 65536;
  try {
    const QByteArray plain = readOfflineSealed(path, offlineFuzzKey(), offlineFuzzData(), largest);
    if (plain.isEmpty() || plain.size() > largest) std::abort();
  } catch (const TalvoOfflineException&) {
  } catch (const FormatException&) {
  }
  return 0;
}
