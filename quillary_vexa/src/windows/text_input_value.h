#pragma once

#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

namespace quillary_vexa {

// What the user and the platform see of the edited text: offsets are UTF-16 code units. The
// composing range (-1, -1) means none; a composition lives inside the text.
struct WindowsTextEditingValue {
  QString text;
  int selectionBase = -1;
  int selectionExtent = -1;
  int composingStart = -1;
  int composingEnd = -1;

  int selectionStart() const { return std::min(selectionBase, selectionExtent); }
  int selectionEnd() const { return std::max(selectionBase, selectionExtent); }
  bool hasComposing() const { return composingStart >= 0 && composingEnd >= 0; }
  // Text and selection ends, the composing range aside.
  bool sameTextAndSelection(const WindowsTextEditingValue& other) const {
    return text == other.text && selectionStart() == other.selectionStart() &&
           selectionEnd() == other.selectionEnd();
  }
  friend bool operator==(const WindowsTextEditingValue&, const WindowsTextEditingValue&) = default;
};

// One change the platform reports against the text it showed. An insertion's range is
// (offset, offset); a non-text update changes only the selection and composing range.
struct WindowsTextDelta {
  enum class Kind { insertion, deletion, replacement, nonTextUpdate };

  Kind kind = Kind::nonTextUpdate;
  QString oldText;
  int start = 0;
  int end = 0;
  QString text;
  int selectionBase = 0;
  int selectionExtent = 0;
  int composingStart = -1;
  int composingEnd = -1;
};

// `value` with `delta` applied: its text edit, then its selection and composing range.
inline WindowsTextEditingValue windowsAppliedDelta(const WindowsTextEditingValue& value,
                                                  const WindowsTextDelta& delta) {
  WindowsTextEditingValue applied = value;
  if (delta.kind != WindowsTextDelta::Kind::nonTextUpdate) {
    applied.text = value.text.left(delta.start) + delta.text + value.text.mid(delta.end);
  }
  applied.selectionBase = delta.selectionBase;
  applied.selectionExtent = delta.selectionExtent;
  applied.composingStart = delta.composingStart;
  applied.composingEnd = delta.composingEnd;
  return applied;
}

enum class WindowsTextInputAction { newline };

// How a connection is opened. The toolkit has an input hint for some of these; the rest are
// kept on the connection for whoever asks.
struct WindowsTextInputConfiguration {
  bool multiline = true;
  bool readOnly = false;
  bool obscureText = false;
  bool autocorrect = true;
  bool autofill = false;
  bool smartDashes = true;
  bool smartQuotes = true;
  bool suggestions = true;
  bool interactiveSelection = true;
  WindowsTextInputAction action = WindowsTextInputAction::newline;
  bool autoCapitalization = false;
  bool lightKeyboard = true;
  bool personalizedLearning = true;
  std::vector<QString> contentTypes;
  std::vector<QString> hintLocales;
  bool deltaModel = true;
};

}  // namespace quillary_vexa
