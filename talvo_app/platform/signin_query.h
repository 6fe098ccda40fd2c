#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace talvo {

// The parameters of a URI query, every value kept, decoded as a form query ('+' is a space).
// Nothing when the percent-encoding is broken or does not decode to UTF-8.
using QueryParameters = std::vector<std::pair<QString, QString>>;
std::optional<QueryParameters> parseSignInQuery(const QByteArray& rawQuery);

std::vector<QString> queryValues(const QueryParameters& query, const QString& name);
int distinctQueryNames(const QueryParameters& query);

}  // namespace talvo
