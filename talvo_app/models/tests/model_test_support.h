#pragma once

#include "utils/json.h"

#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace talvo {

// Failure messages show a model as its JSON.
template <typename T>
requires requires(const T& model) { model.toJson(); }
void PrintTo(const T& model, std::ostream* out) { *out << writeJson(model.toJson()); }

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

inline Json js(const char* text) { return parseJson(text); }

// The key order and values of a written model, byte for byte.
inline std::string written(const Json& json) { return writeJson(json); }

}  // namespace talvo
