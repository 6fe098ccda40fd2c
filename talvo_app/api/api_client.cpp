/*
 * Provides the HTTP manager behind the requests, preferring an override to the default one built
 * on first use.
 */
#include "api/api.h"

namespace talvo {

namespace {

// Returned by reference so that the setter can replace the stored pointer.
HTTPManager*& overrideSlot() {
  static HTTPManager* manager = nullptr;
  return manager;
}

}  // namespace

HTTPManager& Api::httpManager() {
  if (auto* manager = overrideSlot()) return *manager;
  static HTTPManager* instance = new HTTPManager();  // lives for the process, never closed
  return *instance;
}

void Api::setHttpManagerForTesting(HTTPManager* manager) { overrideSlot() = manager; }

Json Api::nullResultBody() {
  Json body = Json::object();
  body["error"] = true;
  body["success"] = false;
  body["message"] = "Network error";
  body["data"] = Json::object();
  return body;
}

}  // namespace talvo
