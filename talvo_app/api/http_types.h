#pragma once

#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace talvo {

// Per-request values that stay on this side: they never travel to the server.
struct HttpRequestOptions {
  Json extra = Json::object();

  // {"sensitive": true}: the request's body, its failure texts and the server's replies to it
  // are kept out of logs, toasts and error envelopes.
  static HttpRequestOptions sensitive();

  // {"logReply": false}: the server's texts reach the caller, but its reply stays out of the
  // debug log (a sign-in reply can echo what the user typed).
  static HttpRequestOptions unloggedReply();
};

// True when the extra values hold "sensitive" equal to true.
bool isSensitiveRequest(const HttpRequestOptions& options);

// False when the extra values hold "logReply" equal to false.
bool isReplyLogged(const HttpRequestOptions& options);

// One part of a multipart form: a text field, or a file when `fileName` is set.
struct HttpFormPart {
  QString name;
  QByteArray content;
  std::optional<QString> fileName;
  QByteArray contentType;
};

struct HttpFormData {
  std::vector<HttpFormPart> parts;
  HttpFormData& addField(const QString& name, const QString& value);
  HttpFormData& addFile(const QString& name, const QString& fileName, QByteArray content,
                        QByteArray contentType = "application/octet-stream");
};

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// What the hooks see of a request on its way out.
struct HttpRequestRecord {
  QByteArray method;
  QUrl uri;
  HttpHeaderList headers;
  Json queryParameters = Json::object();
  Json data;  // the JSON body, a text for a form, or null
  HttpRequestOptions options;
  // The bearer token the request carried, kept to tell this session's 401 from an old one.
  std::optional<QString> bearerToken;

  bool hasHeader(const QByteArray& name) const;
};

// The redacted description of a request: the only form in which a request may be logged.
Json requestLogSnapshot(const HttpRequestRecord& request);

// A reply as the callers receive it: the status (none for failures that had no reply or
// were folded into the generic envelope) and the body (null when there was none).
struct HttpResponse {
  std::optional<int> statusCode;
  Json body;
};

using HttpProgress = std::function<void(double percent)>;

}  // namespace talvo
