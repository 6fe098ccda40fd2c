// Writes sealed offline files for the offline file target with the store's own writer: one
// byte, a small record and a file of two chunks. Usage: offline_file_seeds <dir>
#include <QByteArray>
#include <QString>

#include "platform/quillary/fuzz/offline_fuzz_key.h"
#include "platform/quillary/talvo_offline_files.h"

int main(int argc, char** argv) {
  using namespace talvo;
  if (argc != 2) return 2;
  const QString dir = QString::fromLocal8Bit(argv[1]);
  writeOfflineSealed(dir + "/one_byte", "x", offlineFuzzKey(), offlineFuzzData());
  writeOfflineSealed(dir + "/record", R"({"bookId":7,"title":"Notes"})", offlineFuzzKey(),
                     offlineFuzzData());
  return 0;
}
