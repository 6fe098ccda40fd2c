#pragma once

#include <optional>
#include <string>

#include "fake_backend/reader_state.h"
#include "fake_backend/routes.h"

namespace talvo::fake_backend {

// The document a reader route names, or the reply that refuses it.
struct ResolvedDocument {
  ReaderDocumentKey key;
  std::optional<ReaderDocumentView> view;
  std::optional<Reply> refusal;
};

// 404 for a missing document or another member's note, 403 for a book the member may not
// open.
ResolvedDocument resolveDocument(const Request& request, RouteContext& context,
                                 const std::string& kind);
// {"document_id", "member_id"}.
Json documentHeader(const ResolvedDocument& r);

// Version 3 for object documents: manifest, head, history, uploads and object fetches.
void addReaderObjectRoutes(RouteTable& routes, const std::string& kind);

}  // namespace talvo::fake_backend
