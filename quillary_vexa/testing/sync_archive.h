#pragma once

#include "controller/controller_objects.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace quillary_vexa::testing_support {

// A whole annotation archive as whole-archive sync checks it: magic and version, the source
// hash at 12, filler, and the trailer (the hex SHA-256 of everything before it). `fill`
// makes archives of the same size differ.
QByteArray syncArchive(const QString& source, char fill = 'a', qsizetype size = 200,
                       const QByteArray& magic = "QUILLARY", uint32_t version = 1);

// 64 lower-case hex digits made of one repeated digit, for heads and scopes in tests.
QString repeatedHash(char digit);

// A journal storage in memory: what is stored, every write, and a switch that fails writes.
class MemorySyncStorage : public QuillarySyncStorage {
 public:
  std::optional<QByteArray> stored;
  QList<QByteArray> writes;
  bool failWrites = false;

  QCoro::Task<std::optional<QByteArray>> read() override;
  QCoro::Task<void> write(QByteArray bytes) override;
};

}  // namespace quillary_vexa::testing_support
