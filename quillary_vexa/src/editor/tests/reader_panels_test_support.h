#pragma once

// Engine replies and helpers shared by the tests of the search bar, the selection bar and the
// page and notes navigators.

#include "editor_test_support.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

namespace quillary_vexa::testing {

// A "search" reply with one match on each of `pages`.
inline V searchReply(const std::vector<int64_t>& pages, bool truncated = false, const char* token = "results-1") {
  vexa::EncodableList matches;
  for (int64_t page : pages) matches.push_back(V(codecMap({{"page", V(page)}, {"excerpt", V(std::string("match"))}})));
  return V(codecMap({{"token", V(std::string(token))}, {"matches", V(matches)}, {"truncated", V(truncated)}}));
}

inline std::string hexId(int n) {
  std::string id(32, '0');
  const std::string tail = std::to_string(n);
  id.replace(32 - tail.size(), tail.size(), tail);
  return id;
}

struct NoteRow {
  const char* kind;
  int64_t page;
  const char* excerpt;
  bool locked = false;
};

// An "annotationQuery" reply with `rows` (bookmarks carry no object id).
inline V notesReply(const std::vector<NoteRow>& rows, int64_t revision = 1, int64_t total = -1, bool truncated = false) {
  vexa::EncodableList entries;
  int n = 0;
  for (const NoteRow& row : rows) {
    ++n;
    vexa::EncodableMap entry = codecMap({{"pageId", V(hexId(1000 + static_cast<int>(row.page)))},
                                         {"page", V(row.page)},
                                         {"kind", V(std::string(row.kind))},
                                         {"excerpt", V(std::string(row.excerpt))},
                                         {"locked", V(row.locked)}});
    if (std::string(row.kind) != "bookmark") entry[V(std::string("objectId"))] = V(hexId(n));
    entries.push_back(V(entry));
  }
  return V(codecMap({{"token", V(std::string("notes-1"))},
                     {"revision", V(revision)},
                     {"total", V(total < 0 ? static_cast<int64_t>(rows.size()) : total)},
                     {"truncated", V(truncated)},
                     {"entries", V(entries)}}));
}

// The engine's PDF text selection state.
inline V selection(const char* phase, const char* token, bool canAll = true,
                   std::optional<std::vector<double>> rect = std::nullopt) {
  vexa::EncodableMap map = codecMap({{"active", V(true)},
                                     {"canCopy", V(canAll)},
                                     {"canHighlight", V(canAll)},
                                     {"canSearch", V(canAll)},
                                     {"canComment", V(canAll)},
                                     {"phase", V(std::string(phase))},
                                     {"token", V(std::string(token))},
                                     {"error", V(std::string())}});
  if (rect) {
    vexa::EncodableList values;
    for (double v : *rect) values.push_back(V(v));
    map[V(std::string("rect"))] = V(values);
  }
  return V(map);
}

// Types `text` into the field as the student would, one key at a time.
inline void typeInto(QLineEdit* field, const QString& text) { vexa::ui::testing::typeText(field, text); }

inline bool enabled(const QWidget* root, const char* key) {
  const auto* widget = vexa::ui::testing::findByKey(root, QString::fromLatin1(key));
  return widget && widget->isEnabled();
}

}  // namespace quillary_vexa::testing
