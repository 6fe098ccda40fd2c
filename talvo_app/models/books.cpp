/*
 * Reads books from JSON that may spell several keys in snake_case or camelCase, and writes them in
 * snake_case. fromJson takes ownership and transport from its caller, while fromLocalJson works
 * them out from the record and then delegates to it. toJson stores both choices so that
 * fromLocalJson can restore them.
 */
#include "models/books.h"

#include "models/model_json.h"

namespace talvo {

using namespace model_json;

namespace {

QString pickString(const Json& json, std::string_view snake, std::string_view camel) {
  const Picked picked = pickMember(json, {snake, camel});
  return picked.value ? asString(*picked.value, picked.key) : QString();
}

bool isRemote(const Json& json, std::string_view key) {
  const Json* value = presentMember(json, key);
  // The type test must come first, as get_ref throws on a value that is not a string.
  return value && value->is_string() && value->get_ref<const std::string&>() == "remote";
}

}  // namespace

Books Books::fromJson(const Json& json, BookAnnotationOwnership ownership,
                      BookPdfTransport transport) {
  asObject(json, "book");
  Books book;
  book.id = readInt(json, "id");
  book.name = readString(json, "name");
  book.coverImage = pickString(json, "cover_image", "coverImage");
  book.description = stringOr(json, "description", QString());
  book.price = stringOr(json, "price", QString());
  book.createdAt = pickString(json, "created_at", "createdAt");
  book.updatedAt = pickString(json, "updated_at", "updatedAt");
  const Picked canOpen = pickMember(json, {"can_open", "canOpen"});
  // With neither spelling found, the missing case is left to readBool under the snake_case key.
  book.canOpen = canOpen.value ? readBool(json, canOpen.key) : readBool(json, "can_open");
  book.pdfFile = pickString(json, "pdf_file", "pdfFile");
  const Picked subject = pickMember(json, {"subjects_id", "subject_id", "subjectId"});
  // -1 stands for no subject, and toJson writes it out like a real id.
  book.subjectId = subject.value ? asInt(*subject.value, subject.key) : -1;
  book.pdfData = pickString(json, "pdf_data", "pdfData");
  book.pdfTransport = transport;
  book.annotationOwnership = ownership;
  return book;
}

Books Books::fromLocalJson(const Json& json) {
  // Checked before delegating because isRemote looks up members first.
  asObject(json, "book");
  return fromJson(
      json,
      isRemote(json, "annotation_ownership") ? BookAnnotationOwnership::remote
                                             : BookAnnotationOwnership::local,
      isRemote(json, "pdf_transport") ? BookPdfTransport::remote : BookPdfTransport::local);
}

Json Books::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = text(name);
  json["cover_image"] = text(coverImage);
  json["description"] = text(description);
  json["can_open"] = canOpen;
  json["pdf_file"] = text(pdfFile);
  json["price"] = text(price);
  json["created_at"] = text(createdAt);
  json["updated_at"] = text(updatedAt);
  json["subject_id"] = subjectId;
  json["pdf_data"] = text(pdfData);
  // isRemote matches the exact word "remote", so the enum names written here must keep that
  // spelling.
  json["pdf_transport"] = text(enumName(pdfTransport));
  json["annotation_ownership"] = text(enumName(annotationOwnership));
  return json;
}

}  // namespace talvo
