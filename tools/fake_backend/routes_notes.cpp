/*
 * Lists, opens and renames a member's notes, and stores annotations for notes and books. Handlers
 * that address one note go through ownNote, which returns a pointer into the shared state, so
 * edits made through it are kept. Input is validated completely before anything is changed.
 * Changing a note also refreshes its updatedAt, which decides its place in the list.
 */
#include <algorithm>
#include <string>

#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

constexpr size_t kMaxXfdfBytes = 10 * 1024 * 1024;

// Returns null alike for a malformed id, an unknown id and a note of another member; callers
// answer 404 to all three.
Note* ownNote(RouteContext& context, const std::string& idText) {
  auto id = parseId(idText);
  if (!id) return nullptr;
  auto it = context.state.notes.find(*id);
  if (it == context.state.notes.end() || it->second.memberId != context.memberId) return nullptr;
  return &it->second;
}

Reply listNotes(const Request&, RouteContext& context) {
  std::vector<const Note*> mine;
  for (const auto& [id, n] : context.state.notes)
    if (n.memberId == context.memberId) mine.push_back(&n);
  // Pinned first, then the most recently edited.
  std::stable_sort(mine.begin(), mine.end(), [](const Note* a, const Note* b) {
    if (a->pinned != b->pinned) return a->pinned;
    // Notes with equal timestamps keep the order in which the state lists them, because the sort
    // is stable.
    return a->updatedAt > b->updatedAt;
  });
  Json list = Json::array();
  for (const auto* n : mine) list.push_back(viewsOf(context).note(*n));
  return ok("Notes retrieved.", Json{{"notes", list}});
}

Reply openNote(const Request& request, RouteContext& context) {
  auto id = request.queryParam("id");
  // A missing or empty id is a field error, whereas an id that is present but malformed falls
  // through to the 404 below.
  if (!id || id->empty()) return invalidField("id", "The id field is required.");
  Note* note = ownNote(context, *id);
  if (!note) return notFound("Note not found.");
  return ok("Note retrieved.", viewsOf(context).note(*note));
}

Reply updateMetadata(const Request& request, RouteContext& context) {
  Note* note = ownNote(context, request.pathParam("id"));
  if (!note) return notFound("Note not found.");
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto title = check.optionalText("title", 255);
  auto pinned = check.optionalBoolean("is_pinned");
  if (!check.ok()) return check.reply();
  if (title) {
    // sourceTitle() is read before title is overwritten, so fileTitle is taken from the note as it
    // stood before the rename.
    note->fileTitle = note->sourceTitle();
    note->title = *title;
  }
  if (pinned) note->pinned = *pinned;
  // A body with neither field succeeds but leaves updatedAt alone, so the note does not move up in
  // the list.
  if (title || pinned) note->updatedAt = nowIso();
  return ok("Note updated.", viewsOf(context).note(*note));
}

// The older annotation upload: a multipart form of text fields.
Reply saveAnnotations(const Request& request, RouteContext& context) {
  Json errors = Json::object();
  // Records a missing part and still returns what it found, so all four fields can be checked
  // before replying. An empty pdf_data is accepted and stores empty annotations; the other three
  // must have content.
  auto field = [&](const char* name) -> const FormPart* {
    const FormPart* p = request.part(name);
    if (!p || (p->content.empty() && std::string(name) != "pdf_data"))
      errors[name] = Json::array({std::string("The ") + name + " field is required."});
    return p;
  };
  const FormPart* xfdf = field("pdf_data");
  const FormPart* member = field("member_id");
  const FormPart* book = field("book_id");
  const FormPart* isNote = field("is_note");
  // The check on each part is guarded, since field() may have returned null or an empty part whose
  // error is already recorded. The size limit is inclusive: exactly 10 MiB passes.
  if (xfdf && xfdf->content.size() > kMaxXfdfBytes)
    errors["pdf_data"] = Json::array({"The pdf data is too large."});
  if (member && !member->content.empty() && !parseId(member->content))
    errors["member_id"] = Json::array({"The member id must be an integer."});
  if (book && !book->content.empty() && !parseId(book->content))
    errors["book_id"] = Json::array({"The book id must be an integer."});
  if (isNote && !isNote->content.empty() && isNote->content != "0" && isNote->content != "1")
    errors["is_note"] = Json::array({"The is note field must be 0 or 1."});
  if (!errors.empty()) return invalid(errors);
  // No errors means that all four parts exist and both ids parse, so the dereferences from here on
  // need no guard.
  if (*parseId(member->content) != context.memberId)
    return forbidden("Annotations can only be saved for your own account.");
  int id = *parseId(book->content);
  // With is_note set to "1", book_id carries the id of a note and is looked up among the member's
  // own notes, not among the books.
  if (isNote->content == "1") {
    Note* note = ownNote(context, book->content);
    if (!note) return notFound("Note not found.");
    note->xfdf = xfdf->content;
    note->updatedAt = nowIso();
    return ok("Annotations saved.", viewsOf(context).note(*note));
  }
  auto it = context.state.books.find(id);
  if (it == context.state.books.end()) return notFound("Book not found.");
  Member& m = signedIn(context);
  if (!context.state.canOpen(m, it->second))
    return forbidden("You do not have access to this book.");
  // Book annotations are kept per member and per book, and an upload replaces the previous text as
  // a whole.
  m.bookAnnotations[id] = xfdf->content;
  return ok("Annotations saved.", viewsOf(context).book(it->second, m));
}

}  // namespace

void addNoteRoutes(RouteTable& routes) {
  const std::string v1 = kV1;
  // The app marks the notebook calls sensitive: titles and notes are personal.
  routes.add("GET", v1 + "/notes", kMemberSensitive, listNotes);
  routes.add("GET", v1 + "/notes/open", kMemberSensitive, openNote);
  routes.add("POST", v1 + "/notes/{id}/metadata", kMemberSensitive, updateMetadata);
  routes.add("POST", v1 + "/books/update", kMember, saveAnnotations);
}

}  // namespace talvo::fake_backend
