#pragma once

#include <optional>
#include <string>

class QWidget;

// Properties of a top-level widget's X11 window. Every call does nothing (false / absent) when
// the application does not run on X11 or the widget has no native window yet.
namespace talvo::runner {

// WM_CLASS with `name` as both instance and class name.
bool SetX11WindowClass(QWidget* window, const std::string& name);

// The dark-decoration hint (_GTK_THEME_VARIANT "dark" or "light") that window managers with
// client themes honour.
bool SetX11ThemeVariant(QWidget* window, bool dark);

// The raw bytes of a string property (tests and diagnostics).
std::optional<std::string> ReadX11StringProperty(QWidget* window, const std::string& property);

}  // namespace talvo::runner
