#pragma once

#include "models/base_result.h"
#include "models/books.h"

#include <QList>
#include <QString>

#include <optional>

namespace talvo {

// A subject of a module; with `isLocal` set, a folder the student made on this computer.
class Subjects {
 public:
  qint64 id = 0;
  QString name;
  QString coverImage;
  QString createdAt;
  QString updatedAt;
  QList<Books> books;
  QString onlinePrice = QStringLiteral("0");
  qint64 moduleId = 0;
  std::optional<qint64> booksCount;
  QString description;
  bool isLocal = false;

  // A server subject: its books are server books.
  static Subjects fromJson(const Json& json);
  // A stored local folder: its books are stored books.
  static Subjects fromLocalJson(const Json& json);
  Json toJson() const;

  struct Changes {
    std::optional<QList<Books>> books = std::nullopt;
    std::optional<QString> name = std::nullopt;
    std::optional<QString> updatedAt = std::nullopt;
  };
  // A copy with the given values, every other field copied.
  Subjects copyWith(const Changes& changes) const;

  bool operator==(const Subjects&) const = default;
};

// A module of the catalogue: it holds subjects.
class ModuleModel : public BaseResult {
 public:
  qint64 id = 0;
  QString name;
  QString coverImage;  // image URL
  QString createdAt;
  QString updatedAt;
  QList<Subjects> subjects;

  static ModuleModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const ModuleModel&) const = default;
};

}  // namespace talvo
