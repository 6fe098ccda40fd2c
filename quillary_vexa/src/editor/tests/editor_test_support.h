#pragma once

#include "controller/codec_values.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "editor/testing/editor_test_host.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"
#include "testing/qt_test_support.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <algorithm>
#include <string>
#include <vector>

namespace quillary_vexa::testing {

using V = vexa::EncodableValue;

// The value under key in a map reply, or a null value where there is none.
inline const V& entry(const V& map, const char* key) {
  static const V none;
  const V* found = entryOf(std::get<vexa::EncodableMap>(map), key);
  return found ? *found : none;
}

inline bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

inline int count(const std::vector<std::string>& items, const std::string& item) {
  return static_cast<int>(std::count(items.begin(), items.end(), item));
}

// Methods sent after the first `from` entries of the log.
inline std::vector<std::string> after(const std::vector<std::string>& methods, std::size_t from) {
  return {methods.begin() + static_cast<std::ptrdiff_t>(std::min(from, methods.size())), methods.end()};
}

inline bool shown(const QWidget* root, const char* key) {
  const QWidget* widget = vexa::ui::testing::findByKey(root, QString::fromLatin1(key));
  return widget && widget->isVisibleTo(root);
}

inline std::string labelText(const QWidget* root, const char* key) {
  const auto* label = vexa::ui::testing::findByKey<QLabel>(root, QString::fromLatin1(key));
  return label ? label->text().toStdString() : std::string();
}

// Runs a command through the editor and lets everything settle.
inline void run(EditorTestHost& host, QuillaryEditor::Command command, bool clearError = true,
                bool persistence = false) {
  QCoro::Task<void> task = host.editor()->_run(std::move(command), clearError, persistence);
  host.settle();
}

class EditorTest : public ::testing::Test {
 protected:
  // Shows the editor with the host's default inputs, changed by `adjust`, and settles.
  QuillaryEditor* open(std::function<void(QuillaryEditorInputs&)> adjust = {}) {
    QuillaryEditorInputs inputs = host.inputs();
    if (adjust) adjust(inputs);
    QuillaryEditor* editor = host.show(std::move(inputs));
    host.settle();
    return editor;
  }

  EditorTestHost host;
};

}  // namespace quillary_vexa::testing
