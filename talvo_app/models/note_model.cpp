/*
 * Reads a notebook leniently, writes it back and works out when it was last edited. Reading
 * converts scalars of other types to text instead of rejecting them, so an unexpected type in one
 * field does not lose the note.
 */
#include "models/note_model.h"

#include "models/iso_time.h"
#include "models/model_json.h"

namespace talvo {

using namespace model_json;

namespace {

QString lenientText(const Json& json, std::string_view key) {
  const Json* value = presentMember(json, key);
  return value ? textForm(*value) : QString();
}

bool isPinnedValue(const Json* value) {
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  // Compared as a double, so 1 and 1.0 both pin the note while 0 and 2 do not.
  if (value->is_number()) return value->get<double>() == 1.0;
  return value->is_string() && value->get_ref<const std::string&>() == "1";
}

}  // namespace

NoteModel NoteModel::fromJson(const Json& json) {
  asObject(json, "note");
  NoteModel note;
  bool parsed = false;
  // Going through text lets 5 and "5" share one path; 5.0 becomes "5.0", does not parse as a whole
  // number and gives 0.
  const qint64 id = lenientText(json, "id").toLongLong(&parsed, 10);
  note.id = parsed ? id : 0;
  note.pdfFile = lenientText(json, "pdf_file");
  note.coverImage = lenientText(json, "cover_image");
  // A null "created_at_iso" also falls back to "created_at". toJson writes the chosen text under
  // "created_at" alone.
  note.createdAt = presentMember(json, "created_at_iso") ? lenientText(json, "created_at_iso")
                                                         : lenientText(json, "created_at");
  note.updatedAt = lenientText(json, "updated_at");
  note.title = lenientText(json, "title");
  note.isPinned = isPinnedValue(presentMember(json, "is_pinned"));
  return note;
}

Json NoteModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["pdf_file"] = text(pdfFile);
  json["cover_image"] = text(coverImage);
  json["created_at"] = text(createdAt);
  json["updated_at"] = text(updatedAt);
  json["title"] = text(title);
  json["is_pinned"] = isPinned;
  return json;
}

std::optional<QDateTime> NoteModel::editedAt() const {
  if (auto updated = parseIsoTime(updatedAt)) return updated;
  return parseIsoTime(createdAt);
}

}  // namespace talvo
