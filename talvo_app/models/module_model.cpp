/*
 * Reads and writes the catalogue tree of modules, subjects and books. Each level reads its own
 * fields and hands its child list to the reader of the level below, and writing goes down the same
 * way. Server subjects and stored folders share readSubject, which differs between them only in
 * how the books are read.
 */
#include "models/module_model.h"

#include "models/model_json.h"

namespace talvo {

using namespace model_json;

namespace {

Subjects readSubject(const Json& json, bool local) {
  asObject(json, "subject");
  Subjects subject;
  subject.id = readInt(json, "id");
  subject.name = readString(json, "name");
  subject.coverImage = readString(json, "cover_image");
  subject.createdAt = readString(json, "created_at");
  subject.updatedAt = readString(json, "updated_at");
  // Books::fromJson has two defaulted parameters. Defaults are lost when a function is passed by
  // address, so the lambda is needed to call it with the JSON alone; fromLocalJson takes one
  // argument and can be passed directly.
  subject.books = local ? readListOf<Books>(json, "books", &Books::fromLocalJson)
                        : readListOf<Books>(json, "books",
                                            [](const Json& book) { return Books::fromJson(book); });
  subject.onlinePrice = stringOr(json, "online_price", QStringLiteral("0"));
  subject.moduleId = readInt(json, "module_id");
  // Taken as received, not counted from the books read above; it stays empty when missing or null.
  subject.booksCount = readOptionalInt(json, "books_count");
  subject.description = stringOr(json, "description", QString());
  // This flag comes from the JSON and does not follow the `local` parameter, which affects only
  // the books.
  subject.isLocal = boolOr(json, "is_local", false);
  return subject;
}

}  // namespace

Subjects Subjects::fromJson(const Json& json) { return readSubject(json, false); }

Subjects Subjects::fromLocalJson(const Json& json) { return readSubject(json, true); }

// Writes the keys that readSubject reads, so a rename must be made in both places.
Json Subjects::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = text(name);
  json["cover_image"] = text(coverImage);
  json["created_at"] = text(createdAt);
  json["online_price"] = text(onlinePrice);
  json["updated_at"] = text(updatedAt);
  json["module_id"] = moduleId;
  json["books"] = listToJson(books);
  json["books_count"] = integer(booksCount);
  json["description"] = text(description);
  json["is_local"] = isLocal;
  return json;
}

// An empty optional keeps the old value, while a set one replaces it even when its content is
// empty: an empty `books` list clears the books.
Subjects Subjects::copyWith(const Changes& changes) const {
  Subjects copy = *this;
  if (changes.books) copy.books = *changes.books;
  if (changes.name) copy.name = *changes.name;
  if (changes.updatedAt) copy.updatedAt = *changes.updatedAt;
  return copy;
}

ModuleModel ModuleModel::fromJson(const Json& json) {
  asObject(json, "module");
  ModuleModel module;
  module.id = readInt(json, "id");
  module.name = readString(json, "name");
  module.coverImage = readString(json, "cover_image");
  module.createdAt = readString(json, "created_at");
  module.updatedAt = readString(json, "updated_at");
  // Goes through Subjects::fromJson, so books inside a module are read as server books.
  module.subjects = readListOf<Subjects>(json, "subjects", &Subjects::fromJson);
  return module;
}

Json ModuleModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = text(name);
  json["cover_image"] = text(coverImage);
  json["created_at"] = text(createdAt);
  json["updated_at"] = text(updatedAt);
  json["subjects"] = listToJson(subjects);
  return json;
}

}  // namespace talvo
